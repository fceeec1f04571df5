// Saves of the running game that are refused: what the player is told, and that nothing is
// written; a save started while a save is written; what untrusted scripts may save.
#include "GameSavingFixture.h"

using namespace GameSaveTest;

namespace {

	[[maybe_unused]] const bool kFresh = TestSupport::RunInFreshUserFolder();

} // namespace

TEST_F(GameSaving, SavesThatAreRefusedSayWhyAndWriteNothing)
{
	SaveGameManager::DeleteSave("_quicksave");
	StartGame(true);
	Body *player = Kx::game->GetPlayer();
	player->SetDead(true);
	CtrlKey(SDLK_F9);
	EXPECT_EQ(Run("return comms[#comms]"), Lang::CANT_SAVE_DEAD_PLAYER);
	EXPECT_EQ(Message(Run("Game.SaveGame('refused-dead')")), Lang::CANT_SAVE_DEAD_PLAYER);
	player->SetDead(false);
	EXPECT_FALSE(SaveGameManager::CanLoadGame("_quicksave"));
	EXPECT_FALSE(SaveGameManager::CanLoadGame("refused-dead"));
	// F9 alone is no shortcut.
	CtrlKey(SDLK_F9, false);
	EXPECT_FALSE(SaveGameManager::CanLoadGame("_quicksave"));
	EXPECT_EQ(Message(Run("Game.SaveGame('a/b')")), Lang::GAME_SAVE_INVALID_NAME);
	EXPECT_EQ(Message(Run("Game.SaveGame('../b')")), Lang::GAME_SAVE_INVALID_NAME);
	// A NUL would cut the name short on its way to the system: "refused-keep\0other" is not
	// "refused-keep". The names are this test's own: a script saves over no save it did not make,
	// and the program's other tests save into the same folder.
	ASSERT_EQ(Run("return Game.SaveGame('refused-keep')"), SavePath("refused-keep"));
	const std::string kept = ReadBytes(SavePath("refused-keep"));
	EXPECT_EQ(Message(Run("Game.SaveGame('refused-keep\\0other')")), Lang::GAME_SAVE_INVALID_NAME);
	EXPECT_EQ(Run("return Game.DeleteSave('refused-keep\\0other'), Game.CanLoadGame('refused-keep\\0other')"), "false false");
	EXPECT_EQ(Message(Run("Game.SaveGame('.kxtmp-999999999-0')")), Lang::GAME_SAVE_INVALID_NAME);
	EXPECT_FALSE(SaveGameManager::CanLoadGame(".kxtmp-999999999-0"));
	EXPECT_EQ(ReadBytes(SavePath("refused-keep")), kept);

	// A game in hyperspace.
	Json document = Json::object();
	Kx::game->ToJson(document);
	delete Kx::game;
	document["state"] = 1;
	WriteText(SavePath("refused-jump"), document.dump());
	ASSERT_EQ(Run("Game.LoadGame('refused-jump') return Game.InHyperspace()"), "true");
	const size_t lines = size_t(std::stoi(Run("return #comms")));
	CtrlKey(SDLK_F9);
	EXPECT_EQ(Run("return #comms, comms[#comms]"), std::to_string(lines + 1) + " " + Lang::CANT_SAVE_IN_HYPERSPACE);
	EXPECT_EQ(Message(Run("Game.SaveGame('refused-jump2')")), Lang::CANT_SAVE_IN_HYPERSPACE);
	EXPECT_FALSE(SaveGameManager::CanLoadGame("refused-jump2"));
	EXPECT_FALSE(SaveGameManager::CanLoadGame("_quicksave"));
	// Without a game the game's shortcuts do nothing.
	delete Kx::game;
	CtrlKey(SDLK_F9);
	CtrlKey(SDLK_F8);
	CtrlKey(SDLK_F10);
	EXPECT_EQ(Run("return #comms"), std::to_string(lines + 1));
	EXPECT_EQ(Message(Run("Game.SaveGame('refused-none')")), "can't save when no game is running");
}

// A module whose save function saves again (an autosave mod could do it by mistake) reset the
// writer's table numbering half-way through the outer save: the outer save replaced a good file
// with one that did not load. The inner save is refused before it touches a file, the outer one
// completes and loads. A save from a load function is refused too: it would run the writer's set-up
// and tear-down in the middle of the load's reading and write a half-made game.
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
				local ok, err = pcall(Game.SaveGame, 'fromload')
				fromLoad = ok and 'saved' or tostring(err)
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
	// function's save is refused, and the load goes on whole.
	delete Kx::game;
	Kx::game = nullptr;
	ASSERT_EQ(Run("savetest = nil fromLoad = nil"), "");
	ASSERT_EQ(Run("Game.LoadGame('outer') return savetest.note, loads"), "second 1");
	EXPECT_NE(Run("return fromLoad").find("SaveGame: can't save 'fromload' while a game is being started or loaded"),
		std::string::npos)
		<< Run("return fromLoad");
	EXPECT_FALSE(fs::exists(SavePath("fromload")));
	EXPECT_EQ(Run("local n = 0 for _, b in ipairs(require('Space').GetBodies()) do if b:GetLabel() == 'ore' then n = n + 1 end end "
				  "return n"),
		"1");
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

// A save function that made a body (a mod spawning cargo as the game saves) replaced a good save
// with one its loader refused ("an engine object of an unknown class"): the body was missing from
// the saved world. No body is made while the game is saved (the call is an error, which ends the
// program like any error of a save function unless the script catches it), and a body the saved
// world does not hold fails the save, leaving the good saves as they were.
TEST_F(GameSaving, ASaveWithABodyMissingFromTheSavedWorldFailsAndTheOldSaveStays)
{
	SaveGameManager::DeleteSave("salvaged");
	StartGame(false);
	ASSERT_EQ(Run(R"(
		local Space, Ship, Cargo = require 'Space', require 'Ship', require 'modules.Cargo'
		local makers = {
			cargo = function() return Space.SpawnCargoNear(Cargo.Item('ore'), Game.player, 1000, 2000) end,
			ship = function() return Space.SpawnShipNear('kestrel', Game.player, 10, 20) end,
			jettison = function() return Game.player:SpawnCargo(Cargo.Item('ore')) end,
			['free ship'] = function() return Ship.Create('kestrel') end,
		}
		making, refusal = nil, nil
		require('Serializer'):Register('salvage', function()
			if not makers[making] then return {} end
			local ok, body = pcall(makers[making])
			refusal = not ok and body or nil
			return { body = ok and body or nil }
		end, function() end)
	)"),
		"");
	ASSERT_EQ(Run("return Game.SaveGame('salvaged')"), SavePath("salvaged"));
	CtrlKey(SDLK_F9);
	const std::string quick = ReadBytes(SavePath("_quicksave"));
	ASSERT_FALSE(quick.empty());
	const size_t bodies = Kx::game->GetSpace()->GetNumBodies();
	const struct Case {
		const char *making;
		const char *refusal; // the error the script is given; null when the body is made
	} cases[] = {
		{ "cargo", "Space.SpawnCargoNear: no body can be made while the game is being saved" },
		{ "ship", "Space.SpawnShipNear: no body can be made while the game is being saved" },
		{ "jettison", "Ship:SpawnCargo(): no body can be made while the game is being saved" },
		{ "free ship", nullptr },
	};
	for (const Case &c : cases) {
		ASSERT_EQ(Run(std::string("making, refusal = '") + c.making + "', nil"), "");
		const std::string good = ReadBytes(SavePath("salvaged"));
		TestSupport::LogCapture log;
		const std::string saved = Run("return Game.SaveGame('salvaged')");
		EXPECT_EQ(Kx::game->GetSpace()->GetNumBodies(), bodies) << c.making;
		if (c.refusal) {
			EXPECT_NE(Run("return refusal").find(c.refusal), std::string::npos) << c.making << ": " << Run("return refusal");
			EXPECT_EQ(saved, SavePath("salvaged")) << c.making;
			continue;
		}
		// The free ship is held by the data but not by the saved world.
		EXPECT_EQ(Message(saved), Lang::GAME_SAVE_CANNOT_WRITE) << c.making;
		CtrlKey(SDLK_F9);
		EXPECT_EQ(Run("return comms[#comms]"), Lang::GAME_SAVE_CANNOT_WRITE) << c.making;
		EXPECT_EQ(log.Count("is not in the saved world"), 2) << c.making;
		EXPECT_EQ(ReadBytes(SavePath("salvaged")), good) << c.making;
		EXPECT_EQ(ReadBytes(SavePath("_quicksave")), quick) << c.making;
	}
	// Every save that was written loads; bodies are made again once the save is done.
	delete Kx::game;
	Kx::game = nullptr;
	ASSERT_EQ(Run("making = nil Game.LoadGame('salvaged') return Game.player ~= nil"), "true");
	EXPECT_EQ(Run("return require('Space').SpawnCargoNear(require('modules.Cargo').Item('ore'), Game.player, 1000, 2000) ~= nil"),
		"true");
}
