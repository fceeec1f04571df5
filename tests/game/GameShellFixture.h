#pragma once
// The Lua layer over the project's data folder with the UI's Lua values, as the game runs it, the
// shipped ship definitions and the body components a ship is made of, and a reader of the game's
// event queue. Kx's statics are put back after each test.

#include "filesystem/FileSystem.h"
#include "game/Kx.h"
#include "lua/LuaEvent.h"
#include "lua/LuaInit.h"
#include "lua/LuaManager.h"
#include "lua/LuaUtils.h"
#include "ship/ShipType.h"
#include "support/TempDir.h"
#include "ui/Lua.h"
#include "world/BodyComponent.h"
#include "world/GameContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class GameShell : public ::testing::Test {
protected:
	void SetUp() override
	{
		dir.MakeDir("data");
		FileSystem::gameDataFiles.PrependSource(&testData);
		FileSystem::gameDataFiles.AppendSource(&gameData);
		Lua::Init(nullptr);
		l = Lua::manager->GetLuaState();
		KxGui::Lua::Init();
		LuaEvent::Init();
		ASSERT_TRUE(LuaEvent::GetEventQueue().IsValid());
		static const bool components = [] {
			BodyComponentDB::Init();
			return true;
		}();
		(void)components;
		ASSERT_TRUE(ShipType::Load());
		ASSERT_TRUE(ShipType::types.count("kanara"));
	}
	void TearDown() override
	{
		Kx::currentView = nullptr;
		Kx::game = nullptr;
		Kx::player = nullptr;
		Kx::app = nullptr;
		Kx::frameTime = 0.0f;
		LuaEvent::Uninit();
		KxGui::Lua::Uninit();
		Lua::Uninit();
		FileSystem::gameDataFiles.RemoveSource(&gameData);
		FileSystem::gameDataFiles.RemoveSource(&testData);
	}

	// The records of the game's event queue as "name(arg,arg)", in order; the queue is emptied.
	std::vector<std::string> TakeEvents()
	{
		std::vector<std::string> out;
		LuaEvent::GetEventQueue().PushCopyToStack();
		const lua_Integer n = lua_Integer(lua_rawlen(l, -1));
		for (lua_Integer i = 1; i <= n; ++i) {
			lua_rawgeti(l, -1, i);
			lua_getfield(l, -1, "name");
			std::string text = std::string(lua_tostring(l, -1)) + "(";
			lua_pop(l, 1);
			for (lua_Integer a = 1; a <= lua_Integer(lua_rawlen(l, -1)); ++a) {
				lua_rawgeti(l, -1, a);
				text += (a > 1 ? "," : "") + std::string(luaL_tolstring(l, -1, nullptr));
				lua_pop(l, 2);
			}
			out.push_back(text + ")");
			lua_pop(l, 1);
		}
		for (lua_Integer i = n; i >= 1; --i) {
			lua_pushnil(l);
			lua_rawseti(l, -2, i);
		}
		lua_pop(l, 1);
		return out;
	}

	// Runs a chunk; "error: ..." on failure, else "".
	std::string Run(const std::string &chunk)
	{
		if (luaL_dostring(l, chunk.c_str()) != LUA_OK) {
			std::string err = std::string("error: ") + lua_tostring(l, -1);
			lua_pop(l, 1);
			return err;
		}
		return "";
	}

	TestSupport::TempDir dir;
	FileSystem::FileSourceFS testData { (dir / "data"), true };
	FileSystem::FileSourceFS gameData { KX_SOURCE_DIR "/data", true };
	lua_State *l = nullptr;
};
