#pragma once
// Shots. A Projectile is one pulse-laser shot: it flies straight, tests each step whether its
// path for the step crosses another body, damages the first it hits (less the older it is) and
// dies on a hit or at the end of its life span. A mining shot ending below an asteroid's surface
// knocks a cargo container loose (SpawnMinedCargo). Shots are drawn as crossed textured planes
// and a stack of glow squares whose visibility depends on the viewing angle.
//
// Saved as body type PROJECTILE with the object "projectile"; a beam (Beam.h) shares the type
// and the key, and the loader registered here tells them apart by their members.

#include "core/Color.h"
#include "core/Seam.h"
#include "lua/LuaRef.h"
#include "world/Body.h"

#include <functional>

class SystemBody;

namespace Graphics {
	class Renderer;
}

// A weapon's shot parameters.
struct ProjectileData {
	float lifespan = 0.0f; // s
	float damage = 0.0f;
	float length = 0.0f; // m
	float width = 0.0f; // m
	float speed = 0.0f; // m/s
	Color color = Color(255, 255, 255, 255);
	bool mining = false;
	bool beam = false;
};

class Projectile : public Body {
public:
	// Makes a shot and adds it to the running world (deleted when there is none).
	static void SpawnProjectile(Body *parent, const ProjectileData &data, const vector3d &pos, const vector3d &baseVel,
		const vector3d &dirVel);
	Projectile(Body *parent, const ProjectileData &data, const vector3d &pos, const vector3d &baseVel,
		const vector3d &dirVel);
	// Throws SavedGameCorruptException naming the member that is missing or of the wrong kind.
	Projectile(const Json &jsonObj, Space *space);

	PhysicsObjectType GetType() const override { return PhysicsObjectType::PROJECTILE; }
	bool IsType(PhysicsObjectType type) const override { return type == PhysicsObjectType::PROJECTILE; }
	void PostLoadFixup(Space *space) override;
	void NotifyRemoved(const Body *removedBody) override;
	void StaticUpdate(const float timeStep) override;
	void TimeStepUpdate(const float timeStep) override;
	void Render(Graphics::Renderer *r, const Camera *camera, const vector3d &viewCoords,
		const matrix4x4d &viewTransform) override;
	void UpdateInterpTransform(double alpha) override;
	void SaveToJson(Json &jsonObj, Space *space) override;

	Body *GetParent() const { return m_parent; }
	float GetAge() const { return m_age; }
	float GetDamage() const; // the base damage after the fall-off with age
	const vector3d &GetDirVel() const { return m_dirVel; }
	const vector3d &GetBaseVel() const { return m_baseVel; }

	static void FreeMaterials();
	// Registers the loader of saved shots (projectiles and beams), once at start-up.
	static void RegisterLoader();

private:
	Body *m_parent = nullptr;
	vector3d m_baseVel;
	vector3d m_dirVel;
	float m_age = 0.0f;
	float m_lifespan = 0.0f;
	float m_baseDam = 0.0f;
	float m_length = 0.0f;
	float m_width = 0.0f;
	bool m_mining = false;
	Color m_color;
	uint32_t m_parentIndex = 0;
};

// A cargo container knocked loose from an asteroid: the player's script method
// "SpawnMiningContainer" chooses the cargo item (through the hook the Lua bindings install) and
// the container flies off outward. Nothing without a world, a hook or an item.
void SpawnMinedCargo(FrameId frame, const SystemBody *sbody, const vector3d &pos);

namespace ShotHooks {
	// The player's "SpawnMiningContainer" answer for the system body: the cargo item, or an
	// invalid reference when the script gives none. Filled by the Lua bindings.
	extern Seam<LuaRef(const SystemBody *sbody)> miningContainer;
} // namespace ShotHooks

// What shots share: the mining test and the drawing of a streak.
namespace ShotDetail {
	// True when the shot at pos lies below the terrain of its frame's planet; then, for an
	// asteroid, a mined container is spawned and an explosion shown at the shot.
	bool MineIfUnderground(Body *shot);
	// Draws the side planes and the glow squares from `from` towards `to` (view coordinates).
	void DrawStreak(Graphics::Renderer *r, bool beam, const vector3d &from, const vector3d &to, const vector3d &viewCoords,
		float length, float width, float fade, const Color &color);
} // namespace ShotDetail
