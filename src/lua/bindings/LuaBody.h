#pragma once
// The Lua classes of the world's bodies: "Body" and the classes that hang under it ("ModelBody",
// "CargoBody", "Planet", "Star", "Ship", "SpaceStation", "HyperspaceCloud"), and the ships' "GunManager". A body pushed
// through any pointer gets the class of its most derived engine class, one userdata per body,
// invalid once the body is deleted. References to bodies in the saved Lua state are kept as the
// body's index in the running game's Space.

#include "lua/LuaObject.h"
#include "lua/bindings/LuaFlags.h"
#include "world/Body.h"

class CargoBody;
class HyperspaceCloud;
class ModelBody;
class Planet;
class Ship;
class SpaceStation;
class Star;

template <>
const char *LuaObject<Body>::s_type;
template <>
const char *LuaObject<ModelBody>::s_type;
template <>
const char *LuaObject<CargoBody>::s_type;
template <>
const char *LuaObject<Planet>::s_type;
template <>
const char *LuaObject<Star>::s_type;
template <>
const char *LuaObject<HyperspaceCloud>::s_type;
template <>
const char *LuaObject<SpaceStation>::s_type;
template <>
const char *LuaObject<Ship>::s_type;

namespace LuaBody {
	// "Body", then the classes of the world library in their order, with their promotions.
	void RegisterClasses();

	// With the value to write on top of the stack: false, writing nothing, when it is no body;
	// else the body's index in the running game's Space (4294967295 when it is not in one).
	bool Serialize(lua_State *l, Json &inner);
	// Pushes the body an index names, as its most derived class; false, pushing nothing, for a
	// value that is no integer, an index naming no body, or a body type scripts do not see.
	bool Deserialize(lua_State *l, const Json &inner);

	// The body at index when the running world holds it (Space::HasBody) and places it in a frame;
	// otherwise the Lua error "<function>() arg #<index> is not in space (probably a ship in
	// hyperspace)". A ship made by Ship.Create and never added, or one a hyperspace cloud carries,
	// has no place to read or to put anything near, and nothing that kept it would hear when it goes.
	Body *CheckInWorld(lua_State *l, int index, const char *function);

	// "Constants.ObjectType": body class names to their type numbers.
	const LuaFlags &ObjectTypes();

	// The bodies' events as the scripts receive them: a record on the game's Lua event queue with
	// the body, the other body (none moves the closing argument down) and the closing argument.
	// Nothing while Lua or its queue is not there. The game installs it with Body::SetEventQueue.
	void QueueEvent(const char *name, Body *body, Body *other, const Body::EventArg &arg);
} // namespace LuaBody

// A body type by its name in "Constants.ObjectType": 0 (Body) for a value that is neither string
// nor number; a Lua error "Unknown Constants.ObjectType <value>" for other unknown values.
void LuaPull(lua_State *l, int index, PhysicsObjectType &out);
