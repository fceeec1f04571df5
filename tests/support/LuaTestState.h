#pragma once
// A sandboxed Lua state over a small game data tree made by the test: "data" is a trusted source
// (like the installed data folder) and "mod" an untrusted one in front of it (like a mod or the
// user's data folder). Both are put into the global game data union for the life of the fixture.

#include "filesystem/FileSystem.h"
#include "lua/LuaUtils.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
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

// The values above top joined by spaces (each through tostring); the stack is cut back to top.
inline std::string LuaTakeResults(lua_State *l, int top)
{
	std::string out;
	for (int i = top + 1; i <= lua_gettop(l); ++i) {
		if (i > top + 1)
			out += ' ';
		out += luaL_tolstring(l, i, nullptr);
		lua_pop(l, 1);
	}
	lua_settop(l, top);
	return out;
}

// The results of a string chunk joined by spaces (each through tostring), or "error: <message>"
// when it fails. The stack is left as it was.
inline std::string LuaEval(lua_State *l, const std::string &chunk)
{
	const int top = lua_gettop(l);
	if (luaL_loadstring(l, chunk.c_str()) || lua_pcall(l, 0, LUA_MULTRET, 0)) {
		std::string error = std::string("error: ") + (lua_tostring(l, -1) ? lua_tostring(l, -1) : "?");
		lua_settop(l, top);
		return error;
	}
	return LuaTakeResults(l, top);
}

// LuaEval for a chunk of the game's own scripts: run as a file of a trusted source (the installed
// data folder), reading and writing the real globals, as the shipped scripts call what untrusted
// code (mods, the console) may not.
inline std::string TrustedLuaEval(lua_State *l, const std::string &chunk)
{
	static TestSupport::TempDir folder;
	static FileSystem::FileSourceFS source(folder.Path(), true);
	static int count = 0;
	const std::string name = "trusted" + std::to_string(++count) + ".lua";
	folder.Write(name, chunk);
	RefCountedPtr<FileSystem::FileData> code = source.ReadFile(name);
	const int top = lua_gettop(l);
	if (!code || kx_lua_load_chunk(l, *code) != LUA_OK || lua_pcall(l, 0, LUA_MULTRET, 0) != LUA_OK) {
		std::string error = std::string("error: ") + (code && lua_tostring(l, -1) ? lua_tostring(l, -1) : "?");
		lua_settop(l, top);
		return error;
	}
	return LuaTakeResults(l, top);
}

struct LuaCase {
	std::string chunk;
	std::string expected;
};

// Runs each case and compares; an expected text that begins with "error: " matches an error
// message that ends with the rest (the position prefix of the message is not compared). The
// function name of an argument error may be written '?' (Lua names it only in some calls); a name
// that is written must be the one in the message.
inline void ExpectCases(lua_State *l, std::initializer_list<LuaCase> cases,
	std::string (*eval)(lua_State *, const std::string &) = LuaEval)
{
	static const std::regex functionName("(bad argument #[0-9]+ to )'[^']*'");
	const auto endsWith = [](const std::string &text, const std::string &tail) {
		return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
	};
	for (const LuaCase &c : cases) {
		const std::string raw = eval(l, c.chunk);
		const std::string got = std::regex_replace(raw, functionName, "$1'?'");
		if (c.expected.rfind("error: ", 0) == 0 && got.rfind("error: ", 0) == 0) {
			const std::string tail = c.expected.substr(7);
			EXPECT_TRUE(endsWith(raw, tail) || endsWith(got, tail))
				<< c.chunk << "\n  got: " << raw << "\n  expected ending: " << tail;
		} else {
			EXPECT_EQ(got, c.expected) << c.chunk;
		}
	}
}
