#pragma once
// A name-to-value map that scripts pass values of by name ("Ship" for a body class), kept as a Lua
// table in the registry of each state it is registered on. Main thread only.

#include <lua.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class LuaFlags {
public:
	LuaFlags(std::string name, std::vector<std::pair<const char *, int32_t>> pairs) :
		m_name(std::move(name)), m_pairs(std::move(pairs)) {}

	// Puts the table into l's registry; throws std::runtime_error "Class <name> is already
	// registered." when it is there already.
	void Register(lua_State *l) const;
	// The value at index: 0 for a value that is neither a string nor a number and when the map is
	// not registered on l; the value of a name in the map; else the Lua error "Unknown <map> <value>".
	int32_t CheckValue(lua_State *l, int index) const;
	// The table's value for the key at keyIndex when it is a number; else "Unknown <map> <key>".
	int32_t LookupValue(lua_State *l, int keyIndex, int tableIndex) const;

	const std::string &GetName() const { return m_name; }
	const std::vector<std::pair<const char *, int32_t>> &GetPairs() const { return m_pairs; }

private:
	std::string m_name;
	std::vector<std::pair<const char *, int32_t>> m_pairs;
};
