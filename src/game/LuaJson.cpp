#include "game/LuaJson.h"

#include "core/JsonUtils.h"
#include "core/files/JsonFiles.h"
#include "filesystem/ContainedFile.h"
#include "filesystem/FileSystem.h"
#include "game/LuaModuleTable.h"
#include "game/SaveGameManager.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace {

	// False, with partial tables left on the stack, when the value is nested too deeply. No Lua
	// error is raised in here: it would jump over the destructors of the callers' documents.
	bool Push(lua_State *l, const Json &value, size_t depth)
	{
		if (!lua_checkstack(l, 20))
			return false;
		switch (value.type()) {
		case Json::value_t::object:
		case Json::value_t::array:
			if (depth >= JsonUtils::kMaxJsonDepth)
				return false;
			if (value.is_object()) {
				lua_createtable(l, 0, int(value.size()));
				for (auto it = value.begin(); it != value.end(); ++it) {
					lua_pushlstring(l, it.key().data(), it.key().size());
					if (!Push(l, it.value(), depth + 1))
						return false;
					lua_rawset(l, -3);
				}
			} else {
				lua_createtable(l, int(value.size()), 0);
				lua_Integer i = 0;
				for (const Json &element : value) {
					if (!Push(l, element, depth + 1))
						return false;
					lua_rawseti(l, -2, ++i);
				}
			}
			return true;
		case Json::value_t::string: {
			const std::string &s = value.get_ref<const std::string &>();
			lua_pushlstring(l, s.data(), s.size());
			return true;
		}
		case Json::value_t::boolean:
			lua_pushboolean(l, value.get<bool>());
			return true;
		case Json::value_t::number_integer:
			lua_pushinteger(l, lua_Integer(value.get<int64_t>()));
			return true;
		case Json::value_t::number_unsigned:
			lua_pushinteger(l, lua_Integer(value.get<uint64_t>()));
			return true;
		case Json::value_t::number_float:
			lua_pushnumber(l, value.get<double>());
			return true;
		default: // null, byte arrays, discarded values
			lua_pushnil(l);
			return true;
		}
	}

	// Pushes the converted document, or leaves the stack as it was and gives false.
	bool TryPush(lua_State *l, const Json &value)
	{
		const int top = lua_gettop(l);
		if (Push(l, value, 0))
			return true;
		lua_settop(l, top);
		return false;
	}

	int TooDeep(lua_State *l)
	{
		return luaL_error(l, "JSON document nested deeper than %d levels", int(JsonUtils::kMaxJsonDepth));
	}

	enum class Loaded {
		Pushed,
		Missing,
		TooDeep,
	};

	Loaded PushDocument(lua_State *l, const Json &document)
	{
		if (document.is_null())
			return Loaded::Missing;
		return TryPush(l, document) ? Loaded::Pushed : Loaded::TooDeep;
	}

	int l_json_load_json(lua_State *l)
	{
		const char *path = luaL_checkstring(l, 1);
		// The script names the file: one that climbs out of the data, or a link in a mod leading
		// out of it, reads nothing (the loader would throw for the first and follow the second).
		if (FileSystem::CheckContainedFile(FileSystem::gameDataFiles, path) != FileSystem::ContainedRead::OK)
			return luaL_error(l, "Error loading JSON file %s.", path);
		const Loaded result = PushDocument(l, JsonUtils::LoadJsonDataFile(path));
		if (result == Loaded::Missing)
			return luaL_error(l, "Error loading JSON file %s.", path);
		if (result == Loaded::TooDeep)
			return TooDeep(l);
		return 1;
	}

	int l_json_load_save_file(lua_State *l)
	{
		const char *name = luaL_checkstring(l, 1);
		Loaded result = Loaded::Missing;
		try {
			result = PushDocument(l, SaveGameManager::LoadGameToJson(name));
		} catch (const std::invalid_argument &) {
			// A name that climbs out of the saves folder reads nothing.
		}
		if (result == Loaded::Missing)
			return luaL_error(l, "Error loading JSON file %s.", name);
		if (result == Loaded::TooDeep)
			return TooDeep(l);
		return 1;
	}

} // namespace

void LuaJson::PushJsonToLua(lua_State *l, const Json &value)
{
	if (!TryPush(l, value))
		TooDeep(l);
}

void LuaJson::Register()
{
	static const luaL_Reg functions[] = {
		{ "LoadJson", l_json_load_json },
		{ "LoadSaveFile", l_json_load_save_file },
		{ nullptr, nullptr },
	};
	LuaModuleTable::Publish("Json", functions);
}
