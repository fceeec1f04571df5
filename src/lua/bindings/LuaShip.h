#pragma once
// The Lua class "Ship": a ship's type and looks, hull and fuel, cargo and missile launches, ECM,
// docking and landing gear, AI orders and hyperjumps, and what its flight state, thrusters and
// temperatures read. Ships in the world are engine-owned; a ship made by Ship.Create belongs to
// its Lua object and goes when that is collected. The registration also sends the ships'
// "onAICompleted" to the body event queue.

#include "lua/bindings/LuaBody.h"
#include "ship/Missile.h"
#include "ship/Ship.h"

#include <string>

template <>
void LuaObject<Ship>::RegisterClass();

// A launch as a script asks for it; the defaults are those of MissileParameters.
using MissileDef = MissileParameters;

// The sound events of a hyperjump, as a script names them.
struct HyperdriveSoundSet {
	std::string warmup = "Hyperdrive_Charge";
	std::string abort = "Hyperdrive_Abort";
	std::string jump = "Hyperdrive_Jump";
};

namespace LuaShip {
	// The missile table at index: "shipType" (a string; a Lua error without one) and the finite
	// numbers that override the defaults. The definition's tag is not checked here.
	MissileDef MissileDefFromLua(lua_State *l, int index);
	// The sound table at index: "warmup", "abort" and "jump" when present (strings), else the
	// defaults.
	HyperdriveSoundSet HyperdriveSoundSetFromLua(lua_State *l, int index);
	// Whether the running game's Space holds the body. Orders and docking ports keep pointers to
	// the bodies they name, and only bodies in Space tell the others when they go: a ship made by
	// Ship.Create is deleted by the garbage collector without a word.
	bool IsInSpace(const Body *body);
	// Sends the ships' ended AI orders to the body event queue as "onAICompleted" with the AI
	// message's name; installs the script hooks below.
	void InstallHooks();
	// The ships' questions to their scripts (LuaShipScripts.cpp): a ship's method by name with
	// number answers, "OnScoopCargo" and the player's "SpawnMiningContainer". A missing method
	// answers nothing (the ship goes on without); an error inside one ends the program.
	void InstallScriptHooks();
} // namespace LuaShip
