#pragma once
// A sandboxed Lua state over a small game data tree made by the test: "data" is a trusted source
// (like the installed data folder) and "mod" an untrusted one in front of it (like a mod or the
// user's data folder). Both are put into the global game data union for the life of the fixture.

#include "filesystem/FileSystem.h"
#include "lua/LuaUtils.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class LuaTestState : public ::testing::Test {
protected:
	void SetUp() override
	{
		dir.MakeDir("data");
		dir.MakeDir("mod");
		data = std::make_unique<FileSystem::FileSourceFS>(dir / "data", true);
		mod = std::make_unique<FileSystem::FileSourceFS>(dir / "mod", false);
		FileSystem::gameDataFiles.PrependSource(mod.get());
		FileSystem::gameDataFiles.AppendSource(data.get());
		l = luaL_newstate();
		kx_lua_open_standard_base(l);
		lua_atpanic(l, kx_lua_panic);
	}

	void TearDown() override
	{
		lua_close(l);
		FileSystem::gameDataFiles.RemoveSource(mod.get());
		FileSystem::gameDataFiles.RemoveSource(data.get());
	}

	void Data(const std::string &path, const std::string &text) { dir.Write("data/" + path, text); }
	void Mod(const std::string &path, const std::string &text) { dir.Write("mod/" + path, text); }

	// Runs the file of the union that returns one value and gives that value through tostring;
	// "<not run>" when the file could not be read.
	std::string Run(const std::string &path)
	{
		const int top = lua_gettop(l);
		if (!kx_lua_dofile_path(l, path, 1))
			return "<not run>";
		std::string text = luaL_tolstring(l, -1, nullptr);
		lua_settop(l, top);
		return text;
	}

	TestSupport::TempDir dir;
	std::unique_ptr<FileSystem::FileSourceFS> data;
	std::unique_ptr<FileSystem::FileSourceFS> mod;
	lua_State *l = nullptr;
};
