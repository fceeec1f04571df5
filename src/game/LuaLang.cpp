/*
 * Gives scripts translated texts as Lua tables and reads or sets the configured language.
 * GetResource builds a table once per resource and language and keeps it in the registry; its
 * metatable then handles tokens the table lacks, on reading with a marker text and on writing with
 * an error. Setting the language stores the code in the configuration and leaves the cached tables
 * as they are.
 */
#include "game/LuaLang.h"

#include "core/Log.h"
#include "core/files/GameConfig.h"
#include "game/Kx.h"
#include "game/LuaModuleTable.h"
#include "lang/Lang.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

	const char *const kLangCache = "LangCache";

	int PushString(lua_State *l, const std::string &s)
	{
		lua_pushlstring(l, s.data(), s.size());
		return 1;
	}

	// __index of a resource table (upvalues: resource name, language): the marker text, stored so
	// that the warning comes once per token.
	int l_lang_missing_token(lua_State *l)
	{
		const char *key = luaL_checkstring(l, 2);
		const std::string text = std::string("[NO_JSON]") + key;
		lua_pushvalue(l, 2);
		PushString(l, text);
		// A raw set is needed, as a plain assignment of a new key would run __newindex and be
		// refused. With the field present, later reads no longer reach this function.
		lua_rawset(l, 1);
		Log::Warning("Missing translation token '{}' in resource '{}/{}.json'.\n", key,
			lua_tostring(l, lua_upvalueindex(1)), lua_tostring(l, lua_upvalueindex(2)));
		return PushString(l, text);
	}

	int l_lang_refuse_token(lua_State *l)
	{
		return luaL_error(l, "not allowed to add new translation tokens on-the-fly");
	}

	// table:get(token): the raw field, nil for a token the table lacks.
	int l_lang_get(lua_State *l)
	{
		luaL_checktype(l, 1, LUA_TTABLE);
		lua_pushvalue(l, 2);
		lua_rawget(l, 1);
		return 1;
	}

	int l_lang_get_resource(lua_State *l)
	{
		const std::string name = luaL_checkstring(l, 1);
		const std::string language = lua_isnoneornil(l, 2) ? Lang::GetCore().langCode : std::string(luaL_checkstring(l, 2));
		const std::string key = name + "_" + language;

		luaL_getsubtable(l, LUA_REGISTRYINDEX, kLangCache);
		lua_getfield(l, -1, key.c_str());
		if (lua_istable(l, -1))
			return 1;
		lua_pop(l, 1);

		LanguageResource &res = Lang::GetResource(name, language);
		lua_newtable(l);
		if (res.Load()) {
			for (const auto &[token, text] : res.strings) {
				// An empty translation falls back to the token itself.
				PushString(l, text.empty() ? token : text);
				lua_setfield(l, -2, token.c_str());
			}
		} else {
			// The table without texts is still finished and cached below, so later requests for
			// the pair return it without another load or warning.
			Log::Warning("Translation module {0} not found! This should be in data/lang/{0}/{1}.json. Returning dummy resource.\n", name, language);
		}
		// Set after the texts, so the function wins over a token called "get", and before the
		// metatable, whose __newindex would refuse a new field.
		lua_pushcfunction(l, l_lang_get);
		lua_setfield(l, -2, "get");

		lua_createtable(l, 0, 2);
		PushString(l, name);
		PushString(l, language);
		lua_pushcclosure(l, l_lang_missing_token, 2);
		lua_setfield(l, -2, "__index");
		lua_pushcfunction(l, l_lang_refuse_token);
		lua_setfield(l, -2, "__newindex");
		lua_setmetatable(l, -2);

		lua_pushvalue(l, -1);
		// The stack ends in cache, table, copy, which puts the cache at -3; the copy is consumed
		// and the table remains as the result.
		lua_setfield(l, -3, key.c_str());
		return 1;
	}

	int l_lang_get_available_languages(lua_State *l)
	{
		const std::vector<std::string> languages = Lang::GetAvailableLanguages(luaL_checkstring(l, 1));
		lua_createtable(l, int(languages.size()), 0);
		for (size_t i = 0; i < languages.size(); ++i) {
			PushString(l, languages[i]);
			lua_rawseti(l, -2, lua_Integer(i + 1));
		}
		return 1;
	}

	int l_lang_set_current_language(lua_State *l)
	{
		const std::string code = luaL_checkstring(l, 1);
		const std::vector<std::string> available = Lang::GetAvailableLanguages("core");
		// Only a language that the "core" resource exists in is accepted; any other code leaves
		// the configuration untouched.
		if (std::find(available.begin(), available.end(), code) == available.end())
			return luaL_error(l, "The language '%s' is not known.", code.c_str());
		if (!Kx::config)
			return luaL_error(l, "SetCurrentLanguage: the program has no game configuration");
		Kx::config->SetString("", "Lang", code);
		return 0;
	}

	int l_lang_attr_current_language(lua_State *l)
	{
		// Reading without a configuration is no error, unlike setting.
		return PushString(l, Kx::config ? Kx::config->String("", "Lang") : std::string());
	}

} // namespace

void LuaLang::Register()
{
	static const luaL_Reg functions[] = {
		{ "GetResource", l_lang_get_resource },
		{ "GetAvailableLanguages", l_lang_get_available_languages },
		{ "SetCurrentLanguage", l_lang_set_current_language },
		{ nullptr, nullptr },
	};
	static const luaL_Reg attrs[] = {
		{ "currentLanguage", l_lang_attr_current_language },
		{ nullptr, nullptr },
	};
	LuaModuleTable::Publish("Lang", functions, attrs);
}
