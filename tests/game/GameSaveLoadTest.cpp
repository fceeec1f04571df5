// Saved games of the running game loaded back: a game docked at a station and one in orbit saved
// by script and by the quick-save key, the document's top level as drellic shows it, the
// documents that do not load and what they report, and a new game's ship registration.
#include "GameSavingFixture.h"

using namespace GameSaveTest;

namespace {

	[[maybe_unused]] const bool kFresh = TestSupport::RunInFreshUserFolder();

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
		// Scripts register tables only as persistent: a system path in a table's place was kept as
		// one, and written by the next save.
		{ "a persistent entry that is a system path",
			[](Json &d) {
				d["lua_persistent_json"].push_back(
					{ { "persistId", "crafted.path" }, { "ref", 4000000 }, { "cpp_class", "SystemPath" }, { "inner", { -17, 23, 2, 0 } } });
			},
			"saved script data: the persistent entry 'crafted.path' is not a table", Lang::GAME_LOAD_CORRUPT },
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
	// Nothing of the refused files was kept as a persistent table.
	lua_getfield(l, LUA_REGISTRYINDEX, "KxSerializerPersistent");
	lua_getfield(l, -1, "crafted.path");
	EXPECT_TRUE(lua_isnil(l, -1)) << luaL_typename(l, -1);
	lua_pop(l, 2);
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
