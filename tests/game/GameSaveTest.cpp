// Saved games of the running game: a game docked at a station and one in orbit saved by script and
// by the quick-save key and loaded back, the document's top level as drellic shows it, the
// documents that do not load and what they report, the saves that are refused, and the saved
// games' statistics for save lists. The tests run in a fresh user folder of their own.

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
#include <cstdint>
#include <filesystem>
#include <map>
#include <fstream>
#include <iterator>
#include <regex>
#include <vector>

using namespace GameFlowTest;
namespace fs = std::filesystem;

namespace {

	[[maybe_unused]] const bool kFresh = TestSupport::RunInFreshUserFolder();

	std::string SavePath(const std::string &name)
	{
		return SaveGameManager::GetSaveFolder() + "/" + name;
	}

	void WriteText(const std::string &path, const std::string &text)
	{
		std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
	}

	std::string ReadBytes(const std::string &path)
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
			app.GetTaskGraph()->SetWorkerThreads(1);
			LuaWorldBindings::InstallHooks();
			LuaGalaxyBindings::InstallHooks();
			GameLuaModules::InstallHooks();
			Lua::Init(app.GetAsyncJobQueue());
			l = Lua::manager->GetLuaState();
			KxGui::Lua::Init();
			Lua::InitModules();
			ASSERT_TRUE(LuaEvent::GetEventQueue().IsValid());
			GalaxyGenerator::Init("legacy", -1);
			BaseSphere::Init(&renderer);
			configDir = std::make_unique<FileSystem::FileSourceFS>(dir.Path());
			config = std::make_unique<GameConfig>(*configDir, "config.ini");
			config->SetInt("", "HeadtrackingPort", 0);
			Kx::config = config.get();
			input = std::make_unique<Input::Manager>(*config, nullptr);
			Kx::input = input.get();
			Kx::planner = &planner;
			cache = std::make_unique<ModelCache>(&renderer);
			Kx::modelCache = cache.get();
			Kx::InstallServices(); // the station types find their models through the game
			GameBodies::RegisterLoaders();
			SpaceStation::Init();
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
			cache.reset();
			Kx::planner = nullptr;
			Kx::input = nullptr;
			input.reset();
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
		std::unique_ptr<FileSystem::FileSourceFS> configDir;
		std::unique_ptr<GameConfig> config;
		std::unique_ptr<Input::Manager> input;
		std::unique_ptr<ModelCache> cache;
		TransferPlanner planner;
	};

	// What of a game's document must come back from its save unchanged.
	const char *const kKept[] = { "version", "time", "state", "want_hyperspace", "hyperspace_progress",
		"hyperspace_duration", "hyperspace_end_time", "space", "player", "hyperspace_clouds", "sector_view", "world_view",
		"galaxy_generator" };

} // namespace

TEST_F(GameSaving, DockedAndOrbitingGamesSavedByScriptAndByQuickSaveLoadBack)
{
	struct Case {
		bool docked;
		bool quickSave;
	};
	for (const Case c : { Case { true, false }, Case { false, true } }) {
		SCOPED_TRACE(c.docked ? "docked, saved by script" : "in orbit, saved by Ctrl+F9");
		StartGame(c.docked);
		Game *game = Kx::game;
		const Ship *ship = dynamic_cast<const Ship *>(game->GetPlayer());
		ASSERT_NE(ship, nullptr);
		ASSERT_EQ(ship->GetFlightState(), c.docked ? ShipFlightState::DOCKED : ShipFlightState::FLYING);
		// The scripts' state, a reference to the player's body in it, the money and the camera.
		ASSERT_EQ(Run("savetest = { cargo = 42, ship = Game.player } "
					  "require('PlayerState').SetMoney(1234567.89) "
					  "Game.SetWorldCamType('sidereal')"),
			"");
		game->time += 3600.25;
		// A save made while the view draws: the camera's temporary frame is not saved, and is
		// there again afterwards.
		CameraContext *camera =
			static_cast<WorldView *>(game->GetViews()->Get(GameViews::Index::World))->GetCameraContext();
		camera->SetCameraFrame(game->GetPlayer()->GetFrame());
		camera->BeginFrame();
		ASSERT_NE(camera->GetTempFrame(), kNoFrame);

		std::string name = "_quicksave";
		if (c.quickSave) {
			CtrlKey(SDLK_F9);
			EXPECT_EQ(Run("return comms[#comms]"), std::string(Lang::GAME_SAVED_TO) + SavePath(name));
		} else {
			name = "docked";
			EXPECT_EQ(Run("return Game.SaveGame('docked')"), SavePath(name));
		}
		EXPECT_NE(camera->GetTempFrame(), kNoFrame);
		camera->EndFrame();
		EXPECT_EQ(TestSupport::RunProcess({ "gzip", "-t", SavePath(name) }).exitCode, 0);
		const TestSupport::ProcessResult dumped = TestSupport::RunProcess({ DRELLIC_PATH, name, name + ".json" });
		ASSERT_EQ(dumped.exitCode, 0) << dumped.out << dumped.err;
		std::ifstream in(SavePath(name + ".json"));
		const Json shown = Json::parse(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
		EXPECT_EQ(shown["version"], 92);
		const Json &info = shown["game_info"];
		EXPECT_EQ(info["credits"].get<double>(), 1234567.875);
		EXPECT_EQ(info["flight_state"], c.docked ? "docked" : "flying");
		EXPECT_EQ(info.contains("docked_at"), c.docked);
		if (c.docked) {
			EXPECT_EQ(info["docked_at"], ship->GetDockedWith()->GetSystemBody()->name);
		}
		EXPECT_EQ(info["ship"], "kanara");
		EXPECT_EQ(info["shipHull"], ShipType::types.at("kanara").name);
		EXPECT_EQ(info["system"], game->GetSpace()->GetStarSystem()->GetName());
		EXPECT_EQ(info["character"], "Captain");
		EXPECT_EQ(shown["world_view"]["cam_type"], 2) << shown["world_view"].dump();

		const double time = game->time;
		const uint32_t playerIndex = game->GetSpace()->GetIndexForBody(game->GetPlayer());
		std::vector<int> types;
		for (const Body *b : game->GetSpace()->GetBodies())
			types.push_back(int(b->GetType()));
		const Json saved = SaveGameManager::LoadGameToJson(name);
		delete game;
		ASSERT_EQ(Kx::game, nullptr);
		ASSERT_EQ(Run("savetest = nil paused = 0 resumed = 0"), "");

		ASSERT_EQ(Run("Game.LoadGame('" + name + "') return Game.paused, Game.time, savetest.cargo, "
												 "savetest.ship == Game.player, Game.GetWorldCamType()"),
			"true " + Run("return " + std::to_string(time)) + " 42 true sidereal");
		game = Kx::game;
		ASSERT_NE(game, nullptr);
		EXPECT_EQ(Run("return paused, resumed"), "1 0");
		EXPECT_EQ(game->time, time);
		EXPECT_EQ(game->GetState(), Game::State::Normal);
		EXPECT_EQ(game->GetSpace()->GetIndexForBody(game->GetPlayer()), playerIndex);
		std::vector<int> typesAfter;
		for (const Body *b : game->GetSpace()->GetBodies())
			typesAfter.push_back(int(b->GetType()));
		EXPECT_EQ(typesAfter, types);
		ship = dynamic_cast<const Ship *>(game->GetPlayer());
		ASSERT_NE(ship, nullptr);
		EXPECT_EQ(ship->GetFlightState(), c.docked ? ShipFlightState::DOCKED : ShipFlightState::FLYING);
		// Saved again, the game gives the document it was loaded from; the playing time goes on.
		Json again = Json::object();
		game->ToJson(again);
		for (const char *key : kKept)
			EXPECT_EQ(again[key], saved[key]) << key;
		EXPECT_GE(again["game_info"]["duration"].get<double>(), saved["game_info"]["duration"].get<double>());
		delete game;
	}
}

TEST_F(GameSaving, TheBodiesEventsReachTheScripts)
{
	StartGame(false);
	auto *ship = dynamic_cast<Ship *>(Kx::game->GetPlayer());
	ASSERT_NE(ship, nullptr);
	ASSERT_EQ(Run("changes = {} require('Event').Register('onFrameChanged', function(b) "
				  "changes[#changes + 1] = tostring(b == Game.player) end)"),
		"");
	// Far outside its planet's frame: the next step moves the ship to an outer frame, which the
	// scripts hear of.
	ship->SetPosition(vector3d(1e14, 0.0, 0.0));
	Kx::game->TimeStep(1.0f / 60.0f);
	LuaEvent::Emit();
	EXPECT_EQ(Run("return changes[1]"), "true");
}

TEST_F(GameSaving, DocumentsThatDoNotDescribeAGameFailWithTheirTexts)
{
	StartGame(false);
	Json good = Json::object();
	Kx::game->ToJson(good);
	delete Kx::game;
	ASSERT_EQ(Run("paused = 0 resumed = 0"), "");

	struct Case {
		const char *what;
		std::function<void(Json &)> change;
		std::string message; // of the exception; "" for the wrong version
		const char *luaText;
	};
	const Case cases[] = {
		{ "version 91", [](Json &d) { d["version"] = 91; }, "", Lang::GAME_LOAD_WRONG_VERSION },
		{ "a string state", [](Json &d) { d["state"] = "0"; }, "saved game: \"state\" holds a string value, not an integer",
			Lang::GAME_LOAD_CORRUPT },
		{ "a fraction of a state", [](Json &d) { d["state"] = 0.5; }, "saved game: \"state\" holds a number value, not an integer",
			Lang::GAME_LOAD_CORRUPT },
		{ "a state of no kind", [](Json &d) { d["state"] = 2; }, "saved game: \"state\" 2 is no game state",
			Lang::GAME_LOAD_CORRUPT },
		// The galaxy's own failure is the class this layer catches (one class for every layer).
		{ "a galaxy of no generator", [](Json &d) { d["galaxy_generator"] = 5; }, "saved game is corrupt",
			Lang::GAME_LOAD_CORRUPT },
		{ "a time that is not a number", [](Json &d) { d["time"] = nullptr; }, "saved game: \"time\" holds a null value, not a number",
			Lang::GAME_LOAD_CORRUPT },
		{ "no world view", [](Json &d) { d.erase("world_view"); }, "saved game: no \"world_view\"", Lang::GAME_LOAD_CORRUPT },
		{ "no summary", [](Json &d) { d.erase("game_info"); }, "saved game: no \"game_info\"", Lang::GAME_LOAD_CORRUPT },
		{ "a summary that is no object", [](Json &d) { d["game_info"] = Json::array(); },
			"saved game: \"game_info\" is not an object", Lang::GAME_LOAD_CORRUPT },
		{ "a player index past the bodies", [](Json &d) { d["player"] = 99999; },
			"saved game: \"player\" 99999 names no body", Lang::GAME_LOAD_CORRUPT },
		{ "player index 0", [](Json &d) { d["player"] = 0; }, "saved game: \"player\" 0 names no body",
			Lang::GAME_LOAD_CORRUPT },
		{ "a negative player index", [](Json &d) { d["player"] = -1; }, "saved game: \"player\" is not a body index",
			Lang::GAME_LOAD_CORRUPT },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Json document = good;
		c.change(document);
		std::string message;
		try {
			Game game(document);
			message = "loaded";
		} catch (const SavedGameWrongVersionException &) {
			message = "";
		} catch (const SavedGameCorruptException &e) {
			message = e.what();
		}
		EXPECT_EQ(message, c.message);
		EXPECT_EQ(Kx::game, nullptr);
		EXPECT_EQ(Kx::player, nullptr);
		EXPECT_EQ(&GameContext::Get(), &GameContext::Get()); // the context is usable
		WriteText(SavePath("bad"), document.dump());
		EXPECT_EQ(Message(Run("Game.LoadGame('bad')")), c.luaText);
		EXPECT_EQ(Kx::game, nullptr);
	}
	EXPECT_EQ(Run("return paused, resumed"), "0 0") << "no game announced";
	// A save that is not there is corrupt; a name out of the folder is refused.
	EXPECT_EQ(Message(Run("Game.LoadGame('missing')")), Lang::GAME_LOAD_CORRUPT);
	EXPECT_EQ(Message(Run("Game.LoadGame('../escape')")), Lang::GAME_SAVE_INVALID_NAME);
	// The good document still loads: the cases failed for what they changed.
	WriteText(SavePath("good"), good.dump());
	EXPECT_EQ(Run("Game.LoadGame('good') return Game.paused"), "true");
}

TEST_F(GameSaving, SavesThatAreRefusedSayWhyAndWriteNothing)
{
	SaveGameManager::DeleteSave("_quicksave");
	StartGame(true);
	Body *player = Kx::game->GetPlayer();
	player->SetDead(true);
	CtrlKey(SDLK_F9);
	EXPECT_EQ(Run("return comms[#comms]"), Lang::CANT_SAVE_DEAD_PLAYER);
	EXPECT_EQ(Message(Run("Game.SaveGame('dead')")), Lang::CANT_SAVE_DEAD_PLAYER);
	player->SetDead(false);
	EXPECT_FALSE(SaveGameManager::CanLoadGame("_quicksave"));
	EXPECT_FALSE(SaveGameManager::CanLoadGame("dead"));
	// F9 alone is no shortcut.
	CtrlKey(SDLK_F9, false);
	EXPECT_FALSE(SaveGameManager::CanLoadGame("_quicksave"));
	EXPECT_EQ(Message(Run("Game.SaveGame('a/b')")), Lang::GAME_SAVE_INVALID_NAME);
	EXPECT_EQ(Message(Run("Game.SaveGame('../b')")), Lang::GAME_SAVE_INVALID_NAME);
	// A NUL would cut the name short on its way to the system: "keep\0other" is not "keep".
	ASSERT_EQ(Run("return Game.SaveGame('keep')"), SavePath("keep"));
	const std::string kept = ReadBytes(SavePath("keep"));
	EXPECT_EQ(Message(Run("Game.SaveGame('keep\\0other')")), Lang::GAME_SAVE_INVALID_NAME);
	EXPECT_EQ(Run("return Game.DeleteSave('keep\\0other'), Game.CanLoadGame('keep\\0other')"), "false false");
	EXPECT_EQ(Message(Run("Game.SaveGame('.kxtmp-999999999-0')")), Lang::GAME_SAVE_INVALID_NAME);
	EXPECT_FALSE(SaveGameManager::CanLoadGame(".kxtmp-999999999-0"));
	EXPECT_EQ(ReadBytes(SavePath("keep")), kept);

	// A game in hyperspace.
	Json document = Json::object();
	Kx::game->ToJson(document);
	delete Kx::game;
	document["state"] = 1;
	WriteText(SavePath("jump"), document.dump());
	ASSERT_EQ(Run("Game.LoadGame('jump') return Game.InHyperspace()"), "true");
	const size_t lines = size_t(std::stoi(Run("return #comms")));
	CtrlKey(SDLK_F9);
	EXPECT_EQ(Run("return #comms, comms[#comms]"), std::to_string(lines + 1) + " " + Lang::CANT_SAVE_IN_HYPERSPACE);
	EXPECT_EQ(Message(Run("Game.SaveGame('jump2')")), Lang::CANT_SAVE_IN_HYPERSPACE);
	EXPECT_FALSE(SaveGameManager::CanLoadGame("jump2"));
	EXPECT_FALSE(SaveGameManager::CanLoadGame("_quicksave"));
	// Without a game the game's shortcuts do nothing.
	delete Kx::game;
	CtrlKey(SDLK_F9);
	CtrlKey(SDLK_F8);
	CtrlKey(SDLK_F10);
	EXPECT_EQ(Run("return #comms"), std::to_string(lines + 1));
	EXPECT_EQ(Message(Run("Game.SaveGame('none')")), "can't save when no game is running");
}

TEST_F(GameSaving, DeepScriptDataSavesOverAnOldSaveAndLoadsBack)
{
	StartGame(true);
	ASSERT_EQ(Run("return Game.SaveGame('deep')"), SavePath("deep"));
	// Linked lists in the scripts' data: the nested form of the first nested deeper than a save
	// loads, the second made the encoder overflow its stack.
	for (const int length : { 300, 50000 }) {
		SCOPED_TRACE(length);
		ASSERT_EQ(Run("local list for i = 1, " + std::to_string(length) + " do list = { value = i, next = list } end "
																		  "savetest = { list = list }"),
			"");
		ASSERT_EQ(Run("return Game.SaveGame('deep')"), SavePath("deep"));
		delete Kx::game;
		ASSERT_EQ(Run("savetest = nil"), "");
		EXPECT_EQ(Run("Game.LoadGame('deep') local n, sum, node = 0, 0, savetest.list "
					  "while node do n, sum, node = n + 1, sum + node.value, node.next end return n, sum"),
			std::to_string(length) + " " + std::to_string(int64_t(length) * (length + 1) / 2));
		ASSERT_NE(Kx::game, nullptr);
	}
	// Past what the writer walks the save is refused, and the old one stays as it was.
	const std::string before = ReadBytes(SavePath("deep"));
	ASSERT_EQ(Run("local list for i = 1, 100001 do list = { next = list } end savetest = { list = list }"), "");
	EXPECT_EQ(Message(Run("Game.SaveGame('deep')")), Lang::GAME_SAVE_CANNOT_WRITE);
	EXPECT_EQ(ReadBytes(SavePath("deep")), before);
}

TEST_F(GameSaving, ScriptDataSavedLoadedAndSavedAgainGivesTheSameFile)
{
	ASSERT_EQ(Run(R"(
		local list
		for i = 1, 2000 do list = { value = i, next = list, name = 'node ' .. i, [i] = i % 3 == 0 } end
		local shared = { 'shared' }
		kept = { name = 'kept' }
		require('Serializer'):RegisterPersistent('kept', kept)
		savetest = { list = list, a = shared, b = shared, [1.5] = 'half', [true] = 'yes', kept = kept }
		savetest.self = savetest
	)"),
		"");
	// The scripts' part of a game's save, as the game writes and reads it.
	auto write = [](Json &document) {
		Kx::luaSerializer->InitTableRefs();
		Kx::luaSerializer->SavePersistentObjects(document);
		document["version"] = SaveGameManager::CurrentSaveVersion();
		Kx::luaSerializer->ToJson(document);
		Kx::luaSerializer->UninitTableRefs();
	};
	SaveGameManager::SaveGame("scripts", write);
	const std::string first = ReadBytes(SavePath("scripts"));
	const Json document = SaveGameManager::LoadGameToJson("scripts");
	ASSERT_TRUE(document.is_object());
	ASSERT_EQ(Run("savetest = nil"), "");
	Kx::luaSerializer->InitTableRefs();
	Kx::luaSerializer->LoadPersistentObjects(document);
	Kx::luaSerializer->FromJson(document);
	Kx::luaSerializer->UninitTableRefs();
	ASSERT_EQ(Run("return rawequal(savetest.kept, kept), savetest.self == savetest, savetest.a == savetest.b, savetest.list.name"),
		"true true true node 2000");
	SaveGameManager::SaveGame("scripts", write);
	EXPECT_EQ(ReadBytes(SavePath("scripts")), first);
}

TEST_F(GameSaving, BodiesInNoFrameAndBaysAtStagesTheirStationLacksAreCorrupt)
{
	StartGame(true);
	// A ship and a missile beside the player's, so that the world holds a body of every kind.
	ASSERT_EQ(Run("local ship = require('Space').SpawnShipNear('kanara', Game.player, 10, 20) "
				  "return ship ~= nil, ship:SpawnMissile({ shipType = 'dart' }) ~= nil"),
		"true true");
	Json good = Json::object();
	Kx::game->ToJson(good);
	delete Kx::game;
	ASSERT_EQ(Run("paused = 0 resumed = 0"), "");

	const Json &bodies = good["space"]["bodies"];
	const uint64_t player = good["player"].get<uint64_t>();
	size_t station = 0, bay = 0;
	std::map<int, size_t> entryOfType; // body type -> the first entry of that type
	for (size_t i = 0; i < bodies.size(); ++i) {
		entryOfType.emplace(bodies[i]["body_type"].get<int>(), i);
		if (!bodies[i].contains("space_station"))
			continue;
		const Json &docking = bodies[i]["space_station"]["ship_docking"];
		for (size_t b = 0; b < docking.size(); ++b)
			if (docking[b].value("index_for_body", uint64_t(0)) == player)
				station = i, bay = b;
	}
	ASSERT_TRUE(bodies[station].contains("space_station")) << "the player is docked";
	struct Case {
		std::string what;
		std::function<void(Json &)> change;
		std::string message;
	};
	std::vector<Case> cases;
	for (const auto &[type, entry] : entryOfType) {
		const size_t i = entry;
		cases.push_back({ "body type " + std::to_string(type) + " in no frame",
			[i](Json &d) { d["space"]["bodies"][i]["body"]["index_for_frame"] = 4294967295u; },
			"\"bodies\" entry " + std::to_string(i + 1) + ": body: \"index_for_frame\" 4294967295 names no frame" });
	}
	for (const int type : { 4, 3, 11, 5, 7, 8 })
		EXPECT_EQ(entryOfType.count(type), 1u) << "no body of type " << type;
	const std::string bayText = "bay " + std::to_string(bay) + ": its type";
	cases.push_back({ "a bay at a docking stage its type lacks",
		[=](Json &d) { d["space"]["bodies"][station]["space_station"]["ship_docking"][bay]["stage"] = 7; }, bayText });
	cases.push_back({ "a bay its type lacks",
		[=](Json &d) {
			Json &docking = d["space"]["bodies"][station]["space_station"]["ship_docking"];
			const Json record = docking[bay];
			docking[bay] = Json::object();
			while (docking.size() < 64)
				docking.push_back(Json::object());
			docking[63] = record;
		},
		"bay 63: its type" });
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Json document = good;
		c.change(document);
		std::string message = "loaded";
		try {
			Game game(document);
		} catch (const SavedGameCorruptException &e) {
			message = e.what();
		}
		EXPECT_NE(message.find(c.message), std::string::npos) << message;
		EXPECT_EQ(Kx::game, nullptr);
		WriteText(SavePath("bad"), document.dump());
		EXPECT_EQ(Message(Run("Game.LoadGame('bad')")), Lang::GAME_LOAD_CORRUPT);
		EXPECT_EQ(Kx::game, nullptr);
	}
	// The good document loads and steps.
	WriteText(SavePath("good"), good.dump());
	ASSERT_EQ(Run("Game.LoadGame('good') return Game.paused"), "true");
	for (int i = 0; i < 10; ++i)
		Kx::game->TimeStep(1.0f / 60.0f);
}

TEST_F(GameSaving, CtrlF10ShowsTheNavigationTargetAndReturnsCtrlIShowsDebugInfo)
{
	StartGame(false);
	View *world = Kx::game->GetViews()->Get(GameViews::Index::World);
	Kx::SetView(world);
	CtrlKey(SDLK_F10);
	EXPECT_EQ(Kx::currentView, world) << "no navigation target, no object viewer";
	ASSERT_NE(Kx::player, nullptr);
	Body *target = Kx::game->GetSpace()->GetBodies()[0] == Kx::player ? Kx::game->GetSpace()->GetBodies()[1] : Kx::game->GetSpace()->GetBodies()[0];
	Kx::player->SetNavTarget(target);
	CtrlKey(SDLK_F10, false);
	EXPECT_EQ(Kx::currentView, world) << "F10 alone is no shortcut";
	CtrlKey(SDLK_F10);
	EXPECT_EQ(Kx::currentView, Kx::game->GetObjectViewerView());
	CtrlKey(SDLK_F10);
	EXPECT_EQ(Kx::currentView, world);

	const bool shown = Kx::showDebugInfo;
	CtrlKey(SDLK_i);
	EXPECT_EQ(Kx::showDebugInfo, !shown);
	CtrlKey(SDLK_i);
	EXPECT_EQ(Kx::showDebugInfo, shown);
}

TEST_F(GameSaving, SaveGameStatsAnswersWithTheEventForEverySave)
{
	StartGame(false);
	ASSERT_EQ(Run("require('PlayerState').SetMoney(1234567.89) return Game.SaveGame('stats') ~= nil"), "true");
	Json document = SaveGameManager::LoadGameToJson("stats");
	document["version"] = 91;
	WriteText(SavePath("old"), document.dump());
	ASSERT_EQ(Run(R"(
		stats = {}
		require('Event').Register('onSaveGameStats', function(t)
			local keys = {}
			for k in pairs(t) do keys[#keys + 1] = k end
			table.sort(keys)
			stats[t.filename] = t
			stats[t.filename].keys = table.concat(keys, ',')
		end)
		Game.SaveGameStats('stats') Game.SaveGameStats('old') Game.SaveGameStats('missing')
	)"),
		"");
	TestSupport::WaitUntil([&] { return Run("return stats.missing and stats.old and stats.stats and 1") == "1"; },
		[&] { app.GetAsyncJobQueue()->FinishJobs(); });
	const std::string full = "character,compatible,credits,duration,filename,flight_state,ship,shipHull,shipName,system,time";
	EXPECT_EQ(Run("return stats.stats.keys"), full);
	EXPECT_EQ(Run("return stats.stats.compatible, stats.stats.credits, stats.stats.ship, stats.stats.flight_state"),
		"true 1234567.875 kanara flying");
	EXPECT_EQ(Run("return stats.stats.time == Game.time"), "true");
	EXPECT_EQ(Run("return stats.old.keys, stats.old.compatible"), full + " false");
	EXPECT_EQ(Run("return stats.missing.keys, stats.missing.compatible"), "compatible,filename false");

	// A save without the summary names the player's frame and ship model from the bodies.
	Json bodies = Json::object();
	bodies["time"] = 5.0;
	bodies["version"] = 92;
	bodies["player"] = 2;
	bodies["space"]["bodies"] = Json::array({ Json { { "body", { { "label", "Home" } } } },
		Json { { "body", { { "index_for_frame", 1 } } }, { "model_body", { { "model_name", "kanara" } } } } });
	LuaGame::PushSaveGameStats(l, "legacy", bodies);
	lua_setglobal(l, "legacy");
	EXPECT_EQ(Run("return legacy.frame, legacy.ship, legacy.compatible, legacy.time"), "Home kanara true 5");
	bodies["player"] = 7;
	LuaGame::PushSaveGameStats(l, "legacy", bodies);
	lua_setglobal(l, "legacy");
	EXPECT_EQ(Run("return legacy.frame, legacy.compatible, legacy.time"), "nil false 5");
}

TEST_F(GameSaving, TheGameModuleWithAndWithoutAGame)
{
	// Before a game: attributes as for no game, functions that need one name themselves.
	EXPECT_EQ(Run("return Game.paused, Game.time, Game.player, Game.system, Game.CurrentView()"), "true nil nil nil nil");
	EXPECT_EQ(Run("Game.EndGame() return Game.CurrentSaveVersion()"), "92");
	struct Case {
		const char *chunk;
		const char *error;
	};
	const Case withoutGame[] = {
		{ "Game.GetDateTime()", "GetDateTime: Game is not started" },
		{ "Game.InHyperspace()", "InHyperspace: Game is not started" },
		{ "Game.SetTimeAcceleration('1x')", "SetTimeAcceleration: Game is not started" },
		{ "Game.GetTimeAcceleration()", "GetTimeAcceleration: Game is not started" },
		{ "Game.GetWorldCamType()", "GetWorldCamType: Game is not started" },
		{ "Game.GetHyperspaceTravelledPercentage()", "GetHyperspaceTravelledPercentage: Game is not started" },
		{ "Game.SwitchView()", "can't switch view when no game is running" },
		{ "Game.SetView('WorldView')", "can't set view when no game is running" },
		{ "Game.StartGame(require('SystemPath').New(-17, 23, 2, 0), 0, 'kanara')", "SystemPath is not a body path" },
	};
	for (const Case &c : withoutGame)
		EXPECT_EQ(Message(Run(c.chunk)), c.error) << c.chunk;
	EXPECT_EQ(Kx::game, nullptr);
	EXPECT_EQ(Run("return Game.GetPartsFromDateTime(0)"), "0 0 0 1 1 3200");
	EXPECT_EQ(Run("return Game.GetPartsFromDateTime(86400 * 31 + 3661.75)"), "1 1 1 1 2 3200");

	// Configuration: the unnamed section or a named one; what would not read back is refused.
	config->SetInt("Video", "Width", 1600);
	config->SetInt("", "Width", 7);
	EXPECT_EQ(Run("return Game.GetConfigInt('Video', 'Width'), Game.GetConfigInt('Width')"), "1600 7");
	EXPECT_EQ(Trusted("Game.SetConfigFloat('Video', 'Gamma', 1.5) Game.SetConfigBool('Flag', true) "
					  "Game.SetConfigString('Name', 'abc') "
					  "return table.concat({ Game.GetConfigFloat('Video', 'Gamma'), tostring(Game.GetConfigBool('Flag')), "
					  "Game.GetConfigString('Name') }, ' ')"),
		"1.5 true abc");
	const Case settings[] = {
		{ "Game.GetConfigInt()", "GetConfig takes at least a key argument" },
		{ "Game.SetConfigInt('Width')", "SetConfig takes at least a key and a value argument" },
		{ "Game.SetConfigString('a=b', 'x')", "SetConfigString: the setting would not read back from the configuration file" },
		{ "Game.SetConfigString('[a', 'x')", "SetConfigString: the setting would not read back from the configuration file" },
		{ "Game.SetConfigString('a', 'x\\ny=1')", "SetConfigString: the setting would not read back from the configuration file" },
		{ "Game.SetConfigInt('a\\nb', 1)", "SetConfigInt: the setting would not read back from the configuration file" },
		{ "Game.SetConfigFloat('a', 0/0)", "SetConfigFloat: the setting would not read back from the configuration file" },
		{ "Game.SetConfigInt('a', 0/0)", "SetConfigInt: argument #2 must be a whole number within 32 bits" },
		{ "Game.SetConfigInt('a', 2^31)", "SetConfigInt: argument #2 must be a whole number within 32 bits" },
		{ "Game.SetConfigInt('Video', 'a', -1/0)", "SetConfigInt: argument #3 must be a whole number within 32 bits" },
	};
	for (const Case &c : settings)
		EXPECT_EQ(Message(Trusted(c.chunk)), c.error) << c.chunk;
	EXPECT_EQ(config->String("", "a", "none"), "none");

	// With a game: its date, acceleration and cameras by name.
	StartGame(false);
	Kx::game->time = 0.0;
	EXPECT_EQ(Run("return Game.GetDateTime()"), "3200 1 1 0 0 0");
	EXPECT_EQ(Run("Game.SetTimeAcceleration('1000x', true) "
				  "return Game.GetRequestedTimeAcceleration(), Game.GetTimeAcceleration(), Game.paused"),
		"1000x paused true");
	EXPECT_TRUE(Kx::game->IsForced());
	const Case withGame[] = {
		{ "Game.SetTimeAcceleration('5x')", "Unknown time acceleration 5x" },
		{ "Game.SetWorldCamType('cockpit')", "Unknown world cam type cockpit" },
		{ "Game.SetView('MapView')", "Unknown view MapView" },
		{ "Game.StartGame(require('SystemPath').New(-17, 23, 2, 0, 1), 0, 'kanara')",
			"can't start a new game while a game is already running" },
		{ "Game.LoadGame('x')", "can't load a game while a game is already running" },
	};
	for (const Case &c : withGame)
		EXPECT_EQ(Message(Run(c.chunk)), c.error) << c.chunk;
	EXPECT_EQ(Run("Game.SetWorldCamType('flyby') return Game.GetWorldCamType()"), "flyby");
	// The save folder through the module: byte order, whole files only, removal.
	ASSERT_EQ(Run("Game.SaveGame('beta') Game.SaveGame('Alpha')"), "");
	EXPECT_EQ(Run("local names = {} for i, s in ipairs(Game.ListSaves()) do "
				  "  if s.name == 'Alpha' or s.name == 'beta' then names[#names + 1] = s.name .. ':' .. type(s.mtime.year) end "
				  "end return table.concat(names, ' ')"),
		"Alpha:number beta:number");
	EXPECT_EQ(Run("return Game.CanLoadGame('Alpha'), Game.DeleteSave('Alpha'), Game.CanLoadGame('Alpha'), "
				  "Game.DeleteSave('Alpha'), Game.DeleteSave('../savefiles')"),
		"true true false false false");
	EXPECT_EQ(Run("Game.SetView('SectorView') local v = Game.CurrentView() Game.SwitchView() "
				  "return v, Game.CurrentView(), Game.system.name, Game.sectorView ~= nil, Game.player ~= nil, "
				  "Game.systemView:GetDisplayMode()"),
		"SectorView WorldView " + Kx::game->GetSpace()->GetStarSystem()->GetName() + " true true Orrery");
}

// A new game's ship leaves the yard "UNLABELED_SHIP"; the game's scripts register it as the game
// starts ("AB-1234", painted on the hull through the skin), and a loaded game keeps its label.
TEST_F(GameSaving, ANewGamesShipIsRegisteredAndALoadedOneKeepsItsLabel)
{
	Kx::game = new Game(StartPath(true), 0.0, "kanara");
	Ship *ship = Kx::game->GetPlayerShip();
	ASSERT_NE(ship, nullptr);
	EXPECT_EQ(ship->GetLabel(), "UNLABELED_SHIP");
	LuaEvent::Queue(LuaEvent::GetEventQueue(), "onGameStart");
	LuaEvent::Emit();
	// The same start gives the game's system map its colours: no longer all black.
	auto *systemView = dynamic_cast<SystemView *>(Kx::game->GetViews()->Get(GameViews::Index::System));
	ASSERT_NE(systemView, nullptr);
	for (int slot : { SystemMapViewport::SYSTEMBODY, SystemMapViewport::SYSTEMBODY_ORBIT, SystemMapViewport::PLAYER_ORBIT }) {
		const Color &c = systemView->GetViewport()->colors[size_t(slot)];
		EXPECT_GT(c.r + c.g + c.b, 200) << slot;
	}
	const std::string label = ship->GetLabel();
	EXPECT_TRUE(std::regex_match(label, std::regex("[A-Z]{2}-[0-9]{4}"))) << label;
	EXPECT_EQ(ship->GetSkin().GetLabel(), label);

	// Saved and loaded: the label comes back and a second start leaves it.
	Json document = Json::object();
	Kx::game->ToJson(document);
	SaveGameManager::SaveGame("registered", [&document](Json &out) { out = document; });
	delete Kx::game;
	Kx::game = GameSave::Load("registered");
	ASSERT_NE(Kx::game, nullptr);
	LuaEvent::Queue(LuaEvent::GetEventQueue(), "onGameStart");
	LuaEvent::Emit();
	EXPECT_EQ(Kx::game->GetPlayerShip()->GetLabel(), label);

	// Every draw is a registration of that form.
	EXPECT_EQ(Run("local make = require('modules.ShipRegistration').MakeRegistration "
				  "local rand = require('Engine').rand "
				  "for i = 1, 200 do local s = make(rand) "
				  "if not s:match('^[A-Z][A-Z]%-%d%d%d%d$') then return s end end return 'ok'"),
		"ok");
}

// A module whose save function saves again (an autosave mod could do it by mistake) reset the
// writer's table numbering half-way through the outer save: the outer save replaced a good file
// with one that did not load. The inner save is refused before it touches a file, the outer one
// completes and loads; a save from a load function still works.
TEST_F(GameSaving, ASaveStartedWhileASaveIsWrittenIsRefusedAndTheOuterOneLoads)
{
	StartGame(false);
	// A script table the world saves before the modules: a cargo container in space.
	ASSERT_EQ(Run("local Cargo, Space = require('modules.Cargo'), require('Space') "
				  "return Space.SpawnCargoNear(Cargo.Item('ore'), Game.player, 1000, 2000) ~= nil"),
		"true");
	ASSERT_EQ(Run("savetest = { note = 'first' } return Game.SaveGame('outer')"), SavePath("outer"));
	const std::string good = ReadBytes(SavePath("outer"));
	ASSERT_EQ(Run(R"(
		inner, loads = nil, 0
		require('Serializer'):Register('autosaver',
			function()
				local ok, err = pcall(Game.SaveGame, 'inner')
				inner = ok and 'saved' or tostring(err)
				return { saved = true }
			end,
			function(data)
				loads = loads + 1
				fromLoad = Game.SaveGame('fromload')
			end)
		savetest = { note = 'second' }
	)"),
		"");
	EXPECT_EQ(Run("return Game.SaveGame('outer')"), SavePath("outer"));
	EXPECT_NE(Run("return inner").find("can't save 'inner' while another save is being written"), std::string::npos)
		<< Run("return inner");
	EXPECT_FALSE(fs::exists(SavePath("inner")));
	EXPECT_NE(ReadBytes(SavePath("outer")), good);
	for (const auto &entry : fs::directory_iterator(SaveGameManager::GetSaveFolder()))
		EXPECT_FALSE(FileSystem::IsTempFileName(entry.path().filename().string())) << entry.path();

	// The outer save loads, with the world's container and the modules' data; the module's load
	// function saves a game of its own, which loads too.
	delete Kx::game;
	Kx::game = nullptr;
	ASSERT_EQ(Run("savetest = nil fromLoad = nil"), "");
	ASSERT_EQ(Run("Game.LoadGame('outer') return savetest.note, loads, fromLoad"), "second 1 " + SavePath("fromload"));
	EXPECT_EQ(Run("local n = 0 for _, b in ipairs(require('Space').GetBodies()) do if b:GetLabel() == 'ore' then n = n + 1 end end "
				  "return n"),
		"1");
	delete Kx::game;
	Kx::game = nullptr;
	EXPECT_EQ(Run("Game.LoadGame('fromload') return loads"), "2");
	EXPECT_NE(Kx::game, nullptr);
}

// Untrusted scripts (mods, the console) deleted the player's saves, saved over them and switched
// other mods off through the settings. They save under new names and over their own saves, and
// keep settings in sections of their own; what they hold keeps those limits when trusted code
// calls it for them. The game's own scripts keep every power.
TEST_F(GameSaving, UntrustedScriptsKeepOffThePlayersSavesAndTheGamesSettings)
{
	StartGame(true);
	// A trusted library that calls what it is given, as the event queue calls handlers.
	dir.Write("data/libs/deputy.lua", "return function(f, ...) return f(...) end");
	const std::string start = ReadBytes(SavePath("start"));
	struct Case {
		const char *chunk;
		const char *error; // part of the message
	};
	const Case refused[] = {
		{ "return Game.DeleteSave('start')", "'start' is not a saved game this script made: a script deletes only its own saves" },
		{ "return Game.SaveGame('start')", "'start' is a saved game this script did not make: a script saves under a new name or over its own saves" },
		{ "return (require 'deputy')(Game.DeleteSave, 'start')", "'start' is not a saved game this script made: a script deletes only its own saves" },
		{ "local save = Game.SaveGame return (require 'deputy')(save, 'start')", "a script saves under a new name or over its own saves" },
		{ "Game.SetConfigString('ModLoader', 'othermod', 'disabled')", "SetConfigString: the section 'ModLoader' is the game's own: a script keeps its settings in a section of its own" },
		{ "Game.SetConfigInt('ScrWidth', 1)", "SetConfigInt: 'ScrWidth' is one of the game's options, which are the player's: a script keeps its settings in a section of its own" },
		{ "Game.SetConfigString('Input', 'BindPrimaryFire', 'Key1')", "the section 'Input' is the game's own" },
		{ "Game.SetConfigBool('Joystick.0300', 'Invert', true)", "the section 'Joystick.0300' is the game's own" },
		{ "(require 'deputy')(Game.SetConfigString, 'ModLoader', 'othermod', 'disabled')", "the section 'ModLoader' is the game's own" },
		{ "Engine.SettingsSetInt('ScrWidth', 1)", "Engine.SettingsSetInt: the game's options are the player's" },
		{ "Engine.SetMasterVolume(0)", "Engine.SetMasterVolume: the game's options are the player's" },
		{ "(require 'deputy')(Engine.SetFullscreen, true)", "Engine.SetFullscreen: the game's options are the player's" },
		{ "Input.SetMouseYInverted(true)", "Input.SetMouseYInverted: the player's bindings and devices are the player's settings" },
	};
	const std::string prelude = "local Game, Engine, Input = require 'Game', require 'Engine', require 'Input'; ";
	for (const Case &c : refused) {
		const std::string got = Mod(prelude + c.chunk);
		EXPECT_TRUE(got.rfind("error: ", 0) == 0 && got.find(c.error) != std::string::npos) << c.chunk << "\n  got: " << got;
	}
	// Nothing reached the disk, and the settings file written now has none of it.
	EXPECT_EQ(ReadBytes(SavePath("start")), start);
	EXPECT_EQ(Mod("local Engine = require 'Engine' Engine.SaveSettings() return 1"), "1");
	EXPECT_EQ(config->String("ModLoader", "othermod", "none"), "none");
	EXPECT_EQ(ReadBytes(dir / "config.ini").find("othermod"), std::string::npos);
	EXPECT_EQ(config->Int("", "ScrWidth", 0) == 1, false);

	// What a mod needs: saves of its own under new names, replaced and deleted; its own settings.
	EXPECT_EQ(Mod(prelude + "return Game.SaveGame('mod-auto')"), SavePath("mod-auto"));
	EXPECT_EQ(Mod(prelude + "return Game.SaveGame('mod-auto')"), SavePath("mod-auto"));
	EXPECT_EQ(Mod(prelude + "return Game.DeleteSave('mod-auto')"), "true");
	EXPECT_EQ(Mod(prelude + "return Game.DeleteSave('never-made')"), "false");
	EXPECT_EQ(Mod(prelude + "Game.SetConfigInt('autosaver', 'every', 5) Engine.SaveSettings() return Game.GetConfigInt('autosaver', 'every')"), "5");
	EXPECT_NE(ReadBytes(dir / "config.ini").find("[autosaver]\nevery=5"), std::string::npos);

	// A mod's save that the player then saved over is the player's.
	EXPECT_EQ(Mod(prelude + "return Game.SaveGame('shared')"), SavePath("shared"));
	EXPECT_EQ(Trusted("return Game.SaveGame('shared')"), SavePath("shared"));
	EXPECT_NE(Mod(prelude + "return Game.DeleteSave('shared')").find("is not a saved game this script made"), std::string::npos);
	EXPECT_TRUE(fs::exists(SavePath("shared")));

	// The game's own scripts: every save and setting.
	EXPECT_EQ(Trusted("Game.SetConfigString('ModLoader', 'othermod', 'disabled') return Game.GetConfigString('ModLoader', 'othermod')"),
		"disabled");
	EXPECT_EQ(Trusted("return Game.SaveGame('start')"), SavePath("start"));
	EXPECT_EQ(Trusted("return Game.DeleteSave('start')"), "true");
	EXPECT_EQ(Trusted("return Game.DeleteSave('shared')"), "true");
}

// Game.ListSaves lists every regular file of the folder, whatever its name or form: a plain JSON
// save (drellic's readable copy) and a plain CBOR one load as well as the game's own. The main
// menu's Load page leaves out only drellic's copy beside the save it was made from, and reads the
// folder when it opens: it has no attribute to watch for saves made since. The folder is left
// empty, as other tests find it, even when the test fails half-way.
TEST_F(GameSaving, ListSavesListsEveryFileAndTheLoadPageLeavesOutReadableCopies)
{
	struct Emptied {
		static void Empty()
		{
			for (const auto &entry : fs::directory_iterator(SaveGameManager::GetSaveFolder()))
				fs::remove_all(entry.path());
		}
		~Emptied() { Empty(); }
	} emptied;
	StartGame(true);
	Emptied::Empty();
	ASSERT_EQ(Trusted("return Game.SaveGame('_quicksave')"), SavePath("_quicksave"));
	const Json document = SaveGameManager::LoadGameToJson("_quicksave");
	ASSERT_TRUE(document.is_object());
	WriteText(SavePath("_quicksave.json"), document.dump(1));
	WriteText(SavePath("plain.json"), document.dump());
	std::vector<uint8_t> cbor;
	Json::to_cbor(document, cbor);
	WriteText(SavePath("cbor"), std::string(cbor.begin(), cbor.end()));
	WriteText(SavePath(".kxtmp-1-0"), "x");
	fs::create_directories(SavePath("folder"));
	for (const char *name : { "_quicksave.json", "plain.json", "cbor" })
		EXPECT_TRUE(SaveGameManager::LoadGameToJson(name).is_object()) << name;
	EXPECT_EQ(Run("local n = {} for _, s in ipairs(Game.ListSaves()) do n[#n + 1] = s.name end return table.concat(n, ' ')"),
		".kxtmp-1-0 _quicksave _quicksave.json cbor plain.json");
	EXPECT_EQ(Run("return Game.savesVersion"), "nil");

	const std::string pageNames = "local n = {} for _, s in ipairs(require('kxgui.views.mainmenu').Saves()) do n[#n + 1] = s.name end "
								  "table.sort(n) return table.concat(n, ' ')";
	EXPECT_EQ(Run(pageNames), ".kxtmp-1-0 _quicksave cbor plain.json");
	WriteText(SavePath("later"), "x");
	EXPECT_EQ(Run(pageNames), ".kxtmp-1-0 _quicksave cbor plain.json") << "read once, not at every frame";
	EXPECT_EQ(Run("require('kxgui.views.mainmenu').Forget() " + pageNames), ".kxtmp-1-0 _quicksave cbor later plain.json");
	// Without the save it was made from, a readable copy is a save like any other.
	ASSERT_EQ(Trusted("return Game.DeleteSave('_quicksave')"), "true");
	EXPECT_EQ(Run("require('kxgui.views.mainmenu').Forget() " + pageNames), ".kxtmp-1-0 _quicksave.json cbor later plain.json");
}
