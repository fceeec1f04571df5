// The game's shortcuts and its "Game" module around saves: the saved games' statistics for save
// lists, the module with and without a game, and the list of saves.
#include "GameSavingFixture.h"

#include <cstdint>
#include <vector>

using namespace GameSaveTest;

namespace {

	// Only the initialiser's side effect matters: it runs during static initialisation, before the
	// tests, and nothing reads the value, hence maybe_unused.
	[[maybe_unused]] const bool kFresh = TestSupport::RunInFreshUserFolder();

} // namespace

// Each press is checked against the global current view, so the order counts: the first Ctrl+F10
// must come before SetNavTarget to show that the shortcut does nothing without a target. With one,
// the same key opens the object viewer and then leads back to the world view.
TEST_F(GameSaving, CtrlF10ShowsTheNavigationTargetAndReturnsCtrlIShowsDebugInfo)
{
	StartGame(false);
	View *world = Kx::game->GetViews()->Get(GameViews::Index::World);
	Kx::SetView(world);
	CtrlKey(SDLK_F10);
	EXPECT_EQ(Kx::currentView, world) << "no navigation target, no object viewer";
	ASSERT_NE(Kx::player, nullptr);
	// Takes whichever of the first two bodies is not the player, so the space must hold at least
	// two bodies here.
	Body *target = Kx::game->GetSpace()->GetBodies()[0] == Kx::player ? Kx::game->GetSpace()->GetBodies()[1] : Kx::game->GetSpace()->GetBodies()[0];
	Kx::player->SetNavTarget(target);
	// The false argument sends the key without Ctrl.
	CtrlKey(SDLK_F10, false);
	EXPECT_EQ(Kx::currentView, world) << "F10 alone is no shortcut";
	CtrlKey(SDLK_F10);
	EXPECT_EQ(Kx::currentView, Kx::game->GetObjectViewerView());
	CtrlKey(SDLK_F10);
	EXPECT_EQ(Kx::currentView, world);

	// The flag is a global, so the test compares with the value it found, not with a fixed one,
	// and the second press puts it back.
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
	// One below the current version, 92. The summary inside the document stays whole, so "old"
	// should still give every field and differ only in being incompatible.
	document["version"] = 91;
	WriteText(SavePath("old"), document.dump());
	// The handler files each answer under its filename and joins the sorted keys, because pairs()
	// has no fixed order. The list is built before the keys field is added, so it does not name
	// itself.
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
	// The answers come from jobs, in no order the test relies on, so it keeps finishing jobs until
	// all three tables exist. Checking earlier would index nil.
	TestSupport::WaitUntil([&] { return Run("return stats.missing and stats.old and stats.stats and 1") == "1"; },
		[&] { app.GetAsyncJobQueue()->FinishJobs(); });
	const std::string full = "character,compatible,credits,duration,filename,flight_state,ship,shipHull,shipName,system,time";
	EXPECT_EQ(Run("return stats.stats.keys"), full);
	// The credits come back as 1234567.875, not 1234567.89: that is the nearest single-precision
	// value, as floats of this size lie 0.125 apart.
	EXPECT_EQ(Run("return stats.stats.compatible, stats.stats.credits, stats.stats.ship, stats.stats.flight_state"),
		"true 1234567.875 kanara flying");
	// Compares with the live clock, so no time step may run between the save and this line.
	EXPECT_EQ(Run("return stats.stats.time == Game.time"), "true");
	EXPECT_EQ(Run("return stats.old.keys, stats.old.compatible"), full + " false");
	// A save that cannot be read still gets its event, with just the name and compatible set to
	// false, so a list waiting for the answer is not left hanging.
	EXPECT_EQ(Run("return stats.missing.keys, stats.missing.compatible"), "compatible,filename false");

	// A save without the summary names the player's frame and ship model from the bodies.
	Json bodies = Json::object();
	bodies["time"] = 5.0;
	bodies["version"] = 92;
	// Body indices count from 1: player 2 is the second entry, whose index_for_frame 1 leads to
	// the first, labelled "Home". The ship's name comes from the second entry's model_name.
	bodies["player"] = 2;
	bodies["space"]["bodies"] = Json::array({ Json { { "body", { { "label", "Home" } } } },
		Json { { "body", { { "index_for_frame", 1 } } }, { "model_body", { { "model_name", "kanara" } } } } });
	// Called directly, with no file or job. It leaves its table on the Lua stack, and
	// lua_setglobal pops it.
	LuaGame::PushSaveGameStats(l, "legacy", bodies);
	lua_setglobal(l, "legacy");
	EXPECT_EQ(Run("return legacy.frame, legacy.ship, legacy.compatible, legacy.time"), "Home kanara true 5");
	// Only two bodies exist, so index 7 is out of range: the frame is nil and the save counts as
	// incompatible, but the time is still read.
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
	// The last path has a system index but no body index, so StartGame refuses it for its form;
	// the check of Kx::game after the loop shows that no half-started game remains.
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
	// The parts run from second to year, the reverse of GetDateTime's order below. Time 0 is
	// midnight on 1 January 3200.
	EXPECT_EQ(Run("return Game.GetPartsFromDateTime(0)"), "0 0 0 1 1 3200");
	// 31 days pass the whole of January and give 1 February; 3661.75 seconds are 1 hour, 1 minute
	// and 1.75 seconds, whose fraction is dropped.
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
	// An equals sign or a leading bracket in a key, or a line break in a key or value, would
	// change how the line is parsed. The doubled backslash leaves the escape for Lua to turn into
	// a line break. 2^31 is one more than the largest 32-bit signed integer, and the argument
	// number in the message moves from 2 to 3 when a section is given.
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
	// Several refused calls used the key "a", so the default coming back shows that none of them
	// stored a value.
	EXPECT_EQ(config->String("", "a", "none"), "none");

	// With a game: its date, acceleration and cameras by name.
	StartGame(false);
	// Sets the clock to its origin, so the expected date does not depend on the starting time.
	Kx::game->time = 0.0;
	EXPECT_EQ(Run("return Game.GetDateTime()"), "3200 1 1 0 0 0");
	// The request is recorded at once, but the acceleration in force is still paused, as no time
	// step has run since. The second argument, true, is what IsForced reports below.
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
	// "beta" was saved first, yet "Alpha" is listed first: capital A (65) sorts before small b
	// (98). The filter skips other saves that may be in the folder.
	EXPECT_EQ(Run("local names = {} for i, s in ipairs(Game.ListSaves()) do "
				  "  if s.name == 'Alpha' or s.name == 'beta' then names[#names + 1] = s.name .. ':' .. type(s.mtime.year) end "
				  "end return table.concat(names, ' ')"),
		"Alpha:number beta:number");
	// The calls take effect in the order listed: the save loads, is deleted, no longer loads, and
	// a second delete reports false instead of raising an error. A name that leads out of the
	// folder is refused the same way.
	EXPECT_EQ(Run("return Game.CanLoadGame('Alpha'), Game.DeleteSave('Alpha'), Game.CanLoadGame('Alpha'), "
				  "Game.DeleteSave('Alpha'), Game.DeleteSave('../savefiles')"),
		"true true false false false");
	// The first view is kept in a local before SwitchView, which goes from the sector view back to
	// the world view.
	EXPECT_EQ(Run("Game.SetView('SectorView') local v = Game.CurrentView() Game.SwitchView() "
				  "return v, Game.CurrentView(), Game.system.name, Game.sectorView ~= nil, Game.player ~= nil, "
				  "Game.systemView:GetDisplayMode()"),
		"SectorView WorldView " + Kx::game->GetSpace()->GetStarSystem()->GetName() + " true true Orrery");
}

// Game.ListSaves lists every regular file of the folder, whatever its name or form: a plain JSON
// save (drellic's readable copy) and a plain CBOR one load as well as the game's own. The main
// menu's Load page leaves out only drellic's copy beside the save it was made from, and reads the
// folder when it opens: it has no attribute to watch for saves made since. The folder is left
// empty, as other tests find it, even when the test fails half-way.
TEST_F(GameSaving, ListSavesListsEveryFileAndTheLoadPageLeavesOutReadableCopies)
{
	// A failed ASSERT returns from the test body, so the clean-up sits in a destructor, which runs
	// on that path too.
	struct Emptied {
		static void Empty()
		{
			for (const auto &entry : fs::directory_iterator(SaveGameManager::GetSaveFolder()))
				fs::remove_all(entry.path());
		}
		~Emptied() { Empty(); }
	} emptied;
	StartGame(true);
	// Comes after StartGame, so whatever the folder held by then cannot appear in the exact lists
	// below.
	Emptied::Empty();
	ASSERT_EQ(Trusted("return Game.SaveGame('_quicksave')"), SavePath("_quicksave"));
	const Json document = SaveGameManager::LoadGameToJson("_quicksave");
	ASSERT_TRUE(document.is_object());
	// The readable copy is the save's own name with ".json" added. "plain.json" has no "plain"
	// beside it, so the Load page keeps it.
	WriteText(SavePath("_quicksave.json"), document.dump(1));
	WriteText(SavePath("plain.json"), document.dump());
	std::vector<uint8_t> cbor;
	Json::to_cbor(document, cbor);
	WriteText(SavePath("cbor"), std::string(cbor.begin(), cbor.end()));
	// A name the game refuses for its own saves, with content that is no save: it is listed all
	// the same. The directory made next is not, as it is no regular file.
	WriteText(SavePath(".kxtmp-1-0"), "x");
	fs::create_directories(SavePath("folder"));
	for (const char *name : { "_quicksave.json", "plain.json", "cbor" })
		EXPECT_TRUE(SaveGameManager::LoadGameToJson(name).is_object()) << name;
	// Byte order again: "." (46), "_" (95), then small letters, and a name comes before a longer
	// one that starts with it.
	EXPECT_EQ(Run("local n = {} for _, s in ipairs(Game.ListSaves()) do n[#n + 1] = s.name end return table.concat(n, ' ')"),
		".kxtmp-1-0 _quicksave _quicksave.json cbor plain.json");
	EXPECT_EQ(Run("return Game.savesVersion"), "nil");

	// The chunk sorts the names itself, so these checks cover which saves the page shows and not
	// their order.
	const std::string pageNames = "local n = {} for _, s in ipairs(require('kxgui.views.mainmenu').Saves()) do n[#n + 1] = s.name end "
								  "table.sort(n) return table.concat(n, ' ')";
	EXPECT_EQ(Run(pageNames), ".kxtmp-1-0 _quicksave cbor plain.json");
	WriteText(SavePath("later"), "x");
	EXPECT_EQ(Run(pageNames), ".kxtmp-1-0 _quicksave cbor plain.json") << "read once, not at every frame";
	// Forget drops the list the page has kept, so the next Saves() reads the folder again and
	// finds "later".
	EXPECT_EQ(Run("require('kxgui.views.mainmenu').Forget() " + pageNames), ".kxtmp-1-0 _quicksave cbor later plain.json");
	// Without the save it was made from, a readable copy is a save like any other.
	ASSERT_EQ(Trusted("return Game.DeleteSave('_quicksave')"), "true");
	EXPECT_EQ(Run("require('kxgui.views.mainmenu').Forget() " + pageNames), ".kxtmp-1-0 _quicksave.json cbor later plain.json");
}
