#pragma once
// The Lua module "FileSystem": trusted scripts list, join, create and open paths of two trees,
// "user://" (the user folder, writable) and "data://" (the game data union, read-only). Its
// "Open" is also every script's "io.open", so that no script opens a file outside these roots;
// untrusted scripts write only their own folder "user://scriptfiles/".

#include "filesystem/ConfinedFolder.h"

#include <lua.hpp>

class DateTime;

namespace LuaFileSystem {

	// Publishes the module under "CoreImports".
	void Register();
	// Receives the Lua library's own io.open once, when the sandbox replaces it.
	void SetRawIoOpen(lua_CFunction rawOpen);
	// The folder of the user folder that untrusted scripts (mods, the console) may write: their
	// own files, never saved games, settings or mods.
	inline constexpr const char *kScriptFilesFolder = FileSystem::kScriptFilesFolder;
	// "Open": what the sandbox installs as io.open. An untrusted caller opens for writing only
	// below "user://scriptfiles/", through a ConfinedFolder: no link on the way or at the end, a
	// regular file with no other name, opened relative to the folders as they were checked.
	int l_filesystem_open(lua_State *l);
	// The io.open untrusted code holds: l_filesystem_open whose writes are always held to
	// "user://scriptfiles/", whoever calls it (trusted code or the engine running it for a
	// script counts as the script that chose it).
	int l_filesystem_open_untrusted(lua_State *l);
	// [ ] -> [{year, month, day, hour, minute, second, timestamp}]; timestamp is game time.
	void PushDateTime(lua_State *l, const DateTime &dt);

} // namespace LuaFileSystem
