// Every kind of value a script can put in saved data, saved and loaded back in one game through
// the real save and load (Game.SaveGame, Game.EndGame, Game.LoadGame): booleans, numbers (integers,
// fractions, infinities, NaN, 2^53), strings (empty, with NUL, not UTF-8), tables (shared, cyclic,
// class instances), light userdata, functions, threads, and an object of every class of the object
// system and every type with a serializer (value types included), alive and deleted; each as a value
// and as a key, at the top and nested, in a module's data, a persistent table and a body's
// component. The kinds and the checks are the Lua of SaveKindsSweep.lua beside this file; the
// classes come from the running game (the object system's metatypes and its serializers), so that
// a class added later is swept, and fails the sweep until it has an example object there.
//
// A value the writer can write reads back as it was, one it cannot reads back nil with an error
// logged naming its path, and a key reads back or its entry is left out, logged the same way: every
// save that succeeds loads. Each round is one save and one load; the output lists the rounds
// ("round passed: ...") and the faults of each. A fault the sweep knows of (SK.known, with its
// reason) has its round refused as it expects ("round refused as known: ..."), and fails the
// round once it is gone.

#include "ScenarioPilot.h"
#include "ScenarioInputCallback.h"
#include "ScenarioPlay.h"

#include "core/Log.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "game/LuaInput.h"
#include "lua/LuaManager.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include "../KxGameChild.h"

#include <gtest/gtest.h>
#include <SDL.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using Scenario::Play;

// Named, not anonymous: the scenario files are compiled together (unity builds), beside the binding
// sweep's helpers of the same names.
namespace SaveKinds {

	const char *kSave = "SK-sweep"; // each round's save, over the one before
	const char *kStart = "SK-start"; // the new game, to go on from after a save that does not load

	// The log's lines since the last call, for the sweep's checks of what a save logged.
	TestSupport::LogCapture *s_log = nullptr;

	int LogSince(lua_State *l)
	{
		std::string text;
		if (s_log) {
			for (const std::string &line : s_log->lines)
				text += line + "\n";
			s_log->lines.clear();
			s_log->severities.clear();
		}
		lua_pushlstring(l, text.data(), text.size());
		return 1;
	}

	// The type an engine object's metatable names (what the writer saves it as); nil for any
	// other value. Read raw: no metamethod runs.
	int ClassOf(lua_State *l)
	{
		lua_settop(l, 1);
		if (lua_type(l, 1) != LUA_TUSERDATA || !lua_getmetatable(l, 1))
			return 0;
		lua_pushliteral(l, "type");
		lua_rawget(l, 2);
		return lua_type(l, 3) == LUA_TSTRING ? 1 : 0;
	}

	// A class's table, as its objects' methods are found.
	int Class(lua_State *l)
	{
		luaL_checkstring(l, 1);
		lua_getfield(l, LUA_REGISTRYINDEX, "LuaMetaTypes");
		lua_pushvalue(l, 1);
		lua_rawget(l, -2);
		if (!lua_istable(l, -1))
			return luaL_error(l, "no class %s", lua_tostring(l, 1));
		lua_getfield(l, -1, "methods");
		return 1;
	}

	// Drops a persistent table's registration: the load then restores the saved table under its id
	// (a script that has not registered it yet), so that the check reads what the save holds.
	int Forget(lua_State *l)
	{
		luaL_checkstring(l, 1);
		lua_getfield(l, LUA_REGISTRYINDEX, "KxSerializerPersistent");
		if (lua_istable(l, -1)) {
			lua_pushvalue(l, 1);
			lua_pushnil(l);
			lua_rawset(l, -3);
		}
		return 0;
	}

	// The string keys of a registry table, sorted.
	std::vector<std::string> RegistryNames(lua_State *l, const char *name)
	{
		std::vector<std::string> names;
		lua_getfield(l, LUA_REGISTRYINDEX, name);
		if (lua_istable(l, -1)) {
			lua_pushnil(l);
			while (lua_next(l, -2)) {
				if (lua_type(l, -2) == LUA_TSTRING && lua_istable(l, -1))
					names.push_back(lua_tostring(l, -2));
				lua_pop(l, 1);
			}
		}
		lua_pop(l, 1);
		std::sort(names.begin(), names.end());
		return names;
	}

	// The classes to sweep: the object system's (by their metatypes) and every type with a
	// serializer (the value types register none there); the second list: those with a serializer.
	void SetClasses(lua_State *l)
	{
		const std::vector<std::string> metatypes = RegistryNames(l, "LuaMetaTypes");
		const std::vector<std::string> serialized = RegistryNames(l, "LuaObjectSerializers");
		std::set<std::string> all(metatypes.begin(), metatypes.end());
		all.insert(serialized.begin(), serialized.end());
		lua_createtable(l, int(all.size()), 0);
		int i = 0;
		for (const std::string &name : all) {
			lua_pushstring(l, name.c_str());
			lua_rawseti(l, -2, ++i);
		}
		lua_setglobal(l, "SK_CLASSES");
		lua_createtable(l, 0, int(serialized.size()));
		for (const std::string &name : serialized) {
			lua_pushboolean(l, 1);
			lua_setfield(l, -2, name.c_str());
		}
		lua_setglobal(l, "SK_SERIALIZED");
	}

	std::string ReadSweepLua()
	{
		std::ifstream in(std::string(KX_SOURCE_DIR) + "/tests/game/scenario/SaveKindsSweep.lua", std::ios::binary);
		std::stringstream text;
		text << in.rdbuf();
		return text.str();
	}

	// The rounds, a state each frame: made (waiting while the world is not ready), saved and the
	// game ended, loaded, the loaded game running, checked.
	class Rounds {
	public:
		explicit Rounds(Play &play) :
			m_play(play)
		{
		}

		void Begin(int count) { m_count = count; }

		bool Frame()
		{
			switch (m_state) {
			case State::Prepare: return Prepare();
			case State::Load: Load(); return false;
			case State::Running: Running(); return false;
			}
			return false;
		}

	private:
		enum class State { Prepare,
			Load,
			Running };

		std::string Name() { return m_play.Lua("return SK.rounds[" + std::to_string(m_round) + "].name"); }

		void End(const std::string &how)
		{
			std::printf("round %s: %s\n", how.c_str(), Name().c_str());
			std::fflush(stdout);
			++m_round;
			m_frames = 0;
			m_state = State::Prepare;
		}

		bool Fail(const std::string &what)
		{
			return m_play.Check(false, "round " + Name() + ": " + what);
		}

		bool Prepare()
		{
			if (m_round > m_count)
				return true;
			if (m_frames == 0) {
				std::printf("round begins: %s\n", Name().c_str());
				std::fflush(stdout);
			}
			const std::string r = m_play.Lua("return SK.Prepare(" + std::to_string(m_round) + ")");
			if (r == "wait") {
				if (++m_frames > 600) {
					Fail("the world for it was not made");
					End("failed");
				}
				return false;
			}
			if (r != "ok") {
				Fail(r);
				End("failed");
				return false;
			}
			const std::string saved = m_play.Lua("return SK.Save(" + std::to_string(m_round) + ")");
			if (saved != "ok") {
				Fail(saved);
				End("failed");
				return false;
			}
			m_play.Lua("Game.EndGame()");
			m_frames = 0;
			m_state = State::Load;
			return false;
		}

		void Load()
		{
			const std::string r = m_play.Lua(std::string("local ok, e = pcall(Game.LoadGame, '") +
				(m_recovering ? kStart : kSave) + "') if ok then return 'loaded' end return tostring(e)");
			if (r.find("already running") != std::string::npos) {
				if (++m_frames > 600) {
					Fail("the game before it did not end");
					End("failed");
				}
				return;
			}
			m_frames = 0;
			const std::string known = m_recovering ? "" : m_play.Lua("return SK.Known(" + std::to_string(m_round) + ")");
			if (r == "loaded") {
				if (!known.empty())
					Fail("it loads: the fault SK.known lists for it is gone, and its entry goes too");
				m_state = State::Running;
				return;
			}
			if (!known.empty() && r == known) {
				std::printf("round known fault: %s: %s\n", Name().c_str(),
					m_play.Lua("return SK.known[SK.rounds[" + std::to_string(m_round) + "].name].reason").c_str());
				m_knownFault = true;
				m_recovering = true;
				return;
			}
			if (m_recovering) {
				Fail("the game saved at the start does not load: " + r);
				m_round = m_count + 1;
				m_state = State::Prepare;
				return;
			}
			// The rounds after it go on from the game saved at the start.
			Fail("the save does not load: " + r);
			m_recovering = true;
		}

		void Running()
		{
			if (!Kx::game || m_play.Lua("return Game.player ~= nil") != "true") {
				if (++m_frames > 600) {
					Fail("the loaded game did not start");
					End("failed");
				}
				return;
			}
			// A loaded game starts paused: bodies made and blown up need its steps.
			m_play.Lua("Game.SetTimeAcceleration('1x')");
			if (m_recovering) {
				m_recovering = false;
				End(m_knownFault ? "refused as known" : "failed");
				m_knownFault = false;
				return;
			}
			const std::string r = m_play.Lua("return SK.Check(" + std::to_string(m_round) + ")");
			if (r == "ok") {
				End("passed");
				return;
			}
			std::istringstream lines(r);
			for (std::string line; std::getline(lines, line);)
				Fail(line);
			End("failed");
		}

		Play &m_play;
		int m_count = 0;
		int m_round = 1;
		int m_frames = 0;
		bool m_recovering = false; // loading the game saved at the start after a refused load
		bool m_knownFault = false; // the refusal was the round's known fault
		State m_state = State::Prepare;
	};

} // namespace SaveKinds

TEST(ScenarioChild, DISABLED_EveryKindAScriptSaves)
{
	Play play("EveryKindAScriptSaves");
	auto log = std::make_shared<TestSupport::LogCapture>();
	SaveKinds::s_log = log.get();
	play.Step(
		"main menu", [] { return Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); }, {}, 3000);
	// A joystick, so that the joystick's class has an object: SDL's virtual device, which the game
	// takes as it takes one plugged in.
	play.Do("a joystick", [&play] {
		play.Check(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1) >= 0,
			std::string("a virtual joystick is attached: ") + SDL_GetError());
	});
	// No traffic: its ships would come and go between a save and its check.
	Scenario::TuneTraffic(play, "no traffic", "T.firstArrival = { 1e9, 1e9 } T.between = { 1e9, 1e9 }");
	play.NewGameFromMenu();
	play.Step("the game has the joystick", [&play] { return play.Lua("return Input.GetJoystickCount()") == "1"; });
	auto rounds = std::make_shared<SaveKinds::Rounds>(play);
	play.Do("the sweep", [&play, rounds] {
		lua_State *l = Lua::manager->GetLuaState();
		for (const auto &[name, fn] : std::vector<std::pair<const char *, lua_CFunction>> { { "SK_Log", SaveKinds::LogSince },
				 { "SK_ClassOf", SaveKinds::ClassOf }, { "SK_Class", SaveKinds::Class }, { "SK_InputCallback", Scenario::FirstInputCallback }, { "SK_Forget", SaveKinds::Forget } }) {
			lua_pushcfunction(l, fn);
			lua_setglobal(l, name);
		}
		SaveKinds::SetClasses(l);
		lua_pushstring(l, SaveKinds::kSave);
		lua_setglobal(l, "SK_SAVE");
		const std::string lua = SaveKinds::ReadSweepLua();
		if (!play.Check(!lua.empty(), "the sweep's Lua is read"))
			return;
		const std::string loaded = play.Lua(lua + "\nreturn 'ok'");
		if (!play.Check(loaded == "ok", "the sweep loads: " + loaded))
			return;
		const std::string start = play.Lua(std::string("local ok, e = pcall(Game.SaveGame, '") + SaveKinds::kStart + "') return ok and 'ok' or tostring(e)");
		if (!play.Check(start == "ok", "the new game is saved: " + start))
			return;
		std::printf("classes: %s\n", play.Lua("return table.concat(SK_CLASSES, ' ')").c_str());
		const std::string count = play.Lua("return SK.Setup()");
		std::printf("rounds: %s\n", count.c_str());
		std::fflush(stdout);
		rounds->Begin(std::atoi(count.c_str()));
	});
	play.Step(
		"the rounds", [rounds] { return rounds->Frame(); }, {}, 1000000);
	play.Run();
}

// The parent: every round ran, saved, loaded and read back what the sweep expects, and the sweep
// reached the kinds it was made for.
TEST(SaveKindsSweep, EveryKindAScriptSavesLoadsBackAsTheWriterDocuments)
{
	TestSupport::TempDir home;
	const TestSupport::ProcessResult r = KxGameChild::RunChild("ScenarioChild", "DISABLED_EveryKindAScriptSaves", home.Path());
	const std::string all = r.out + r.err;
	EXPECT_EQ(r.exitCode, 0) << all;
	EXPECT_NE(r.out.find("scenario finished: 0 failures"), std::string::npos) << all;
	size_t begun = 0, ended = 0;
	for (size_t at = r.out.find("round begins: "); at != std::string::npos; at = r.out.find("round begins: ", at + 1))
		++begun;
	for (const char *how : { "round passed: ", "round refused as known: " })
		for (size_t at = r.out.find(how); at != std::string::npos; at = r.out.find(how, at + 1))
			++ended;
	EXPECT_GT(begun, 10u) << all;
	EXPECT_EQ(begun, ended) << all;
	// The classes come from the running game: the bodies, the value types and the others.
	for (const char *round : { "round passed: plain kinds\n", "round passed: light userdata\n", "round passed: function\n",
			 "round passed: thread\n", "round passed: an object of Ship\n", "round passed: an object of Vector3\n",
			 "round passed: an object of SystemPath\n",
			 "round passed: an object of Rand\n", "round passed: a body in a persistent table\n",
			 "round passed: deleted objects\n" })
		EXPECT_NE(r.out.find(round), std::string::npos) << round << "\n"
														<< all;
}
