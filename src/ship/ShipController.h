#pragma once
// Who steers a ship. The base controller runs the ship's AI command; the player's controller
// (made by the player's library through the factory below) reads the player's input instead.

#include "core/Json.h"
#include "core/Seam.h"

#include <cstdint>
#include <functional>

class Body;
class Ship;
class Space;

enum ShipControllerFlightControlState : int32_t {
	CONTROL_MANUAL = 0, // thrust from the keys; rotation from keys, joystick and mouse
	CONTROL_FIXSPEED = 1, // hold the set (cruise) speed; the thrust keys change it
	CONTROL_FIXHEADING_FORWARD = 2, // nose along the velocity
	CONTROL_FIXHEADING_BACKWARD = 3,
	CONTROL_FIXHEADING_NORMAL = 4, // nose along velocity x position
	CONTROL_FIXHEADING_ANTINORMAL = 5,
	CONTROL_FIXHEADING_RADIALLY_INWARD = 6,
	CONTROL_FIXHEADING_RADIALLY_OUTWARD = 7,
	CONTROL_FIXHEADING_KILLROT = 8, // hold the nose until the rotation stops, then manual
	CONTROL_AUTOPILOT = 9, // an AI command flies; the controller takes over when it ends
};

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
	virtual void SetFlightControlState(ShipControllerFlightControlState state) {}
	virtual ShipControllerFlightControlState GetFlightControlState() const { return CONTROL_MANUAL; }
	virtual double GetCruiseSpeed() const { return 0.0; } // m/s
	virtual void ChangeCruiseSpeed(double delta) {}
	virtual Body *GetFollowTarget() const { return nullptr; }

	void SetShip(Ship *ship) { m_ship = ship; }
	Ship *GetShip() const { return m_ship; }

	// Makes the player's controller for a loaded "controller_type" 1; filled where the player's
	// loader is registered. Without one, the ship gets a base controller.
	static Seam<ShipController *()> playerFactory;
	static ShipController *MakePlayerController();

protected:
	Ship *m_ship = nullptr;
};
