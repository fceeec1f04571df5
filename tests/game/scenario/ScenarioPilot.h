#pragma once
// What a scenario reads of the pilot's side of the game through its own scripts: the HUD's
// readings, the pilot's menus (F6 and the other keys of pilot.lua) and the traffic's ships.

#include "ScenarioPlay.h"

#include <SDL_scancode.h>

#include <string>

namespace Scenario {

	// A value of the HUD's readings: `what` is a Lua expression over `h` (the HUD's module) and
	// `r` (its readings); "nil" while the HUD shows none.
	std::string Hud(Play &play, const std::string &what);
	// Where the ship is, as the HUD says it.
	std::string Place(Play &play);
	std::string Accel(Play &play);

	// The open pilot's menu's id ("nil" when none is open) and its entries, separated by "; ".
	std::string Menu(Play &play);
	std::string MenuEntries(Play &play);

	// The traffic's ships: "label role phase flight-state" each, separated by "; ".
	std::string TrafficShips(Play &play);
	// Sets the traffic module's own settings before a game starts, as a mod tunes them: `settings`
	// is Lua over `T`, the module (`T.firstArrival = { 5, 10 }`).
	void TuneTraffic(Play &play, const std::string &what, const std::string &settings);

	// A key event as the keyboard gives it, for a step that decides when to send it (Play::Key
	// sends its press and release at fixed frames).
	void PushKey(SDL_Scancode code, bool down);

} // namespace Scenario
