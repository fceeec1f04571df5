#pragma once
// One pulse of a continuous laser: it lives a tenth of a second, reaches along its whole length at
// once and damages the first body in its way once, with the weapon's full damage. It mines like a
// projectile and is drawn like one. Saved as body type PROJECTILE (see Projectile.h).

#include "world/Projectile.h"

class Beam : public Body {
public:
	static constexpr float kLifetime = 0.1f; // s

	// Makes a beam and adds it to the running world (deleted when there is none).
	static void SpawnBeam(Body *parent, const ProjectileData &data, const vector3d &pos, const vector3d &baseVel,
		const vector3d &dir);
	Beam(Body *parent, const ProjectileData &data, const vector3d &pos, const vector3d &baseVel, const vector3d &dir);
	// Reads what SaveToJson writes; the base velocity (not saved) is zero and the beam is active.
	Beam(const Json &jsonObj, Space *space);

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
	bool IsActive() const { return m_active; }
	float GetAge() const { return m_age; }
	const vector3d &GetDir() const { return m_dir; }

private:
	Body *m_parent = nullptr;
	vector3d m_baseVel;
	vector3d m_dir;
	Color m_color;
	float m_baseDam = 0.0f;
	float m_length = 0.0f;
	float m_age = 0.0f;
	bool m_mining = false;
	bool m_active = true;
	uint32_t m_parentIndex = 0;
};
