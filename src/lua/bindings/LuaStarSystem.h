#pragma once
// The Lua class "StarSystem": a read-only view of a generated or hand-made star system, held by
// scripts as a shared object, with its bodies, trade queries, nearby systems, distances, exploring
// and the export as a custom-system script.

#include "galaxy/StarSystem.h"
#include "lua/LuaObject.h"

namespace FileSystem {
	class FileSourceFS;
}

template <>
const char *LuaObject<StarSystem>::s_type;
template <>
void LuaObject<StarSystem>::RegisterClass();

namespace LuaStarSystem {
	// The folder "exported_systems" of the user folder that ExportToLua writes to; tests give their
	// own source. Null restores the user folder.
	void SetExportFiles(FileSystem::FileSourceFS *files);
} // namespace LuaStarSystem
