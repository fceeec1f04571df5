#pragma once
// The Lua class "Player" (parent "Ship"): the player's targets, the hyperspace target chosen on
// the galaxy map, delta-v and manoeuvre figures, the alert state and the settings of the player's
// flight controller. A player pushed through any body pointer is a "Player".
//
// The player's missile launch calls the script method "FireMissileAt" of the player's object with
// "any" and the combat target (nil when that is no ship); Register installs that call in the
// controller.
//
// The views live in the game above this library; it fills in Views. Without a sector view the
// hyperspace target is nil and cannot be set; without a world view the mouse direction is seen
// from the ship's own axes. Main thread only.

#include "lua/LuaObject.h"

#include "core/Seam.h"

class Player;
class SectorView;
class WorldView;

template <>
const char *LuaObject<Player>::s_type;

namespace LuaPlayer {
	// Filled by the game at start-up.
	struct Views {
		Seam<SectorView *()> sectorView { "LuaPlayer.sectorView", Seams::Game }; // the running game's galaxy map, or null
		Seam<WorldView *()> worldView { "LuaPlayer.worldView", Seams::Game }; // the running game's world view, or null

		void Clear()
		{
			sectorView.Clear();
			worldView.Clear();
		}
	};
	Views &GetViews();

	// The class with its promotion from "Ship", and the controller's missile launch.
	void Register();
} // namespace LuaPlayer
