#pragma once
// Engine enumerations by name: bindings turn a script's value name ("STAR_G") into the number of
// that member of a namespace ("BodyType"), and scripts read the lists of names in the global
// read-only table "Constants" (Constants.BodyType[1] is the first member's name).

#include <lua.hpp>

#include <string>

class LuaConstants {
public:
	// Adds every enumeration of the name tables to the state's "Constants", creating the global
	// when it is absent; running it again rebuilds the lists.
	static void Register(lua_State *l);
	// The number of the constant named by the string at index; Lua errors for unknown names and
	// for values that are not strings.
	static int GetConstantFromArg(lua_State *l, const char *ns, int index);
	static int GetConstant(lua_State *l, const char *ns, const char *name);
};
