// The Lua module "Json": data files with their patch overlays, saved games, and the shape of the
// tables; the conversion's depth bound.

#include "GameLuaFixture.h"

#include "core/JsonUtils.h"
#include "game/LuaJson.h"
#include "game/SaveGameManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sys/stat.h>

// Data files come merged with their patch and saved games by their name, both as plain Lua tables.
// Whatever cannot be loaded gives the same message with the name as the script wrote it, so a
// script cannot tell a forbidden file from a missing one.
TEST_F(GameLua, JsonDataFilesAndSavedGames)
{
	dir.Write("data/things.json", R"({"name": "base", "list": [1, 2.5, "three", true, null], "gone": null, "keep": {"a": 1}})");
	// The patch replaces name and merges into keep, which ends up with both a and b. The null of
	// gone becomes nil, so the table has three keys: name, list and keep.
	dir.Write("mod/things.json.patch", R"({"name": "patched", "keep": {"b": 2}})");
	dir.Write("data/broken.json", R"({"name": )");
	// What a script may not reach: a name climbing out of the data, a link in a mod to a file
	// outside it, a pipe.
	dir.Write("outside.json", R"({"secret": 1})");
	std::filesystem::create_symlink(dir / "outside.json", dir / "mod/linked.json");
	// Opening a pipe for reading can block until someone writes to it, so the loader has to refuse
	// it instead of hanging.
	ASSERT_EQ(mkfifo((dir / "mod/pipe.json").c_str(), 0600), 0);
	SaveGameManager::Init();
	// 900719925474099 does not fit in 32 bits; reading it back digit for digit shows that large
	// integers survive.
	SaveGameManager::SaveGame("luasave", [](Json &out) { out = Json { { "version", 92 }, { "big", 900719925474099 }, { "nested", { { "x", { 1, 2 } } } } }; });
	ExpectCases(l, {
					   { "t = Json.LoadJson('things.json') return t.name, t.keep.a, t.keep.b", "patched 1 2" },
					   { "return #t.list, t.list[1], t.list[2], t.list[3], t.list[4], t.list[5], t.gone", "4 1 2.5 three true nil nil" },
					   { "local n = 0 for _ in pairs(t) do n = n + 1 end return n", "3" },
					   { "Json.LoadJson('nothing.json')", "error: Error loading JSON file nothing.json." },
					   { "Json.LoadJson('broken.json')", "error: Error loading JSON file broken.json." },
					   { "Json.LoadJson('../outside.json')", "error: Error loading JSON file ../outside.json." },
					   { "Json.LoadJson('/etc/hostname')", "error: Error loading JSON file /etc/hostname." },
					   { "Json.LoadJson('linked.json')", "error: Error loading JSON file linked.json." },
					   { "Json.LoadJson('pipe.json')", "error: Error loading JSON file pipe.json." },
					   { "return pcall(Json.LoadJson, '../outside.json')", "false Error loading JSON file ../outside.json." },
					   { "Json.LoadJson()", "error: bad argument #1 to '?' (string expected, got no value)" },
					   { "s = Json.LoadSaveFile('luasave') return s.version, s.nested.x[2], string.format('%d', s.big)", "92 2 900719925474099" },
					   { "Json.LoadSaveFile('missing')", "error: Error loading JSON file missing." },
					   { "Json.LoadSaveFile('../escape')", "error: Error loading JSON file ../escape." },
				   });
}

TEST_F(GameLua, JsonDeeperThanTheLoadersAcceptIsALuaError)
{
	// Wraps the number 1 in depth arrays: nested(2) is [[1]].
	auto nested = [](size_t depth) {
		Json value = 1;
		for (size_t i = 0; i < depth; ++i)
			value = Json::array({ std::move(value) });
		return value;
	};
	// Static because push must convert to a plain C function for Lua, which a lambda with captures
	// cannot do.
	static Json s_document;
	auto push = [](lua_State *state) {
		LuaJson::PushJsonToLua(state, s_document);
		return 1;
	};
	const int top = lua_gettop(l);
	s_document = nested(JsonUtils::kMaxJsonDepth);
	lua_pushcfunction(l, push);
	ASSERT_EQ(lua_pcall(l, 0, 1, 0), LUA_OK) << lua_tostring(l, -1);
	EXPECT_TRUE(lua_istable(l, -1));
	lua_settop(l, top);

	// One level past the limit must fail as a Lua error that pcall catches.
	s_document = nested(JsonUtils::kMaxJsonDepth + 1);
	lua_pushcfunction(l, push);
	ASSERT_NE(lua_pcall(l, 0, 1, 0), LUA_OK);
	EXPECT_NE(std::string(lua_tostring(l, -1)).find("JSON document nested deeper than 512 levels"), std::string::npos);
	lua_settop(l, top);
	s_document = Json();
}
