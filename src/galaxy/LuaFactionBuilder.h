#pragma once
// The "Faction" builder class of the faction scripts: Faction:new(name) returns a builder whose
// methods set the faction's fields and chain, and add_to_factions hands the faction to the
// database. A builder never added deletes its faction when collected.

#include <lua.hpp>

class FactionsDatabase;

namespace LuaFactionBuilder {
	// Stores the class as the global "Faction" of the state; its factions go to database.
	void Register(lua_State *l, FactionsDatabase *database);
} // namespace LuaFactionBuilder
