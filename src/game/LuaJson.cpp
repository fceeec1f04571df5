/*
 * Loads a game data file or a saved game as JSON and hands it to Lua as a value. Both functions go
 * through PushDocument, which reports the outcome as a Loaded value, and they raise their Lua
 * errors from that afterwards.
 */
#include "game/LuaJson.h"

#include "core/JsonUtils.h"
#include "core/files/JsonFiles.h"
#include "game/LuaModuleTable.h"
#include "game/SaveGameManager.h"
#include "lua/LuaJsonValue.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace {

	enum class Loaded {
		Pushed,
		Missing,
		TooDeep,
	};

	// Returns the outcome instead of raising it, so the callers' temporary document is destroyed
	// before luaL_error leaves the function. A null document counts as Missing and pushes nothing.
	Loaded PushDocument(lua_State *l, const Json &document)
	{
		if (document.is_null())
			return Loaded::Missing;
		return LuaJson::TryPushJsonToLua(l, document) ? Loaded::Pushed : Loaded::TooDeep;
	}

	int l_json_load_json(lua_State *l)
	{
		const char *path = luaL_checkstring(l, 1);
		const Loaded result = PushDocument(l, JsonUtils::LoadJsonDataFile(path));
		if (result == Loaded::Missing)
			return luaL_error(l, "Error loading JSON file %s.", path);
		if (result == Loaded::TooDeep)
			return LuaJson::RaiseTooDeep(l);
		return 1;
	}

	int l_json_load_save_file(lua_State *l)
	{
		const char *name = luaL_checkstring(l, 1);
		// Starts as Missing so that the exception path below ends in the same error as a null
		// document.
		Loaded result = Loaded::Missing;
		try {
			result = PushDocument(l, SaveGameManager::LoadGameToJson(name));
		} catch (const std::invalid_argument &) {
			// A name that climbs out of the saves folder reads nothing.
		}
		if (result == Loaded::Missing)
			return luaL_error(l, "Error loading JSON file %s.", name);
		if (result == Loaded::TooDeep)
			return LuaJson::RaiseTooDeep(l);
		return 1;
	}

} // namespace

void LuaJson::Register()
{
	static const luaL_Reg functions[] = {
		{ "LoadJson", l_json_load_json },
		{ "LoadSaveFile", l_json_load_save_file },
		{ nullptr, nullptr },
	};
	LuaModuleTable::Publish("Json", functions);
}
