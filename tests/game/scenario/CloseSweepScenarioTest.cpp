// Every function a script can reach, called by a finaliser that the state's close runs as the game
// quits: the program takes its subsystems down one by one and then closes the state, which runs
// the script finalisers left. The functions are found in the running game's state (every class and
// module object of the object system, the modules published under "CoreImports" and the tables of
// globals, one level down), so that one added later joins the sweep by itself. For each, a table
// is given a finaliser (through the sandbox's setmetatable, as a script does) that calls it and
// prints what it gave. Each engine entry (a guarded entry or member closure: it carries its name)
// must refuse with "<name>: not callable while the game closes"; any other function may answer or
// raise; none may crash, and the quit ends with status 0.

#include "ScenarioPlay.h"

#include "game/Kx.h"
#include "lua/LuaManager.h"
#include "lua/LuaUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using Scenario::Play;

namespace {

	constexpr const char *kCloseSweepList = "CloseSweepList";

	// The finaliser of one function: upvalues 1 its index, 2 the function. Prints
	// "CLOSE <index>: ok" or "CLOSE <index>: error <message>" (the message's first line).
	int CloseSweepFinaliser(lua_State *l)
	{
		const lua_Integer index = lua_tointeger(l, lua_upvalueindex(1));
		lua_pushvalue(l, lua_upvalueindex(2));
		const bool ok = lua_pcall(l, 0, 0, 0) == LUA_OK;
		std::string message;
		if (!ok) {
			message = lua_type(l, -1) == LUA_TSTRING ? lua_tostring(l, -1) : luaL_typename(l, -1);
			message = message.substr(0, message.find('\n'));
			lua_pop(l, 1);
		}
		std::printf("CLOSE %lld: %s\n", static_cast<long long>(index), ok ? "ok" : ("error " + message).c_str());
		std::fflush(stdout);
		return 0;
	}

	struct SweptFunction {
		std::string where; // e.g. "class Ship.methods.GetLabel"
		std::string entry; // the engine entry's own name; empty for any other function
	};

	class CloseSweep {
	public:
		explicit CloseSweep(lua_State *l) :
			l(l) {}

		// Lists every function reachable from the table at index (its fields, and those of the
		// tables among them up to depth), once each.
		void AddTable(int index, const std::string &where, int depth)
		{
			index = lua_absindex(l, index);
			if (!lua_istable(l, index) || !m_tables.insert(lua_topointer(l, index)).second)
				return;
			lua_pushnil(l);
			while (lua_next(l, index)) {
				const std::string key = lua_type(l, -2) == LUA_TSTRING ? lua_tostring(l, -2) : std::string("?");
				if (lua_type(l, -2) == LUA_TSTRING && lua_isfunction(l, -1) && m_functions.insert(lua_topointer(l, -1)).second) {
					functions.push_back({ where + "." + key, kx_lua_entry_name(l, -1, "") });
					lua_rawgeti(l, LUA_REGISTRYINDEX, m_list);
					lua_pushvalue(l, -2);
					lua_rawseti(l, -2, lua_Integer(functions.size()));
					lua_pop(l, 1);
				} else if (lua_type(l, -2) == LUA_TSTRING && lua_istable(l, -1) && depth > 0) {
					AddTable(-1, where + "." + key, depth - 1);
				}
				lua_pop(l, 1);
			}
		}

		void Run()
		{
			lua_newtable(l);
			m_list = luaL_ref(l, LUA_REGISTRYINDEX);
			lua_getfield(l, LUA_REGISTRYINDEX, "LuaMetaTypes");
			const int metatypes = lua_gettop(l);
			lua_pushnil(l);
			while (lua_next(l, metatypes)) {
				const std::string name = lua_type(l, -2) == LUA_TSTRING ? lua_tostring(l, -2) : "module#" + std::to_string(lua_tointeger(l, -2));
				AddTable(-1, "class " + name, 1); // its metamethods, methods and attributes
				lua_pop(l, 1);
			}
			lua_pop(l, 1);
			luaL_getsubtable(l, LUA_REGISTRYINDEX, "CoreImports");
			AddTable(-1, "module", 1);
			lua_pop(l, 1);
			lua_rawgeti(l, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
			AddTable(-1, "_G", 1);
			lua_pop(l, 1);

			// The finalisers, left for the quit: each table is kept in a list of the registry's
			// that lives until the state closes.
			lua_newtable(l);
			const int kept = lua_gettop(l);
			lua_rawgeti(l, LUA_REGISTRYINDEX, m_list);
			const int list = lua_gettop(l);
			lua_getglobal(l, "setmetatable");
			const int setmeta = lua_gettop(l);
			for (size_t i = 1; i <= functions.size(); ++i) {
				lua_pushvalue(l, setmeta);
				lua_newtable(l);
				lua_createtable(l, 0, 1);
				lua_pushinteger(l, lua_Integer(i));
				lua_rawgeti(l, list, lua_Integer(i));
				lua_pushcclosure(l, CloseSweepFinaliser, 2);
				lua_setfield(l, -2, "__gc");
				lua_call(l, 2, 1);
				lua_rawseti(l, kept, lua_Integer(i));
			}
			lua_pushvalue(l, kept);
			lua_setfield(l, LUA_REGISTRYINDEX, kCloseSweepList);
			lua_settop(l, kept - 1);
		}

		std::vector<SweptFunction> functions;

	private:
		lua_State *l;
		int m_list = LUA_NOREF;
		std::set<const void *> m_tables;
		std::set<const void *> m_functions;
	};

} // namespace

TEST(ScenarioChild, DISABLED_CloseSweep)
{
	Play play("CloseSweep");
	play.NewGameFromMenu();
	play.Frames(2);
	play.Do("a finaliser for every function, left for the quit", [&] {
		lua_State *l = Lua::manager->GetLuaState();
		const int top = lua_gettop(l);
		CloseSweep sweep(l);
		sweep.Run();
		play.Check(lua_gettop(l) == top, "the stack is as it was");
		for (size_t i = 0; i < sweep.functions.size(); ++i)
			std::printf("CLOSE-LIST %zu %s|%s\n", i + 1, sweep.functions[i].where.c_str(), sweep.functions[i].entry.c_str());
		std::fflush(stdout);
	});
	play.Frames(2);
	play.Run();
}

TEST(CloseSweep, EveryFunctionCalledAsTheStateClosesRefusesOrAnswers)
{
	const Scenario::ScenarioRun run = Scenario::RunScenario("CloseSweep");
	std::map<int, SweptFunction> listed;
	std::map<int, std::string> results;
	std::istringstream lines(run.output);
	for (std::string line; std::getline(lines, line);) {
		std::istringstream in(line);
		std::string tag;
		int index = 0;
		in >> tag >> index;
		if (tag == "CLOSE-LIST") {
			std::string rest;
			std::getline(in >> std::ws, rest);
			const size_t bar = rest.rfind('|');
			listed[index] = { rest.substr(0, bar), rest.substr(bar + 1) };
		} else if (tag == "CLOSE") {
			std::string rest;
			std::getline(in, rest);
			results[index] = rest.substr(rest.find(':') + 2);
		}
	}
	ASSERT_GT(listed.size(), 500u) << "the classes, modules and globals were found\n"
								   << run.output.substr(0, 4000);
	int entries = 0;
	for (const auto &[index, f] : listed) {
		const auto result = results.find(index);
		if (result == results.end()) {
			ADD_FAILURE() << f.where << ": its finaliser did not run at the close";
			continue;
		}
		if (f.entry.empty())
			continue; // a library function: it answers or raises, as it may
		++entries;
		EXPECT_EQ(result->second, "error " + f.entry + ": not callable while the game closes") << f.where;
	}
	EXPECT_GT(entries, 400) << "the engine's entries were among them";
}
