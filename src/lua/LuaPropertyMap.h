#pragma once
// Property values as plain Lua values, and the Lua class "PropertyMap": the table-like face of a
// map that is itself the value of a property (#m, m.key, m.key = v, pairs(m)).

#include "core/PropertyMap.h"

struct lua_State;

class LuaPropertyMap {
public:
	// Creates the "PropertyMap" class in the main state (Lua::manager).
	static void Register(lua_State *l);
	// Pushes exactly one value: nil for no value and for quaternions (scripts have no such type).
	static void PushValue(lua_State *l, const PropertyValue &value);
	// The Lua value at index as a property value: booleans become the integers 0 and 1, tables
	// nested maps of their string-keyed fields; values without a property form become no value.
	static void PullValue(lua_State *l, int index, PropertyValue &out);
};
