#pragma once
// A guided missile: a small dynamic body built from a ship definition tagged MISSILE, pushed by
// its own Propulsion and steered by an AI command (a kamikaze run at its target). Armed by
// script, it detonates by proximity fuze, on any collision or damage, or when its launcher has
// gone; the blast damages nearby bodies by the part of the blast sphere they cover.

#include "world/DynamicBody.h"

#include <memory>
#include <string>

class AICommand;
class Propulsion;
class ShipType;

// A missile's launch parameters.
struct MissileParameters {
	std::string shipType; // id of a ship definition tagged MISSILE
	float fuzeRadius = 50.0f; // metres
	float warheadSize = 100.0f;
	float effectiveRadius = 2000.0f; // metres
	float chargeEffectiveness = 4.0f; // damage multiplier against the AI command's target
	float ecmResist = 1.0f; // an ECM stronger than this destroys the missile
};

class Missile : public DynamicBody {
public:
	Missile(Body *owner, const MissileParameters &params);
	// DynamicBody's members, the propulsion's, then "missile". Throws SavedGameCorruptException
	// without "missile", for a member of the wrong kind, or for a type id with no definition.
	Missile(const Json &jsonObj, Space *space);
	~Missile() override;

	PhysicsObjectType GetType() const override { return PhysicsObjectType::MISSILE; }
	bool IsType(PhysicsObjectType type) const override
	{
		return type == PhysicsObjectType::MISSILE || DynamicBody::IsType(type);
	}
	void PostLoadFixup(Space *space) override;
	bool OnCollision(Body *other, uint32_t flags, double relVel) override;
	bool OnDamage(Body *attacker, float kgDamage, const CollisionContact &contactData) override;
	void NotifyRemoved(const Body *removedBody) override;
	void StaticUpdate(const float timeStep) override;
	void TimeStepUpdate(const float timeStep) override;
	void Render(Graphics::Renderer *r, const Camera *camera, const vector3d &viewCoords,
		const matrix4x4d &viewTransform) override;
	void SaveToJson(Json &jsonObj, Space *space) override;

	void Arm();
	void Disarm();
	bool IsArmed() const { return m_armed; }
	// An ECM burst stronger than the missile's resistance detonates it.
	void ECMAttack(int power);
	void AIKamikaze(Body *target);

	Body *GetOwner() const { return m_owner; }
	AICommand *GetAICommand() const { return m_curAICmd.get(); }
	Propulsion *GetPropulsion() const { return m_propulsion; }
	const MissileParameters &GetParameters() const { return m_params; }

	// Registers the saved-game loader of missiles (once, at start-up).
	static void RegisterLoader();

private:
	void InitPropulsion();
	void Explode();

	std::unique_ptr<AICommand> m_curAICmd;
	Body *m_owner = nullptr;
	bool m_armed = false;
	const ShipType *m_type = nullptr;
	Propulsion *m_propulsion = nullptr;
	MissileParameters m_params;
	uint32_t m_ownerIndex = 0; // between loading and the fix-up
};
