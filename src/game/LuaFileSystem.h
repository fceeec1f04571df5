#pragma once
// The Lua module "FileSystem": trusted scripts list, join, create and open paths of two trees,
// "user://" (the user folder, writable) and "data://" (the game data union, read-only). Its
// "Open" is also every script's "io.open", so that no script opens a file outside these roots.

#include <lua.hpp>

class DateTime;

namespace LuaFileSystem {

	// Publishes the module under "CoreImports".
	void Register();
	// Receives the Lua library's own io.open once, when the sandbox replaces it.
	void SetRawIoOpen(lua_CFunction rawOpen);
	// "Open": what the sandbox installs as io.open.
	int l_filesystem_open(lua_State *l);
	// [ ] -> [{year, month, day, hour, minute, second, timestamp}]; timestamp is game time.
	void PushDateTime(lua_State *l, const DateTime &dt);

} // namespace LuaFileSystem
