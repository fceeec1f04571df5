#pragma once
// The Lua module "Space": scripts populate and query the running game's world. They create ships
// (in open space, near a body, docked, parked beside an orbital station, landed, in orbit, or
// arriving from hyperspace) and cargo, move ships onto a route or into orbit, and list the bodies
// of the current Space.
//
// Every function that needs the world raises "Game is not started" without a running game (the
// editor; the attribute "rootSystemBody" then reads nil, as an attribute may not raise), and every error is raised before a new body joins the Space, so a failed call leaves
// nothing behind. A body placed in the parent of a rotating frame (the body it spawns near lies
// inside a planet's spinning frame) keeps its place: its position and the velocity it inherits
// are converted into the parent frame.

#include "core/vector3.h"

class SystemBody;

namespace LuaSpace {
	// Stores the module in the registry table "CoreImports" of Lua::manager's state.
	void Register();

	// A circular orbit's velocity at position (metres from the centre of sbody) in a random
	// direction of the orbit's plane; zero around a body of almost no mass.
	vector3d MakeCircularOrbitVelocity(const SystemBody *sbody, const vector3d &position);
} // namespace LuaSpace
