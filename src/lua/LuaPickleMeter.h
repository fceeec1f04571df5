#pragma once
// The script engine's work for the script data of one save or load, as LuaHashModel counts it,
// against the allowance any save may take (see LuaHashModel.h). Between Begin and End (the
// serializer's InitTableRefs and UninitTableRefs) every value, name and identity-map entry of the
// save or load adds to one running total; outside them each value is measured alone. The save
// measures what it writes in the order the load will read it, so a save that the load of it
// would refuse is refused first.

#include "core/Json.h"

#include <cstddef>
#include <string>
#include <vector>

struct lua_State;

class LuaPickleMeter {
public:
	LuaPickleMeter() = delete;

	static void Begin();
	static void End();
	static bool Running();

	// Before a value is loaded: throws SavedGameCorruptException when the load's data so far would
	// take the engine past its allowance. Returns the node count the loader's identity map must
	// have before the value's tables are entered (LuaPickleCost::RefIds).
	static size_t Load(const Json &in);
	// After a value is written: a Lua error when the load of the save would refuse it.
	static void Save(lua_State *l, const Json &out);
	// The persistent tables' ids: strings the load pushes, and the keys of the table of
	// persistent tables. True when the save or load is still within its allowance.
	static bool PersistentIds(const std::vector<std::string> &ids);
	// A persistent table's "ref": the load points it at the table it keeps, a walk of its chain
	// in the identity map. True when the save or load is still within its allowance.
	static bool PersistentRef(const Json &ref);
	// A body's components go into its table under their names: the names are keys and strings
	// the load pushes. True when the save or load is still within its allowance.
	static bool ComponentNames(const Json &components);

	// The message of a refusal.
	static std::string OverAllowance();
};
