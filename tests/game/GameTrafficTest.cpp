// The traffic of the game's scripts (data/modules/Traffic.lua) across saves, in the running game:
// a trader saved in its arrival cloud keeps its orders, the records of a crafted save are kept only
// for ships the traffic may move, and a trader that leaves through hyperspace goes, or is given up
// after a few jumps that do not take it away.
#include "GameSavingFixture.h"

using namespace GameSaveTest;

namespace {

	[[maybe_unused]] const bool kFresh = TestSupport::RunInFreshUserFolder();

	// The scripts' module data of a game's document: tables written once, in "lua_tables", and
	// referred to by their "ref" elsewhere.
	Json &Modules(Json &document)
	{
		return document["lua_modules_json"];
	}

	// The pickled table a value is or refers to, or null.
	Json *TableOf(Json &modules, Json *value)
	{
		if (!value || !value->is_object() || !value->contains("ref"))
			return nullptr;
		if (value->contains("table"))
			return value;
		if (modules.contains("lua_tables"))
			for (Json &table : modules["lua_tables"])
				if (table.value("ref", Json()) == (*value)["ref"] && table.contains("table"))
					return &table;
		return nullptr;
	}

	// The value under the key in a pickled table (its "table" array of key, value pairs), or null.
	Json *Entry(Json *table, const Json &key)
	{
		if (!table || !table->contains("table") || !(*table)["table"].is_array())
			return nullptr;
		Json &pairs = (*table)["table"];
		for (size_t i = 0; i + 1 < pairs.size(); i += 2)
			if (pairs[i] == key)
				return &pairs[i + 1];
		return nullptr;
	}

	// The traffic's saved ships, and the first of them, in a game's document (null: none).
	Json *SavedShips(Json &document)
	{
		Json &modules = Modules(document);
		return TableOf(modules, Entry(TableOf(modules, Entry(TableOf(modules, &modules), "Traffic")), "ships"));
	}
	Json *FirstRecord(Json &document)
	{
		return TableOf(Modules(document), Entry(SavedShips(document), 1));
	}

	// A body's reference as the scripts' data holds it.
	Json BodyRef(const char *luaClass, const Body *body)
	{
		return Json { { "cpp_class", luaClass }, { "inner", Kx::game->GetSpace()->GetIndexForBody(body) } };
	}

	const Body *FirstBodyOf(PhysicsObjectType type)
	{
		for (const Body *b : Kx::game->GetSpace()->GetBodies())
			if (b->IsType(type))
				return b;
		return nullptr;
	}

	const char *const kShips = "local t = {} for _, r in ipairs(require('modules.Traffic').Ships()) do "
							   "t[#t + 1] = r.ship:GetLabel() .. ' ' .. r.role .. ' ' .. r.phase .. ' ' .. r.ship:GetFlightState() end "
							   "return table.concat(t, '; ')";

} // namespace

class GameTraffic : public GameSaving {
protected:
	// A game docked at a station whose traffic has just brought a trader: it is still in its
	// arrival cloud (out two game seconds later). Its label in label.
	void StartWithATrader()
	{
		StartGame(true);
		ASSERT_EQ(Run("require('modules.Traffic').firstArrival = { 0, 0 }"), "");
		LuaEvent::Queue(LuaEvent::GetEventQueue(), "onGameStart");
		LuaEvent::Emit();
		ASSERT_EQ(Run("require('modules.Traffic').Tick()"), "");
		label = Run("local s = require('modules.Traffic').Ships()[1] return s and s.ship:GetLabel()");
		ASSERT_EQ(Ships(), label + " trader arriving HYPERSPACE");
	}

	// The traffic's ships: "label role phase flight state" each, separated by "; ".
	std::string Ships() { return Run(kShips); }

	// Steps the game by 1/60 s, its events delivered, until the chunk answers true (false when it
	// did not within the game seconds).
	bool StepUntil(const std::string &condition, double seconds)
	{
		for (int i = 0; i < int(seconds * 60.0); ++i) {
			if (Run("return " + condition) == "true")
				return true;
			Kx::game->TimeStep(1.0f / 60.0f);
			LuaEvent::Emit();
		}
		return Run("return " + condition) == "true";
	}

	// The trader out of its cloud, on its way to the station: the ship the records name.
	void TraderOutOfItsCloud()
	{
		ASSERT_TRUE(StepUntil("require('modules.Traffic').Ships()[1].ship:GetFlightState() == 'FLYING'", 5.0)) << Ships();
		ASSERT_EQ(Ships(), label + " trader arriving FLYING");
		ASSERT_EQ(Run("return require('modules.Traffic').Ships()[1].ship:GetCurrentAICommand()"), "CMD_DOCK");
	}

	// The game's document as a save made now writes it.
	Json Saved()
	{
		EXPECT_EQ(Run("return Game.SaveGame('traffic')"), SavePath("traffic"));
		return SaveGameManager::LoadGameToJson("traffic");
	}

	// Ends the game and loads the document; Game.LoadGame's error, or "".
	std::string Load(const Json &document)
	{
		delete Kx::game;
		SaveGameManager::SaveGame("loaded", [&document](Json &out) { out = document; });
		return Run("Game.LoadGame('loaded')");
	}

	std::string label;
};

// A ship still in its arrival cloud is not in the world that is saved: the traffic's record of it
// came back without it, and the ship, out of its cloud, idled for good. Saved by its cloud, it
// comes back the traffic's and makes for its station once out.
TEST_F(GameTraffic, ATraderSavedInItsArrivalCloudKeepsItsOrders)
{
	ASSERT_NO_FATAL_FAILURE(StartWithATrader());
	Json document = Saved();
	const Json *cloud = Entry(FirstRecord(document), "cloud");
	ASSERT_NE(cloud, nullptr) << "the record names the cloud";
	EXPECT_EQ(Entry(FirstRecord(document), "ship"), nullptr) << "and not the ship in it";
	EXPECT_EQ((*cloud)["cpp_class"], "HyperspaceCloud");

	ASSERT_EQ(Load(document), "");
	EXPECT_EQ(Ships(), label + " trader arriving HYPERSPACE");
	EXPECT_EQ(Run("local s = require('modules.Traffic').Ships()[1].ship "
				  "for _, c in ipairs(require('Space').GetBodies('HyperspaceCloud')) do if c:GetShip() == s then return c:IsArrival() end end"),
		"true")
		<< "the ship is the one its arrival cloud carries";
	ASSERT_NO_FATAL_FAILURE(TraderOutOfItsCloud());
	// Saved again out of its cloud, the record names the ship.
	document = Saved();
	EXPECT_EQ(Entry(FirstRecord(document), "cloud"), nullptr);
	EXPECT_NE(Entry(FirstRecord(document), "ship"), nullptr);
}

// A saved game is outside input. A record that names no ship the traffic may move (a planet, the
// station, the player's own ship, a ship named twice, a cloud that is none) is left out with a log
// line: kept, a planet ended the game at the next save, and the player's ship was flown away.
TEST_F(GameTraffic, ACraftedSavesRecordsAreKeptOnlyForShipsTheTrafficMayMove)
{
	ASSERT_NO_FATAL_FAILURE(StartWithATrader());
	ASSERT_NO_FATAL_FAILURE(TraderOutOfItsCloud());
	const Json good = Saved();
	Ship *player = Kx::game->GetPlayerShip();
	ASSERT_EQ(player->GetFlightState(), ShipFlightState::DOCKED);
	const Body *planet = FirstBodyOf(PhysicsObjectType::PLANET);
	ASSERT_NE(planet, nullptr);
	const Json playerRef = BodyRef("Ship", player);
	const Json planetRef = BodyRef("Planet", planet);
	const Json stationRef = BodyRef("SpaceStation", player->GetDockedWith());

	struct Case {
		const char *what;
		std::function<void(Json &record, Json &ships)> change;
		int kept; // ships of the traffic after the load
		const char *logged; // the log line's reason ("" for none)
	};
	const Case cases[] = {
		{ "as saved", [](Json &, Json &) {}, 1, "" },
		{ "a planet", [&](Json &r, Json &) { *Entry(&r, "ship") = planetRef; }, 0, "not a ship the traffic may move" },
		{ "the station", [&](Json &r, Json &) { *Entry(&r, "ship") = stationRef; }, 0, "not a ship the traffic may move" },
		{ "the player's ship, docked",
			[&](Json &r, Json &) {
				*Entry(&r, "ship") = playerRef;
				*Entry(&r, "phase") = "docked";
			},
			0, "not a ship the traffic may move" },
		{ "a number", [&](Json &r, Json &) { *Entry(&r, "ship") = 7.0; }, 0, "not a ship the traffic may move" },
		{ "the ship twice",
			[](Json &r, Json &ships) {
				ships["table"].push_back(2.0);
				ships["table"].push_back(Json { { "ref", r["ref"] } });
			},
			1, "a ship named twice" },
		{ "the station as the ship's cloud",
			[&](Json &r, Json &) {
				*Entry(&r, "ship") = nullptr;
				r["table"].push_back("cloud");
				r["table"].push_back(stationRef);
			},
			0, "no arrival cloud that carries a ship" },
		{ "the planet as its station", [&](Json &r, Json &) { *Entry(&r, "station") = planetRef; }, 0, "a station that is none" },
		{ "a trader raiding", [](Json &r, Json &) { *Entry(&r, "phase") = "raiding"; }, 0, "not a record of the traffic" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Json document = good;
		Json *record = FirstRecord(document);
		ASSERT_NE(record, nullptr);
		ASSERT_NE(Entry(record, "ship"), nullptr);
		ASSERT_NE(SavedShips(document), nullptr);
		c.change(*record, *SavedShips(document));
		TestSupport::LogCapture log;
		ASSERT_EQ(Load(document), "");
		const std::string ships = Ships();
		ASSERT_EQ(ships, c.kept ? label + " trader arriving FLYING" : "");
		EXPECT_EQ(log.Count("Traffic: saved ship"), *c.logged ? 1 : 0);
		if (*c.logged) {
			EXPECT_EQ(log.Count(std::string("is left out: ") + c.logged), 1) << ::testing::PrintToString(log.lines);
		}
		// The traffic's looks and the next save go on; the player's ship stays docked.
		EXPECT_EQ(Run("require('modules.Traffic').Tick()"), "");
		EXPECT_EQ(Run("return Game.SaveGame('after')"), SavePath("after"));
		EXPECT_EQ(Kx::game->GetPlayerShip()->GetFlightState(), ShipFlightState::DOCKED);
	}
}

// A trader that leaves jumps away through hyperspace and is no longer the traffic's. One whose jump
// does not take it away (aborted each time, or with no system in range) was tried again at every
// look, for ever, and kept one of the traffic's places: after a few tries it is given up and stays
// where it is.
TEST_F(GameTraffic, ALeavingTraderJumpsAwayOrIsGivenUpAfterAFewTries)
{
	struct Case {
		const char *what;
		const char *setup; // before the leaving trader's first look
		const char *afterLook; // after each look
		bool leaves;
	};
	const Case cases[] = {
		{ "a drive that takes it", "", "", true },
		{ "a jump aborted each time", "", "require('modules.Traffic').Ships()[1].ship:AbortHyperjump()", false },
		{ "no system in range", "require('modules.Traffic').departureRange = 0", "", false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_NO_FATAL_FAILURE(StartWithATrader());
		ASSERT_NO_FATAL_FAILURE(TraderOutOfItsCloud());
		// The trader saved on its way out (as when its station refused it three times).
		Json document = Saved();
		ASSERT_NE(FirstRecord(document), nullptr);
		*Entry(FirstRecord(document), "phase") = "leaving";
		ASSERT_EQ(Load(document), "");
		ASSERT_EQ(Ships(), label + " trader leaving FLYING");
		ASSERT_EQ(Run("trader = require('modules.Traffic').Ships()[1].ship " + std::string(c.setup)), "");
		TestSupport::LogCapture log;
		if (c.leaves) {
			ASSERT_EQ(Run("require('modules.Traffic').Tick()"), "");
			EXPECT_EQ(Run("return trader:GetHyperspaceCountdown() > 0"), "true");
			ASSERT_TRUE(StepUntil("trader:GetFlightState() == 'HYPERSPACE'", 10.0));
			EXPECT_EQ(Run("for _, c in ipairs(require('Space').GetBodies('HyperspaceCloud')) do "
						  "if c:GetShip() == trader then return c:IsArrival() end end"),
				"false")
				<< "a departure cloud carries the trader";
			EXPECT_EQ(Run("require('modules.Traffic').Tick()"), "");
			EXPECT_EQ(Ships(), "");
		} else {
			const int tries = std::stoi(Run("return require('modules.Traffic').jumpTries or 3"));
			for (int look = 0; look < tries; ++look) {
				ASSERT_EQ(Run("require('modules.Traffic').Tick() " + std::string(c.afterLook)), "");
				EXPECT_EQ(Ships(), label + " trader leaving FLYING") << "tried " << look + 1;
			}
			EXPECT_EQ(log.Count("could not leave"), 0);
			ASSERT_EQ(Run("require('modules.Traffic').Tick()"), "");
			EXPECT_EQ(Ships(), "");
			EXPECT_EQ(log.Count(label + " could not leave and is left where it is"), 1);
			// The ship stays in the world, where it was.
			EXPECT_EQ(Run("return trader:exists(), trader:GetFlightState()"), "true FLYING");
			EXPECT_EQ(Run("for _, s in ipairs(require('Space').GetBodies('Ship')) do if s == trader then return true end end"), "true");
			// Saved and loaded, it is not the traffic's again.
			ASSERT_EQ(Load(Saved()), "");
			EXPECT_EQ(Ships(), "");
		}
		// The game ends as the game loop ends it: the scripts hear of it.
		LuaEvent::Queue(LuaEvent::GetEventQueue(), "onGameEnd");
		LuaEvent::Emit();
		delete Kx::game;
	}
}
