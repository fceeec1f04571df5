#pragma once
// A Lua state with the application's modules that need no game, as the editor starts it: the
// project's data folder in the game data union (the core language loaded from it), a trusted and
// an untrusted data folder of the test's own in front, and the modules as globals. Chunks run
// either as untrusted strings (LuaEval) or as trusted files of the test's data folder (Trusted).

#include "filesystem/FileSystem.h"
#include "game/GameLuaModules.h"
#include "lang/Lang.h"
#include "lua/LuaManager.h"
#include "lua/LuaUtils.h"
#include "support/LuaTestState.h"
#include "support/ScopedLuaHooks.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class GameLua : public ::testing::Test {
protected:
	void SetUp() override
	{
		dir.MakeDir("data");
		dir.MakeDir("mod");
		data = std::make_unique<FileSystem::FileSourceFS>(dir / "data", true);
		mod = std::make_unique<FileSystem::FileSourceFS>(dir / "mod", false);
		FileSystem::gameDataFiles.PrependSource(data.get());
		FileSystem::gameDataFiles.PrependSource(mod.get());
		FileSystem::gameDataFiles.AppendSource(&project);
		Lang::MakeCore(Lang::GetResource("core", "en"));

		GameLuaModules::InstallHooks();
		manager = std::make_unique<LuaManager>(nullptr);
		Lua::manager = manager.get();
		l = manager->GetLuaState();
		GameLuaModules::Register();
		lua_getfield(l, LUA_REGISTRYINDEX, "CoreImports");
		for (const char *name : { "Lang", "Input", "FileSystem", "Json", "Format", "Music" }) {
			lua_getfield(l, -1, name);
			lua_setglobal(l, name);
		}
		lua_pop(l, 1);
	}

	void TearDown() override
	{
		GameLuaModules::Uninit();
		lua_settop(l, 0);
		manager.reset();
		Lua::manager = nullptr;
		FileSystem::gameDataFiles.RemoveSource(&project);
		FileSystem::gameDataFiles.RemoveSource(mod.get());
		FileSystem::gameDataFiles.RemoveSource(data.get());
	}

	// The chunk run as a trusted script file; its results joined by spaces, or "error: ...".
	std::string Trusted(const std::string &chunk)
	{
		const std::string name = "chunk" + std::to_string(++m_chunks) + ".lua";
		dir.Write("data/" + name, chunk);
		RefCountedPtr<FileSystem::FileData> code = data->ReadFile(name);
		const int top = lua_gettop(l);
		if (!code || kx_lua_load_chunk(l, *code) != LUA_OK) {
			lua_settop(l, top);
			return "error: chunk did not load";
		}
		if (lua_pcall(l, 0, LUA_MULTRET, 0) != LUA_OK) {
			std::string error = std::string("error: ") + (lua_tostring(l, -1) ? lua_tostring(l, -1) : "?");
			lua_settop(l, top);
			return error;
		}
		return LuaTakeResults(l, top);
	}

	// ExpectCases with trusted chunks.
	void ExpectTrusted(std::initializer_list<LuaCase> cases)
	{
		for (const LuaCase &c : cases) {
			const std::string got = Trusted(c.chunk);
			if (c.expected.rfind("error: ", 0) == 0 && got.rfind("error: ", 0) == 0) {
				const std::string tail = c.expected.substr(7);
				EXPECT_TRUE(got.size() >= tail.size() && got.compare(got.size() - tail.size(), tail.size(), tail) == 0)
					<< c.chunk << "\n  got: " << got << "\n  expected ending: " << tail;
			} else {
				EXPECT_EQ(got, c.expected) << c.chunk;
			}
		}
	}

	TestSupport::ScopedLuaHooks hooks; // first: the hooks go after everything else
	TestSupport::TempDir dir;
	std::unique_ptr<FileSystem::FileSourceFS> data; // trusted, in front of the project's data
	std::unique_ptr<FileSystem::FileSourceFS> mod; // untrusted, in front of everything
	FileSystem::FileSourceFS project { KX_SOURCE_DIR "/data", true };
	std::unique_ptr<LuaManager> manager;
	lua_State *l = nullptr;

private:
	int m_chunks = 0;
};
