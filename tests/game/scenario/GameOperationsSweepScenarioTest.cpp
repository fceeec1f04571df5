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
				line.find("case near the last step") != std::string::npos || line.find("case armed again") != std::string::npos)
				std::printf("%s\n", line.c_str());
	}

} // namespace GameOperations

TEST(ScenarioChild, DISABLED_GameOperationsSweep_load) { GameOperations::Sweep("load"); }
TEST(ScenarioChild, DISABLED_GameOperationsSweep_save) { GameOperations::Sweep("save"); }
TEST(ScenarioChild, DISABLED_GameOperationsSweep_end) { GameOperations::Sweep("end"); }
TEST(ScenarioChild, DISABLED_GameOperationsSweep_start) { GameOperations::Sweep("start"); }

TEST(GameOperationsSweep, InsideALoad) { GameOperations::ExpectSwept("load"); }
TEST(GameOperationsSweep, InsideASave) { GameOperations::ExpectSwept("save"); }
TEST(GameOperationsSweep, InsideAnEnd) { GameOperations::ExpectSwept("end"); }
TEST(GameOperationsSweep, InsideAStart) { GameOperations::ExpectSwept("start"); }
