// Game-level operations called from script code that runs inside another game-level operation,
// through the game started by the driver and the console's lines, as a mod would call them. The
// sweep (GameOperationsSweep.lua beside this file) calls each of the operations it lists once
// (Game.StartGame, LoadGame, SaveGame, DeleteSave, EndGame, SaveGameStats, Engine.Quit) from every
// place where script code runs inside a load, a save, an end and a start, and checks what each
// must do there and that the outer operation ends as it would alone. One child a kind of outer
// operation, so that the four run side by side.
//
// Beside it, the lines of the fault it closes, as a player would type them: a save from a class's
// Unserialize while a game is loaded, the same under the name being loaded, and a finaliser that
// saves while the scripts' data are read; each load is whole and the file loads again.

#include "ScenarioPlay.h"

#include "filesystem/Paths.h"
#include "game/Game.h"
#include "game/GameLoop.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "game/LuaGame.h"
#include "game/SaveGameManager.h"
#include "lua/LuaManager.h"
#include "lua/LuaTimer.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include "../KxGameChild.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using Scenario::Play;

// Named, not anonymous: the scenario files are compiled together (unity builds).
namespace GameOperations {

	void SetField(lua_State *l, const char *name, bool value)
	{
		lua_pushboolean(l, value);
		lua_setfield(l, -2, name);
	}

	bool SerializerOpen(lua_State *l)
	{
		lua_getfield(l, LUA_REGISTRYINDEX, "KxSerializerTableRefs");
		const bool open = lua_istable(l, -1);
		lua_pop(l, 1);
		return open;
	}

	// GO_Phase(): what the engine is doing. making: a game is being started or loaded; game: one
	// is current; serializing: a save's or a load's serializer is open; scriptData: a load reads
	// the scripts' data (the game current and made up to them, the serializer open); deleting: the
	// current game is being deleted; view: a view is shown; menu, loop: the main menu's or the game
	// loop's lifecycle runs.
	int Phase(lua_State *l)
	{
		const Game *game = Kx::game;
		const bool making = LuaGame::IsGameBeingMade();
		const bool serializing = SerializerOpen(l);
		lua_createtable(l, 0, 8);
		SetField(l, "making", making);
		SetField(l, "game", game != nullptr);
		SetField(l, "serializing", serializing);
		SetField(l, "scriptData", making && game && game->GetGameLog() && serializing);
		SetField(l, "deleting", !making && game && !game->GetViews());
		SetField(l, "view", Kx::currentView != nullptr);
		SetField(l, "menu", KxGameChild::Active<MainMenu>());
		SetField(l, "loop", KxGameChild::Active<GameLoop>());
		return 1;
	}

	// GO_TakeRequests(): the application's requests queued so far, by name, taken out unhandled.
	int TakeRequests(lua_State *l)
	{
		const std::vector<uint32_t> requests = Kx::app->TakeRequests();
		lua_createtable(l, int(requests.size()), 0);
		int i = 0;
		for (uint32_t code : requests) {
			switch (Kx::RequestType(code)) {
			case Kx::RequestType::EndGame: lua_pushliteral(l, "EndGame"); break;
			case Kx::RequestType::QuitGame: lua_pushliteral(l, "QuitGame"); break;
			default: lua_pushfstring(l, "request %d", int(code)); break;
			}
			lua_rawseti(l, -2, ++i);
		}
		return 1;
	}

	// GO_Stamp(name): the save file's size and modification time to the nanosecond; nil when
	// there is none.
	int Stamp(lua_State *l)
	{
		const std::string path = FileSystem::JoinPath(SaveGameManager::GetSaveFolder(), luaL_checkstring(l, 1));
		struct stat st;
		if (::stat(path.c_str(), &st) != 0)
			return 0;
		const std::string stamp = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
			std::to_string(st.st_mtim.tv_nsec);
		lua_pushlstring(l, stamp.data(), stamp.size());
		return 1;
	}

	// The state's allocator with a count of the allocations made while the current game is
	// deleted: where none is made, no finaliser can run.
	struct DeletionCounter {
		lua_Alloc base = nullptr;
		void *baseData = nullptr;
		long allocations = 0;
	};
	DeletionCounter s_deletion;

	void *CountingAlloc(void *ud, void *ptr, size_t osize, size_t nsize)
	{
		auto *counter = static_cast<DeletionCounter *>(ud);
		const Game *game = Kx::game;
		if (nsize > 0 && game && !game->GetViews() && !LuaGame::IsGameBeingMade())
			++counter->allocations;
		return counter->base(counter->baseData, ptr, osize, nsize);
	}

	// GO_DeletionAllocations(): the count since the last call.
	int DeletionAllocations(lua_State *l)
	{
		lua_pushinteger(l, lua_Integer(s_deletion.allocations));
		s_deletion.allocations = 0;
		return 1;
	}

	void Install(lua_State *l)
	{
		s_deletion.base = lua_getallocf(l, &s_deletion.baseData);
		lua_setallocf(l, CountingAlloc, &s_deletion);
		for (const auto &[name, fn] : std::vector<std::pair<const char *, lua_CFunction>> { { "GO_Phase", Phase },
				 { "GO_TakeRequests", TakeRequests }, { "GO_Stamp", Stamp }, { "GO_DeletionAllocations", DeletionAllocations } }) {
			lua_pushcfunction(l, fn);
			lua_setglobal(l, name);
		}
	}

	std::string ReadSweepLua()
	{
		std::ifstream in(std::string(KX_SOURCE_DIR) + "/tests/game/scenario/GameOperationsSweep.lua", std::ios::binary);
		std::stringstream text;
		text << in.rdbuf();
		return text.str();
	}

	// The child of one kind of outer operation: a new game, the sweep's Lua and its base save,
	// then the cases, a stage a frame.
	[[noreturn]] void Sweep(const std::string &outer)
	{
		Play play("GameOperationsSweep-" + outer);
		play.NewGameFromMenu();
		play.Do("the sweep", [&play, outer] {
			Install(Lua::manager->GetLuaState());
			const std::string lua = ReadSweepLua();
			if (!play.Check(!lua.empty(), "the sweep's Lua is read"))
				return;
			const std::string loaded = play.Lua(lua + "\nreturn 'ok'");
			if (!play.Check(loaded == "ok", "the sweep loads: " + loaded))
				return;
			const std::string base = play.Lua("local ok, e = pcall(Game.SaveGame, GO.BASE) return ok and 'ok' or tostring(e)");
			if (!play.Check(base == "ok", "the base game is saved: " + base))
				return;
			std::printf("cases: %s\n", play.Lua("return GO.Setup('" + outer + "')").c_str());
			std::fflush(stdout);
		});
		play.Step(
			"the cases",
			[&play] {
				const std::string stage = play.Lua("return GO.Step()");
				std::istringstream failures(play.Lua("return GO.TakeFailures()"));
				for (std::string line; std::getline(failures, line);)
					if (!line.empty())
						play.Check(false, line);
				if (stage.rfind("error", 0) == 0)
					return play.Check(false, "the sweep's step: " + stage);
				return stage == "done";
			},
			{}, 1000000);
		play.Run();
	}

	// The parent: the child finished without a failure, and every case ended.
	void ExpectSwept(const std::string &outer)
	{
		TestSupport::TempDir home;
		const TestSupport::ProcessResult r =
			KxGameChild::RunChild("ScenarioChild", "DISABLED_GameOperationsSweep_" + outer, home.Path());
		const std::string all = r.out + r.err;
		EXPECT_EQ(r.exitCode, 0) << all;
		EXPECT_NE(r.out.find("scenario finished: 0 failures"), std::string::npos) << all;
		EXPECT_EQ(r.out.find("FAILED: "), std::string::npos) << all;
		const std::string cases = KxGameChild::Reported(r.out, "cases");
		size_t ended = 0;
		for (size_t at = r.out.find("case ended: "); at != std::string::npos; at = r.out.find("case ended: ", at + 1))
			++ended;
		EXPECT_GT(std::atoi(cases.c_str()), 20) << all;
		EXPECT_EQ(std::to_string(ended), cases) << all;
		// What the sweep found and worked around, for whoever reads the test's output.
		std::istringstream lines(r.out);
		for (std::string line; std::getline(lines, line);)
			if (line.find("collection steps inside") != std::string::npos || line.find("place not reached") != std::string::npos ||
				line.find("case armed again") != std::string::npos)
				std::printf("%s\n", line.c_str());
	}

	// The lines of the fault: a class whose Unserialize saves (once armed, under IL.nestedName), module
	// data that hold a table twice, the player and many instances (whose reading takes collection
	// steps), and a chain of finalisers that saves at the first collection step while the scripts'
	// data are read (once armed). Kept in _G.IL: each game's console has an environment of its own.
	constexpr const char *kIssueLines = R"lua(
_G.IL = {}
local IL = _G.IL
local E = { class = 'E' } E.__index = E
function E.Serialize(o) return { v = o.v } end
function E.Unserialize(d)
	if IL.armed and not IL.nested then
		local ok, e = pcall(Game.SaveGame, IL.nestedName)
		IL.nested = tostring(ok) .. ' ' .. tostring(e)
	end
	return setmetatable({ v = d.v }, E)
end
Serializer:RegisterClass('E', E)
local shared = {}
local N1 = { first = setmetatable({ v = 1 }, E), a = shared, b = shared, player = Game.player, many = {} }
for i = 1, 200 do N1.many[i] = setmetatable({ v = i }, E) end
Serializer:Register('N1', function() return N1 end, function(d) IL.loaded = d end)
function IL.Whole()
	local d = IL.loaded
	if type(d) ~= 'table' or getmetatable(d.first) ~= E or d.first.v ~= 1 or type(d.a) ~= 'table' or not rawequal(d.a, d.b) then return 'not whole' end
	if d.player ~= Game.player or #d.many ~= 200 then return 'not whole' end
	return 'whole'
end
function IL.ArmFinalisers()
	IL.final = nil
	collectgarbage('setpause', 0) collectgarbage('setstepmul', 100000) collectgarbage()
	local function link()
		setmetatable({}, { __gc = function()
			if not IL.finalArmed then return end
			if Game.player and GO_Phase().scriptData then
				IL.finalArmed = false
				local ok, e = pcall(Game.SaveGame, 'n1')
				IL.final = tostring(ok) .. ' ' .. tostring(e)
				return
			end
			link()
		end })
	end
	IL.finalArmed = true
	link()
end
function IL.Disarm()
	IL.armed, IL.finalArmed = false, false
	collectgarbage('setpause', 200) collectgarbage('setstepmul', 200)
end
return 'ok')lua";

	bool InMenu() { return !Kx::game && KxGameChild::Active<MainMenu>(); }
	bool InGame() { return Kx::game && KxGameChild::Active<GameLoop>(); }

} // namespace GameOperations

TEST(ScenarioChild, DISABLED_GameOperationsSweep_load) { GameOperations::Sweep("load"); }
TEST(ScenarioChild, DISABLED_GameOperationsSweep_save) { GameOperations::Sweep("save"); }
TEST(ScenarioChild, DISABLED_GameOperationsSweep_end) { GameOperations::Sweep("end"); }
TEST(ScenarioChild, DISABLED_GameOperationsSweep_start) { GameOperations::Sweep("start"); }

TEST(GameOperationsSweep, InsideALoad) { GameOperations::ExpectSwept("load"); }
TEST(GameOperationsSweep, InsideASave) { GameOperations::ExpectSwept("save"); }
TEST(GameOperationsSweep, InsideAnEnd) { GameOperations::ExpectSwept("end"); }
TEST(GameOperationsSweep, InsideAStart) { GameOperations::ExpectSwept("start"); }

TEST(ScenarioChild, DISABLED_ASaveInsideALoadIsRefused)
{
	Play play("ASaveInsideALoadIsRefused");
	play.NewGameFromMenu();
	auto stamp = std::make_shared<std::string>();
	play.Do("the lines", [&play, stamp] {
		GameOperations::Install(Lua::manager->GetLuaState());
		play.Check(play.Lua(GameOperations::kIssueLines) == "ok", "the lines run");
		play.Check(play.Lua("return tostring(pcall(Game.SaveGame, 'n1'))") == "true", "the game is saved as n1");
		*stamp = play.Lua("return GO_Stamp('n1')");
		play.Lua("Game.EndGame()");
	});
	// Each load: armed, loaded, checked, the game ended again (a load that failed left none).
	auto failed = std::make_shared<bool>(false);
	const auto load = [&play, stamp, failed](const std::string &what, const std::string &arm, const std::function<void()> &check) {
		play.Step("the main menu before " + what, GameOperations::InMenu);
		play.Do(what, [&play, arm, check, stamp, what, failed] {
			play.Lua(arm);
			const std::string loaded = play.Lua("local ok, e = pcall(Game.LoadGame, 'n1') IL.Disarm() return tostring(ok) .. ' ' .. tostring(e)");
			*failed = !play.Check(loaded == "true nil", what + ": the load succeeds: " + loaded);
			play.Check(play.Lua("return IL.Whole()") == "whole", what + ": the loaded game is the saved one, whole");
			play.Check(play.Lua("return GO_Stamp('n1')") == *stamp, what + ": the file being loaded was not written");
			check();
		});
		play.Step("the loaded game runs after " + what, [failed] { return *failed || GameOperations::InGame(); });
		play.Do("the end after " + what, [&play] { play.Lua("Game.EndGame()"); });
	};
	const auto refused = [](const std::string &name) { return "false SaveGame: can't save '" + name + "' while a game is being started or loaded"; };
	load("a save from Unserialize", "IL.nested = nil IL.nestedName = 'nested' IL.armed = true", [&play, refused] {
		play.Check(play.Lua("return IL.nested") == refused("nested"), "the save inside the load is refused: " + play.Lua("return IL.nested"));
		play.Check(play.Lua("return GO_Stamp('nested') == nil") == "true", "no save 'nested' was written");
	});
	load("a save from Unserialize under the name being loaded", "IL.nested = nil IL.nestedName = 'n1' IL.armed = true", [&play, refused] {
		play.Check(play.Lua("return IL.nested") == refused("n1"), "the save inside the load is refused: " + play.Lua("return IL.nested"));
	});
	load("a save from a finaliser while the scripts' data are read", "IL.ArmFinalisers()", [&play, refused] {
		play.Check(play.Lua("return IL.final") == refused("n1"),
			"the finaliser ran while the scripts' data were read, and its save was refused: " + play.Lua("return tostring(IL.final)"));
	});
	load("the file again, unarmed", "", [] {});
	play.Run();
}

TEST(GameOperationsSweep, ASaveInsideALoadIsRefusedAndTheLoadIsWhole)
{
	Scenario::RunScenario("ASaveInsideALoadIsRefused");
}
