#pragma once
// The reading half of LuaSerializer: a pickled script value (the JSON form LuaSerializer writes)
// back into the Lua state, with the tables of one load kept in the identity map
// ("KxSerializerTableRefs": ref id -> table) so that shared tables stay shared and cycles close.
// The walk does not recurse in C for nested tables; malformed input throws
// SavedGameCorruptException with the stack as it was.

#include "core/Json.h"

#include <cstddef>
#include <string>

struct lua_State;

class LuaUnpickler {
public:
	LuaUnpickler() = delete;

	// The registry entries the reader shares with the writer.
	static constexpr const char *kTableRefs = "KxSerializerTableRefs";
	static constexpr const char *kClasses = "KxSerializerClasses";

	// Pushes the value in. Its cost has been measured (LuaPickleMeter::Load) and the identity map
	// sized for it.
	static void Unpickle(lua_State *l, const Json &in);

	// A new, empty identity map (the start of a save or load).
	static void NewIdentityMap(lua_State *l);
	// No identity map (the end of a save or load).
	static void DropIdentityMap(lua_State *l);
	// Makes the identity map a table of nodes node entries, with the entries it holds: the loader
	// sizes it before each value so that the engine never grows it, and each id lands where
	// LuaPickleCost::RefIds counts it.
	static void SizeIdentityMap(lua_State *l, size_t nodes);

	[[noreturn]] static void Corrupt(const std::string &what);
};
