#pragma once
// Who steers a ship. The base controller runs the ship's AI command; the player's controller
// (made by the player's library through the factory below) reads the player's input instead.

#include "core/Json.h"

#include <cstdint>
#include <functional>

class Ship;
class Space;

class ShipController {
public:
	// Saved as the ship's "controller_type".
	enum Type : int32_t {
		AI = 0,
		PLAYER = 1,
	};

	virtual ~ShipController() = default;
	virtual Type GetType() const { return AI; }
	virtual void SaveToJson(Json &shipObj, Space *space) {}
	virtual void LoadFromJson(const Json &shipObj) {}
	virtual void PostLoadFixup(Space *space) {}
	// One step of steering; the base runs the AI command.
	virtual void StaticUpdate(float timeStep);

	void SetShip(Ship *ship) { m_ship = ship; }
	Ship *GetShip() const { return m_ship; }

	// Makes the player's controller for a loaded "controller_type" 1; installed by the player's
	// library. Without one, the ship gets a base controller.
	using PlayerFactory = std::function<ShipController *()>;
	static void SetPlayerFactory(PlayerFactory factory);
	static ShipController *MakePlayerController();

protected:
	Ship *m_ship = nullptr;
};
