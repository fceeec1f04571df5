#pragma once
// Short-lived visual effects (explosions, damage flashes, thruster smoke) drawn as point sprites.
// Effects are not bodies: each frame owns at most one SfxManager (made on first use) holding one
// queue per effect type. The game steps every frame's effects once per physics step after the
// world, the camera draws them frame by frame, and frames save them as "sfx_array".

#include "core/Json.h"
#include "core/RefCounted.h"
#include "core/vector2.h"
#include "core/vector3.h"
#include "world/Frame.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string>

class Body;

namespace Graphics {
	class Material;
	class Renderer;
} // namespace Graphics

enum class SfxType : int32_t {
	NONE = 0, // its queue exists; nothing adds to it
	EXPLOSION = 1,
	DAMAGE = 2,
	SMOKE = 3,
	DEAD = 4, // expired, removed at the end of the step
};

struct Sfx {
	vector3d pos; // in the owning frame, metres
	vector3d vel; // metres per second
	float age = 0.f; // seconds
	float size = 0.f; // base sprite size (explosions, smoke)
	SfxType type = SfxType::NONE;
};

// How one effect type's texture is laid out.
struct SfxPacking {
	int32_t effect = 17; // 16: a sprite atlas; 17: one plain billboard
	int32_t frames = 1;
	int32_t columns = 1;
	float cellSize = 1.f; // 1 / columns
};

class SfxManager {
public:
	static constexpr float kExplosionLife = 3.2f;
	static constexpr float kDamageLife = 2.f;
	static constexpr float kSmokeLife = 8.f;
	static constexpr int32_t kAtlas = 16;
	static constexpr int32_t kBillboard = 17;

	// On the body's frame (the body must have one): at the body's position with its velocity plus
	// a random spread of up to 100 m/s per axis, size 200.
	static void Add(const Body *body, SfxType type);
	// Nothing for null. Size 8 x the collision radius for a ship, else 200.
	static void AddExplosion(const Body *body);
	static void AddThrustSmoke(const Body *body, const vector3d &offset, float size);

	// The frame and every frame below it.
	static void TimeStepAll(FrameId frame, float step);
	static void RenderAll(Graphics::Renderer *r, FrameId frame, FrameId camFrame);

	// "sfx_array" of the frame's saved object. FromJson throws SavedGameCorruptException when the
	// member is missing or an effect does not fit (a "type" outside 1 to 3).
	static void ToJson(Json &frameObj, FrameId frame);
	static void FromJson(const Json &frameObj, FrameId frame);

	// Start-up: reads "textures/Sfx.ini" and builds the materials. A packing that cannot be used
	// (an atlas of 0 columns or frames) is logged and its type falls back to a plain billboard.
	static void Init(Graphics::Renderer *r);
	static void Uninit();
	static const SfxPacking &GetPacking(SfxType type);
	// Reads one "kind,columns,frames" text over a packing; false (packing unchanged) when the
	// result cannot be drawn.
	static bool ParsePacking(const std::string &text, SfxPacking &packing);
	static RefCountedPtr<Graphics::Material> ecmMaterial;

	// Sprite of one effect: texture offset of its atlas cell and its size in pixels, given the
	// viewport height, the field-of-view factor and its distance from the eye.
	static vector2f TextureOffset(const Sfx &sfx, const SfxPacking &packing);
	static float SpriteSize(const Sfx &sfx, float height, float fovFactor, float distance);

	size_t GetNumberInstances(SfxType type) const { return m_instances[size_t(type)].size(); }
	Sfx &GetInstanceByIndex(SfxType type, size_t index) { return m_instances[size_t(type)][index]; }
	void AddInstance(const Sfx &sfx) { m_instances[size_t(sfx.type)].push_back(sfx); }

private:
	std::array<std::deque<Sfx>, 4> m_instances;
};
