#pragma once
// A ship's energy shield as it is shown: the shield meshes of a separate shield model, drawn with
// one shared shield material (a clone per vertex layout), and a short queue of recent hits that
// the shield shader lights up for a second each. The shield's capacity is the ship's business,
// not this component's. Main thread only.
//
// The model viewer uses it on the model it shows: Shields::Init at start, ApplyModel with the
// shield model, AddHit on a vertex of GetFirstShieldMesh, and Update every frame.

#include "core/Color3ub.h"
#include "core/Json.h"
#include "core/RefCounted.h"
#include "core/Seam.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"
#include "graphics/Material.h"
#include "scenegraph/StaticGeometry.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace Graphics {
	class Renderer;
	class UniformBuffer;
} // namespace Graphics

namespace SceneGraph {
	class Model;
}

class Shields : public RefCounted {
public:
	// What the shader receives each frame: up to MAX_HITS hits (model-space position and the
	// fraction of its second gone by), the strength and the cooldown; 144 bytes in std140 order.
	static constexpr int kMaxHits = 8;
	struct HitBlock {
		float hits[kMaxHits][4] = {}; // x, y, z, age fraction
		float strength = 0.0f;
		float cooldown = 0.0f;
		float padding[2] = {};
	};
	static_assert(sizeof(HitBlock) == 144);

	// Names of the shield shader's hit buffer and hit count ("shield.shaderdef").
	static const uint64_t HIT_BUFFER_NAME;
	static const uint64_t HIT_COUNT_NAME;

	struct Hit {
		vector3d pos; // model space
		uint32_t start; // milliseconds of the clock
		uint32_t end;
	};

	struct Shield {
		Color3ub colour = Color3ub(255, 255, 255);
		matrix4x4f transform; // global transform of the mesh node when it was collected
		RefCountedPtr<SceneGraph::StaticGeometry> mesh;
	};

	// Makes the shared material "shield" and its zeroed hit buffer. Logged as "Shields::Init".
	static void Init(Graphics::Renderer *renderer);
	// Releases the shared material (the hit buffer stays until the program ends).
	static void Uninit();
	static bool IsInitialised();

	// Milliseconds the hits are timed by: SDL_GetTicks while empty, so that code which shows hits
	// can be driven through time deterministically (tests fill it).
	static Seam<uint32_t()> clock;

	Shields() = default;
	~Shields() override;

	// Takes every static-geometry node of the shield model as a shield mesh, drawn in the
	// transparent pass with the shield material; the material cache is kept across calls.
	void ApplyModel(SceneGraph::Model *model);
	// Releases every shield and the material cache.
	void ClearShields();
	// A hit at pos (model space) lit for one second from now.
	void AddHit(const vector3d &pos);
	// Drops hits that are over, hands the rest to the shader and shows or hides the meshes; once per
	// rendered frame, before the shield meshes are drawn (the hit data lives for that frame).
	void Update(float cooldown, float strength);
	void SetColor(const Color3ub &colour);
	// The mesh of the first shield that has one, or null.
	SceneGraph::StaticGeometry *GetFirstShieldMesh();

	virtual void SaveToJson(Json &obj);
	// Throws the JSON library's error when "enabled" or "shield_array" is missing.
	virtual void LoadFromJson(const Json &obj);

	bool IsEnabled() const { return m_enabled; }
	void SetEnabled(bool enabled) { m_enabled = enabled; }

	const std::deque<Hit> &GetHits() const { return m_hits; }
	const std::vector<Shield> &GetShields() const { return m_shields; }
	size_t GetNumCachedMaterials() const { return m_materialCache.size(); }

private:
	Graphics::Material *GetMaterialForFormat(const Graphics::VertexFormatDesc &format);

	std::deque<Hit> m_hits;
	std::vector<Shield> m_shields;
	std::vector<std::pair<uint64_t, RefCountedPtr<Graphics::Material>>> m_materialCache;
	bool m_enabled = false;
};
