#pragma once
// A floating cargo container: a dynamic body carrying a script's cargo item and a quantity, shown
// by the "cargo" model in fixed colours. Damage below zero hit points, or its self-destruct timer
// running out, destroys it; a ship that may scoop cargo takes it. Each of these tells scripts
// through "onCargoDestroyed".

#include "lua/LuaRef.h"
#include "world/DynamicBody.h"

#include <cstdint>

class CargoBody : public DynamicBody {
public:
	// The ship property that, holding a number whose integer part is positive, lets the ship
	// scoop containers up instead of colliding with them.
	static constexpr const char *kCargoScoopProperty = "cargoScoop";

	CargoBody(const LuaRef &cargo, int quantity = 1, float selfDestructTimer = 0.0f);
	CargoBody(const char *modelName, const LuaRef &cargo, int quantity = 1, float selfDestructTimer = 0.0f);
	// DynamicBody's members, then "cargo_body"; throws SavedGameCorruptException when it does not
	// fit.
	CargoBody(const Json &jsonObj, Space *space);

	PhysicsObjectType GetType() const override { return PhysicsObjectType::CARGOBODY; }
	bool IsType(PhysicsObjectType type) const override
	{
		return type == PhysicsObjectType::CARGOBODY || DynamicBody::IsType(type);
	}
	void SetLabel(const std::string &label) override;
	void Render(Graphics::Renderer *r, const Camera *camera, const vector3d &viewCoords,
		const matrix4x4d &viewTransform) override;
	void TimeStepUpdate(const float timeStep) override;
	bool OnDamage(Body *attacker, float kgDamage, const CollisionContact &contactData) override;
	bool OnCollision(Body *other, uint32_t flags, double relVel) override;
	void SaveToJson(Json &jsonObj, Space *space) override;

	const LuaRef &GetCargoType() const { return m_cargo; }
	uint8_t GetQuantity() const { return m_quantity; }
	float GetHitPoints() const { return m_hitPoints; }
	float GetSelfDestructTimer() const { return m_selfDestructTimer; }

	// Registers the saved-game loader of containers (once, at start-up).
	static void RegisterLoader();

private:
	void Init();
	// Queues "onCargoDestroyed" (with the attacker when there is one), kills the container and
	// shows an explosion; nothing for a container already dead.
	void Destroy(Body *attacker);

	LuaRef m_cargo;
	float m_hitPoints = 1.0f;
	float m_selfDestructTimer = 0.0f;
	uint8_t m_quantity = 1;
};
