#pragma once
// The fixture of the saved-game tests of the running game (GameSave*Test.cpp): the game
// application's services as a running game needs them, with the full Lua start-up of the game,
// in a fresh user folder of its own.

#include "GameFlowFixture.h"

#include "core/Random.h"
#include "core/SavedGameCorruptException.h"
#include "core/files/GameConfig.h"
#include "galaxy/SavedGameExceptions.h"
#include "galaxy/TransferPlanner.h"
#include "game/Game.h"
#include "game/GameBodies.h"
#include "game/GameLuaModules.h"
#include "game/GameSave.h"
#include "game/GameViews.h"
#include "game/LuaGame.h"
#include "game/SaveGameManager.h"
#include "graphics/dummy/RendererDummy.h"
#include "input/InputManager.h"
#include "lang/Lang.h"
#include "filesystem/AtomicFileWriter.h"
#include "lua/LuaEvent.h"
#include "lua/LuaUtils.h"
#include "lua/LuaSerializer.h"
#include "lua/bindings/LuaGalaxyBindings.h"
#include "lua/bindings/LuaWorldBindings.h"
#include "scenegraph/loader/ModelCache.h"
#include "ship/Player.h"
#include "ship/ShipType.h"
#include "station/SpaceStation.h"
#include "support/FreshUserFolder.h"
#include "support/GalaxyTestEnv.h"
#include "support/GameServices.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/ScopedLuaHooks.h"
#include "support/WaitUntil.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "galaxy/systemmap/SystemMapViewport.h"
#include "views/SystemView.h"
#include "views/View.h"
#include "views/ViewCamera.h"
#include "views/WorldView.h"
#include "world/BodyComponent.h"
#include "world/Frame.h"
#include "world/Space.h"
#include "world/TerrainBody.h"

#include <SDL_keycode.h>
#include <SDL_timer.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <iterator>
#include <regex>

namespace GameSaveTest {

	using namespace GameFlowTest;
	namespace fs = std::filesystem;

	inline std::string SavePath(const std::string &name)
	{
		return SaveGameManager::GetSaveFolder() + "/" + name;
	}

	inline void WriteText(const std::string &path, const std::string &text)
	{
		std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
	}

	inline std::string ReadBytes(const std::string &path)
	{
		std::ifstream in(path, std::ios::binary);
		return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	}

	// The game application's services as a running game needs them, with the full Lua start-up of
	// the game (its own screens stood in for: they need the UI's frame).
	class GameSaving : public ::testing::Test {
	protected:
		void SetUp() override
		{
			GalaxyTest::EnsureEnv();
			dir.Write("data/kxgui/views/screens.lua", "");
			FileSystem::gameDataFiles.PrependSource(&testData);
			FileSystem::gameDataFiles.AppendSource(&gameData);
			static bool components = [] {
				BodyComponentDB::Init();
				return true;
			}();
			(void)components;
			ASSERT_TRUE(ShipType::Load());
			services.Start(app, renderer, dir.Path());
			l = Lua::manager->GetLuaState();
			ASSERT_TRUE(LuaEvent::GetEventQueue().IsValid());
			config = services.config.get();
			input = services.input.get();
			SaveGameManager::Init();
			// The scripts' comms log: its lines in "comms"; the module's own state saved with the game.
			ASSERT_EQ(Run(R"(
				comms = {}
				Game = require 'Game'
				Game.AddCommsLogLine = function(message, sender, priority) comms[#comms + 1] = message end
				savetest = {}
				paused, resumed = 0, 0
				require('Event').Register('onGamePaused', function() paused = paused + 1 end)
				require('Event').Register('onGameResumed', function() resumed = resumed + 1 end)
				require('Serializer'):Register('savetest',
					function() return savetest end,
					function(data) savetest = data end)
			)"),
				"");
		}
		void TearDown() override
		{
			delete Kx::game;
			Kx::game = nullptr;
			Kx::player = nullptr;
			Kx::currentView = nullptr;
			Kx::modelCache = nullptr;
			services.cache.reset();
			Kx::planner = nullptr;
			Kx::input = nullptr;
			services.input.reset();
			Kx::config = nullptr;
			Frame::DeleteFrames();
			SpaceStation::Uninit();
			Kx::UninstallServices();
			GameContext::Set(nullptr);
			BaseSphere::Uninit();
			Lua::UninitModules();
			KxGui::Lua::Uninit();
			Lua::Uninit();
			FileSystem::gameDataFiles.RemoveSource(&gameData);
			FileSystem::gameDataFiles.RemoveSource(&testData);
			// The worlds drew from the process generator; the program's later tests find it as built.
			Kx::GetRandom().Seed(0xABCD1234u);
		}

		// Runs a chunk; "error: ..." on failure, else its results joined by spaces.
		std::string Run(const std::string &chunk)
		{
			const int top = lua_gettop(l);
			if (luaL_loadstring(l, chunk.c_str()) != LUA_OK || lua_pcall(l, 0, LUA_MULTRET, 0) != LUA_OK) {
				std::string err = std::string("error: ") + lua_tostring(l, -1);
				lua_settop(l, top);
				return err;
			}
			std::string out;
			for (int i = top + 1; i <= lua_gettop(l); ++i) {
				out += (i > top + 1 ? " " : "");
				out += luaL_tolstring(l, i, nullptr);
				lua_pop(l, 1);
			}
			lua_settop(l, top);
			return out;
		}
		// Runs a chunk as a script file: one of the game's data (trusted) or of a mod (not); its
		// first result as text, or "error: ...".
		std::string RunFile(bool trusted, const std::string &chunk)
		{
			const std::string name = "chunk" + std::to_string(++chunks) + ".lua";
			dir.Write((trusted ? "data/" : "mod/") + name, chunk);
			RefCountedPtr<FileSystem::FileData> code = (trusted ? testData : modData).ReadFile(name);
			const int top = lua_gettop(l);
			if (!code || kx_lua_load_chunk(l, *code) != LUA_OK) {
				lua_settop(l, top);
				return "error: the chunk did not load";
			}
			kx_lua_give_fresh_environment(l);
			std::string out;
			if (lua_pcall(l, 0, 1, 0) != LUA_OK)
				out = std::string("error: ") + (lua_tostring(l, -1) ? lua_tostring(l, -1) : "?");
			else
				out = luaL_tolstring(l, -1, nullptr);
			lua_settop(l, top);
			return out;
		}
		std::string Trusted(const std::string &chunk) { return RunFile(true, chunk); }
		std::string Mod(const std::string &chunk) { return RunFile(false, chunk); }

		// A Lua error's message without "error: " and the chunk's position in front.
		static std::string Message(std::string error)
		{
			if (error.rfind("error: ", 0) == 0)
				error = error.substr(7);
			if (error.rfind("[string ", 0) == 0) {
				const size_t at = error.find("]:");
				const size_t space = at == std::string::npos ? std::string::npos : error.find(' ', at);
				if (space != std::string::npos)
					error = error.substr(space + 1);
			}
			// A script file's position: "chunk3.lua:1: " or "[T] chunk3.lua:1: ".
			static const std::regex filePosition("^(\\[T\\] )?chunk[0-9]+\\.lua:[0-9]+: ");
			return std::regex_replace(error, filePosition, "", std::regex_constants::format_first_only);
		}

		void CtrlKey(SDL_Keycode key, bool ctrl = true)
		{
			input->keyState[SDLK_LCTRL] = ctrl ? Input::STATE_HELD : Input::STATE_UP;
			SDL_Keysym sym {};
			sym.sym = key;
			app.HandleKeyPress(&sym);
			input->keyState[SDLK_LCTRL] = Input::STATE_UP;
		}

		// The path of the first station (or, orbit, rocky planet) of the test sector's systems.
		static SystemPath StartPath(bool station)
		{
			RefCountedPtr<Galaxy> galaxy = GalaxyGenerator::Create();
			RefCountedPtr<StarSystem> system = galaxy->GetStarSystemCache()->GetCached(SystemPath(-17, 23, 2, 0));
			for (const auto &b : system->GetBodies()) {
				const bool match = station ? b->type == SystemBody::TYPE_STARPORT_ORBITAL : b->GetSuperType() == SystemBody::SUPERTYPE_ROCKY_PLANET;
				if (match)
					return b->GetPath();
			}
			return SystemPath();
		}

		// A running game with the player's ship docked at a station or in a circular orbit 1.2
		// radii from a planet's centre. Built once, saved and loaded, so that it is a game as a
		// saved game makes it, with the player's cameras in its world view.
		void StartGame(bool docked)
		{
			ASSERT_EQ(Run("savetest = {} paused = 0 resumed = 0"), "");
			const SystemPath path = StartPath(docked);
			ASSERT_TRUE(path.IsBodyPath());
			{
				// A new game's player: docked at the station's first port, or circling the body.
				Game game(path, 4.5e9, "kanara");
				ASSERT_NE(game.GetPlayerShip(), nullptr);
				Json document = Json::object();
				game.ToJson(document);
				ASSERT_TRUE(document["world_view"].contains("cam_type"));
				SaveGameManager::SaveGame("start", [&document](Json &out) { out = document; });
			}
			Kx::game = GameSave::Load("start");
			ASSERT_NE(Kx::game, nullptr);
			ASSERT_EQ(Run("return paused"), "1");
			ASSERT_EQ(Run("paused = 0 resumed = 0"), "");
		}

		TestSupport::ScopedLuaHooks hooks; // first: the hooks go after everything else
		HeadlessApp app;
		TestSupport::TempDir dir;
		FileSystem::FileSourceFS testData { (dir / "data"), true };
		FileSystem::FileSourceFS modData { (dir / "mod"), false }; // a mod's scripts, never in the union
		int chunks = 0;
		FileSystem::FileSourceFS gameData { KX_SOURCE_DIR "/data", true };
		lua_State *l = nullptr;
		Graphics::RendererDummy renderer;
		TestSupport::GameServices services;
		GameConfig *config = nullptr; // the services'
		Input::Manager *input = nullptr;
	};

	// What of a game's document must come back from its save unchanged.
	inline const char *const kKept[] = { "version", "time", "state", "want_hyperspace", "hyperspace_progress",
		"hyperspace_duration", "hyperspace_end_time", "space", "player", "hyperspace_clouds", "sector_view", "world_view",
		"galaxy_generator" };

} // namespace GameSaveTest
