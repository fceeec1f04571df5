/*
 * Checks how scripts load one another by module name, through require, package.reimport, the
 * deprecated import and the engine's own kx_lua_import calls. A test writes small script files
 * into the data folder, runs a main script that does the loading, and compares the one value it
 * returns, the stack or the captured log. Files whose runs matter add to the global table runs,
 * which lives in the Lua state and so carries over from one main script to the next. Loaded
 * modules carry over in the same way, so within a test the order of the steps matters.
 */
#include "support/LuaTestState.h"

#include "lua/LuaImport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

class LuaImport : public LuaTestState {
protected:
	void SetUp() override
	{
		// The global runs has to exist before the first script does: the line made by Counting
		// indexes it, and on nil that would be an error.
		LuaTestState::SetUp();
		// Files count their runs here.
		ASSERT_EQ(luaL_dostring(l, "runs = {}"), 0);
	}

	// Runs a trusted file holding body and returns its one value through tostring.
	std::string Script(const std::string &body)
	{
		// The same file is written anew by each call, so what a later script needs must be in a
		// global or a loaded module. Its name is part of some expected values ("test_main" as a
		// module, "(test_main.lua)" in the log).
		Data("test_main.lua", body);
		return Run("test_main.lua");
	}

	int Runs(const std::string &name)
	{
		lua_getglobal(l, "runs");
		lua_getfield(l, -1, name.c_str());
		// A file that never ran has no entry; lua_tointeger turns that nil into 0.
		const int n = int(lua_tointeger(l, -1));
		lua_pop(l, 2);
		return n;
	}

	// Builds a script that counts its run first and then goes on with result, so a run is counted
	// even if result fails later. Counting("mod", "return {}") gives runs['mod'] = (runs['mod'] or
	// 0) + 1, a line break and return {}. The name goes between single quotes as it is, so it must
	// hold no quote or backslash.
	static std::string Counting(const std::string &name, const std::string &result)
	{
		return "runs['" + name + "'] = (runs['" + name + "'] or 0) + 1\n" + result;
	}
};

TEST_F(LuaImport, RequireRunsAFileOnceAndCachesItsValue)
{
	Data("foo/bar.lua", Counting("foo/bar", "return { name = 'bar' }"));
	Data("nothing.lua", Counting("nothing", ""));
	EXPECT_EQ(Script("local a = require 'foo.bar' local b = require 'foo.bar'\n"
					 "return tostring(rawequal(a, b)) .. ' ' .. a.name"),
		"true bar");
	EXPECT_EQ(Runs("foo/bar"), 1);
	EXPECT_EQ(Script("return require 'nothing'"), "true") << "a file that returns nothing yields true";
	EXPECT_EQ(Script("return require 'nothing'"), "true");
	// If the true given for an empty result were not cached, the second require would run the file
	// again and the count would be 2.
	EXPECT_EQ(Runs("nothing"), 1);
}

TEST_F(LuaImport, SearchOrderAndInitFiles)
{
	Data("foo.lua", "return 'top'");
	Data("libs/foo.lua", "return 'libs'");
	Data("libs/only/init.lua", "return 'init'");
	Data("both/init.lua", "return 'folder init'");
	Data("libs/both.lua", "return 'libs file'");
	EXPECT_EQ(Script("return require 'foo'"), "top");
	// Here only the last of the four places, /libs/only/init.lua, has a file.
	EXPECT_EQ(Script("return require 'only'"), "init");
	EXPECT_EQ(Script("return require 'both'"), "folder init") << "\"/\" with init.lua comes before /libs/";
	// The file hidden from 'foo' by the top one can still be named in full, since libs.foo is
	// found from the root.
	EXPECT_EQ(Script("return require 'libs.foo'"), "libs");
}

TEST_F(LuaImport, OneFileReachedByTwoNamesRunsOnce)
{
	Data("libs/shared/mod.lua", Counting("mod", "return {}"));
	// The first name is found under /libs/, the second from the root, and both end at
	// /libs/shared/mod.lua. One table for both shows that the loaded value belongs to the file,
	// not to the name asked for.
	EXPECT_EQ(Script("return tostring(rawequal(require 'shared.mod', require 'libs.shared.mod'))"), "true");
	EXPECT_EQ(Runs("mod"), 1);
}

TEST_F(LuaImport, EngineModulesAndMissingModules)
{
	// Success leaves the table that is to hold the entry with the last key above it. A value
	// pushed on top can then be stored with lua_settable at -3, which takes key and value; the
	// table stays and has to be popped.
	ASSERT_TRUE(kx_lua_split_table_path(l, "Engine"));
	lua_newtable(l);
	lua_pushstring(l, "engine");
	lua_setfield(l, -2, "id");
	lua_settable(l, -3);
	lua_pop(l, 1);
	ASSERT_TRUE(kx_lua_split_table_path(l, "SceneGraph.Model"));
	lua_pushstring(l, "model class");
	lua_settable(l, -3);
	lua_pop(l, 1);

	EXPECT_EQ(Script("return require('Engine').id"), "engine");
	EXPECT_EQ(Script("return require 'SceneGraph.Model'"), "model class");
	EXPECT_EQ(Script("return package.core.SceneGraph.Model"), "model class");

	Data("Engine.lua", "return 'script wins'");
	// Engine was answered from package.core a moment ago, yet the new file is used: the earlier
	// answer does not stick to the name.
	EXPECT_EQ(Script("return require 'Engine'"), "script wins");

	// The list is no order of precedence: it names package.core ahead of the files, while the step
	// above shows a file winning over it.
	EXPECT_EQ(Script("local ok, err = pcall(require, 'no.such') return err"),
		"could not load module 'no.such'"
		"\n\tno entry Imports[\"no.such\"]"
		"\n\tno field package.core.no.such"
		"\n\tno file '/no/such.lua'"
		"\n\tno file '/no/such/init.lua'"
		"\n\tno file '/libs/no/such.lua'"
		"\n\tno file '/libs/no/such/init.lua'");
	EXPECT_EQ(Script("local ok, err = pcall(require, 'SceneGraph.Model.x') return ok"), "false")
		<< "a component that is not a table ends the walk";
}

TEST_F(LuaImport, SplitTablePath)
{
	const struct {
		const char *name;
		const char *table; // dotted path of the table left on the stack below the key
		const char *key;
	} cases[] = {
		{ "a..b", "a", "b" },
		{ ".a.b", "a", "b" },
		{ "a.b.", "a", "b" },
		{ "x", "", "x" },
		{ "p.q.r", "p.q", "r" },
	};
	// Empty parts of a name are dropped, so the first three cases all write package.core.a.b. Each
	// stores its own spelling there, and reading that back proves the entry came from this round.
	// The test sets up none of the tables on the way (p and q for "p.q.r"), so the call has to
	// make them.
	for (const auto &c : cases) {
		const int top = lua_gettop(l);
		ASSERT_TRUE(kx_lua_split_table_path(l, c.name)) << c.name;
		EXPECT_STREQ(lua_tostring(l, -1), c.key) << c.name;
		lua_pushstring(l, c.name);
		lua_settable(l, -3);
		lua_pop(l, 1);
		EXPECT_EQ(lua_gettop(l), top) << c.name;
		const std::string path = std::string(c.table) + (*c.table ? "." : "") + c.key;
		EXPECT_EQ(Script("local t = package.core for k in ('" + path + "'):gmatch('[^.]+') do t = t[k] end return t"), c.name);
	}
	// A name of dots alone has no key. The failure leaves a single value instead of table and key,
	// hence one pop.
	EXPECT_FALSE(kx_lua_split_table_path(l, "..."));
	lua_pop(l, 1);
	EXPECT_EQ(lua_gettop(l), 0);
}

TEST_F(LuaImport, RelativeNamesAndThisModule)
{
	// The file is required as foo.bar but found under libs, and thisModule gives the name of the
	// place it was found in. The relative '.baz' is therefore looked up as libs.foo.baz.
	Data("libs/foo/bar.lua", "return { this = package.thisModule(), sibling = require '.baz', level3 = package.modulename(3) }");
	Data("libs/foo/baz.lua", "return 'baz'");
	EXPECT_EQ(Script("local m = require 'foo.bar' return m.this .. ' ' .. m.sibling .. ' ' .. m.level3"),
		"libs.foo.bar baz test_main")
		<< "level 3 is the file that required it (level 2 is require)";

	ASSERT_EQ(luaL_dostring(l, "return package.thisModule()"), 0);
	EXPECT_STREQ(lua_tostring(l, -1), "") << "a string chunk is no module";
	lua_pop(l, 1);

	// A module in the root has no folder name to put before '.x', so the dot stays in front and
	// the name is refused.
	Data("top.lua", "local ok, err = pcall(require, '.x') return err");
	EXPECT_EQ(Script("return require 'top'"),
		"A fully-qualified module name cannot start with a '.' character. (.x)");
}

TEST_F(LuaImport, ReimportRunsTheFileAgain)
{
	Data("again.lua", Counting("again", "return { n = runs.again }"));
	// The first require runs the file (n = 1), reimport runs it again (n = 2) and replaces the
	// cached value, so the last require gets the table of the second run.
	EXPECT_EQ(Script("local a = require 'again' local b = package.reimport 'again' local c = require 'again'\n"
					 "return a.n .. ' ' .. b.n .. ' ' .. c.n .. ' ' .. tostring(rawequal(b, c))"),
		"1 2 2 true");
	// For a missing module reimport returns nil and the text instead of raising an error. The
	// first 33 characters end just after the quoted name.
	EXPECT_EQ(Script("local m, err = package.reimport 'not.there' return tostring(m) .. ' ' .. err:sub(1, 33)"),
		"nil could not load module 'not.there'");
	Data("self.lua", Counting("self", "return package.reimport ~= nil"));
	Data("selfre.lua", "return require('self') and package.reimport('self')");
	EXPECT_EQ(Script("return require 'selfre'"), "true");
	EXPECT_EQ(Runs("self"), 2);
}

TEST_F(LuaImport, DeprecatedImport)
{
	Data("foo/bar.lua", "return 'foobar'");
	TestSupport::LogCapture log;
	EXPECT_EQ(Script("return import 'foo/bar.lua'"), "foobar");
	EXPECT_EQ(Script("return import 'foo.bar'"), "foobar");
	// Both calls reach the same file, and each one warns: the warning goes with the call, not with
	// the loading.
	ASSERT_EQ(log.lines.size(), 2u);
	EXPECT_EQ(log.lines[0], "the use of import(\"foo/bar.lua\") is deprecated; use require 'foo.bar' instead.\n\t(test_main.lua)");
	EXPECT_EQ(log.lines[1], "the use of import() is deprecated; use require 'foo.bar' instead.\n\t(test_main.lua)");
	EXPECT_EQ(log.severities[1], Log::Severity::Warning);
}

TEST_F(LuaImport, ACycleFailsNamingTheModule)
{
	Data("cyc/a.lua", "local b = require 'cyc.b' return 'a'");
	// The pcall keeps the error inside b, which returns its text as the module's value. So both
	// files finish loading, and the main script can read the text by requiring cyc.b.
	Data("cyc/b.lua", "local ok, err = pcall(require, 'cyc.a') return err");
	EXPECT_EQ(Script("require 'cyc.a' return require 'cyc.b'"),
		"could not load module 'cyc.a': it is imported again while its file '/cyc/a.lua' runs");
	EXPECT_EQ(Script("return require 'cyc.a'"), "a") << "the cycle leaves no mark behind";
}

TEST_F(LuaImport, NamesCannotReachOutsideTheData)
{
	// Written through dir and not Data, so that it lies outside the folder modules come from.
	dir.Write("secret.lua", "return 'secret'");
	for (const char *name : { "../secret", "..secret", "/../secret", "libs/../../secret", "/..", "..", "\\0secret" }) {
		lua_pushstring(l, name);
		lua_setglobal(l, "name");
		const std::string r = Script("local ok, err = pcall(require, name) return tostring(ok) .. ' ' .. tostring(err)");
		// With position 0, rfind matches only at the start of the text. A name that did load would
		// give "true secret" and match neither form.
		const bool refused = r.rfind("false could not load module", 0) == 0 ||
			r.rfind("false A fully-qualified module name cannot start", 0) == 0;
		EXPECT_TRUE(refused) << name << ": " << r;
	}
	// The length is given because the name holds a real NUL: x, NUL and .lua make 6 bytes. Cut at
	// the NUL it would be x, which exists as a file just below.
	lua_pushlstring(l, "x\0.lua", 6);
	lua_setglobal(l, "name");
	Data("x", "return 'no suffix'");
	EXPECT_EQ(Script("local ok, err = pcall(require, name) return err"),
		"could not load module: the name holds a NUL character");
}

TEST_F(LuaImport, EngineSideImport)
{
	Data("mod/ok.lua", "return 'fine'");
	TestSupport::LogCapture log;
	EXPECT_TRUE(kx_lua_import(l, "mod.ok"));
	EXPECT_STREQ(lua_tostring(l, -1), "fine");
	lua_pop(l, 1);
	// With true as the third argument the value is not left on the stack, and a failed import
	// leaves nothing either; the check for an empty stack covers both.
	EXPECT_TRUE(kx_lua_import(l, "mod.ok", true));
	EXPECT_FALSE(kx_lua_import(l, "mod.missing"));
	EXPECT_EQ(lua_gettop(l), 0);
	EXPECT_EQ(log.Count("could not load module 'mod.missing'"), 1);

	ASSERT_TRUE(kx_lua_import_core(l, "mod.ok"));
	lua_pop(l, 1);
	ASSERT_FALSE(kx_lua_import_core(l, "mod.gone"));
	EXPECT_EQ(lua_gettop(l), 1) << "the error text";
	lua_pop(l, 1);
}

TEST_F(LuaImport, RecursiveImportIsBreadthFirst)
{
	Data("modules/b.lua", "runs[#runs + 1] = 'b'");
	Data("modules/a.lua", "runs[#runs + 1] = 'a'");
	Data("modules/sub/c.lua", "runs[#runs + 1] = 'sub.c'");
	Data("modules/sub/deeper/d.lua", "runs[#runs + 1] = 'sub.deeper.d'");
	Data("modules/x.y/skipped.lua", "runs[#runs + 1] = 'skipped'");
	Data("modules/z.c.lua", "runs[#runs + 1] = 'z.c'"); // imported as modules.z: no such file
	Data("modules/readme.txt", "not lua");
	Mod("modules/m.lua", "runs[#runs + 1] = 'mod'");
	TestSupport::LogCapture log;
	kx_lua_import_recursive(l, "modules");
	EXPECT_EQ(lua_gettop(l), 0);
	ASSERT_EQ(luaL_dostring(l, "return table.concat(runs, ' ')"), 0);
	// A folder's own files run in name order, the mod's m.lua among them, before those of its
	// subfolders. The file that fails to load is logged and does not stop the rest.
	EXPECT_STREQ(lua_tostring(l, -1), "a b mod sub.c sub.deeper.d");
	EXPECT_EQ(log.Count("could not load module 'modules.z'"), 1);
}

TEST_F(LuaImport, InACoroutineOnlyAModuleAlreadyLoadedIsGiven)
{
	// A module's file runs on the main thread, where its errors end the program: in a coroutine
	// the loading refuses, catchably, and the file does not run.
	Data("later.lua", Counting("later", "return { name = 'later' }"));
	EXPECT_EQ(Script("local co = coroutine.create(function() return require 'later' end)\n"
					 "local ok, e = coroutine.resume(co) return tostring(ok) .. ' ' .. e"),
		"false require: not callable from a coroutine");
	// coroutine.wrap passes an error on to its caller, so the pcall outside can catch it.
	EXPECT_EQ(Script("local ok, e = pcall(coroutine.wrap(function() return package.reimport 'later' end))\n"
					 "return tostring(ok) .. ' ' .. e:match('package.reimport: .*')"),
		"false package.reimport: not callable from a coroutine");
	EXPECT_EQ(Runs("later"), 0);
	EXPECT_EQ(Script("local top = require 'later'\n"
					 "local inside = coroutine.wrap(function() return require 'later' end)()\n"
					 "return tostring(rawequal(top, inside)) .. ' ' .. inside.name"),
		"true later");
	EXPECT_EQ(Runs("later"), 1);
	EXPECT_EQ(Script("return coroutine.wrap(function() return pcall(require, 'no.such.module') end)()"), "false")
		<< "a module that is nowhere fails as at top level";
}
