// A fired missile arms two seconds of game time after launch, from a game timer; timers are not
// saved. A missile saved in that delay, with the game ended and loaded again, arms at its saved
// arm time all the same (not armed in the frame before it, armed in the frame after it, read in
// game time), and one saved after it armed is loaded armed. A save holds each missile's arm time
// and nothing of its timer, and leaves out a missile destroyed in its delay.

#include "ScenarioPlay.h"

#include "game/GameLoop.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "game/SaveGameManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

using Scenario::Play;

namespace {

	const std::string kMissileModules =
		"local Game, Space, Missiles = require 'Game', require 'Space', require 'Missiles' ";
	// The one missile of the world, in a chunk.
	const std::string kTheMissile = kMissileModules + "local ms = Space.GetBodies('Missile') local m = ms[1] ";

	// What the world says of its missile: "<count> <game time> <armed>".
	struct MissileState {
		int count = -1;
		double time = -1.0;
		bool armed = false;
		std::string text;
	};

	MissileState ReadTheMissile(Play &play)
	{
		MissileState s;
		s.text = play.Lua(kTheMissile + "return string.format('%d %.17g %s', #ms, Game.time, tostring(m ~= nil and m.isArmed))");
		char armed[8] = {};
		if (std::sscanf(s.text.c_str(), "%d %lf %7s", &s.count, &s.time, armed) != 3)
			s.count = -1;
		s.armed = std::string(armed) == "true";
		return s;
	}

	// The launcher's arm time for the missile, with all its digits ("nil" once it has armed).
	std::string LauncherArmTime(Play &play)
	{
		return play.Lua(kTheMissile + "local at = Missiles.ArmTime(m) return at and string.format('%.17g', at) or 'nil'");
	}

	std::string ArmingDigits(double v)
	{
		char text[32];
		std::snprintf(text, sizeof text, "%.17g", v);
		return text;
	}

	// What a save holds for the missiles in their arm delay (the module "Missiles"' data): an entry
	// per missile, its fields "<key>=<value>," (a number with all its digits, an engine object as
	// its class), each entry ended by ';'. Read from the writer's flat form: each table once in
	// "lua_tables", found by its "ref", its entries a list of keys and values.
	std::string SavedArmTimes(const std::string &save)
	{
		const nlohmann::json document = SaveGameManager::LoadGameToJson(save);
		const nlohmann::json &modules = document["lua_modules_json"];
		std::map<nlohmann::json, const nlohmann::json *> tables;
		for (const nlohmann::json &table : modules["lua_tables"])
			tables[table["ref"]] = &table["table"];
		const auto deref = [&tables](const nlohmann::json *value) -> const nlohmann::json * {
			if (!value || !value->is_object() || !value->contains("ref") || !tables.count((*value)["ref"]))
				return nullptr;
			return tables[(*value)["ref"]];
		};
		const auto field = [](const nlohmann::json *table, const std::string &key) -> const nlohmann::json * {
			for (size_t i = 0; table && i + 1 < table->size(); i += 2)
				if ((*table)[i] == key)
					return &(*table)[i + 1];
			return nullptr;
		};
		const nlohmann::json *missiles = deref(field(deref(&modules), "Missiles"));
		if (!missiles)
			return "no data";
		std::string out;
		for (size_t i = 0; i + 1 < missiles->size(); i += 2) {
			const nlohmann::json *entry = deref(&(*missiles)[i + 1]);
			if (!entry)
				return out + "an entry that is no table";
			for (size_t k = 0; k + 1 < entry->size(); k += 2) {
				const nlohmann::json &key = (*entry)[k], &value = (*entry)[k + 1];
				std::string text = value.dump();
				if (value.is_number()) {
					char number[32];
					std::snprintf(number, sizeof number, "%.17g", value.get<double>());
					text = number;
				} else if (value.is_object() && value.contains("cpp_class")) {
					text = value["cpp_class"].dump();
				}
				out += (key.is_string() ? key.get<std::string>() : key.dump()) + "=" + text + ",";
			}
			out += ";";
		}
		return out;
	}

	void EndAndLoadMissileGame(Play &play, const std::string &what, const std::string &save)
	{
		play.Do("end the game " + what, [&play] { play.Lua("Game.EndGame()"); });
		play.Step("the main menu " + what, [] { return !Kx::game && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); });
		play.Do("load the game " + what, [&play, save] {
			const std::string loaded = play.Lua("Game.LoadGame('" + save + "')");
			play.Check(loaded.rfind("error", 0) != 0, "loaded: " + loaded);
		});
		play.Step("the loaded game runs " + what,
			[] { return Kx::game && Kx::player && dynamic_cast<GameLoop *>(Kx::app->GetActiveLifecycle()); });
	}

} // namespace

TEST(ScenarioChild, DISABLED_MissileSavedInItsArmDelayArmsAfterTheLoad)
{
	Play play("MissileSavedInItsArmDelayArmsAfterTheLoad");
	auto armAt = std::make_shared<double>(0.0);
	auto savedAt = std::make_shared<double>(0.0);
	auto lastUnarmed = std::make_shared<double>(-1.0);
	auto firstArmed = std::make_shared<double>(-1.0);
	play.NewGameFromMenu();
	// A missile destroyed in its delay (its launcher gone) before the save: the save leaves it out.
	play.Do("fire a missile and destroy its launcher", [&play] {
		const std::string fired = play.Lua(kMissileModules +
			"local c = Space.SpawnShipNear('kestrel', Game.player, 100, 120) "
			"local d = Space.SpawnShipNear('kestrel', Game.player, 400, 500) "
			"Missiles.Load(c, 1) local fired = Missiles.Fire(c, 'any', d) c:Explode() return fired");
		play.Check(fired == "true", "the first missile is fired: " + fired);
	});
	play.Step("the first missile is destroyed in its delay",
		[&play] { return play.Lua(kMissileModules + "return #Space.GetBodies('Missile')") == "0"; });
	play.Do("fire a missile and save in its arm delay", [&play, armAt, savedAt] {
		const std::string fired = play.Lua(kMissileModules +
			"local a = Space.SpawnShipNear('kestrel', Game.player, 50, 60) "
			"local b = Space.SpawnShipNear('kestrel', Game.player, 400, 500) "
			"Missiles.Load(a, 2) local fired = Missiles.Fire(a, 'any', b) "
			"return string.format('%s %.17g', tostring(fired), Game.time + Missiles.armDelay)");
		play.Check(fired.rfind("true ", 0) == 0 && std::sscanf(fired.c_str(), "true %lf", armAt.get()) == 1,
			"the missile is fired: " + fired);
		const MissileState s = ReadTheMissile(play);
		play.Check(s.count == 1 && !s.armed, "one missile, not armed at the save: " + s.text);
		*savedAt = s.time;
		play.Check(*armAt > s.time, "the save comes inside the arm delay: " + s.text);
		play.Check(LauncherArmTime(play) == ArmingDigits(*armAt), "the launcher keeps its arm time: " + LauncherArmTime(play));
		const std::string saved = play.Lua("Game.SaveGame('missile-in-delay')");
		play.Check(!saved.empty() && saved.rfind("error", 0) != 0, "saved: " + saved);
		// The missile and the time it arms at; nothing of its timer.
		const std::string data = SavedArmTimes("missile-in-delay");
		play.Check(data == "at=" + ArmingDigits(*armAt) + ",missile=\"Missile\",;", "the save holds the arm time, and no timer: " + data);
	});
	EndAndLoadMissileGame(play, "saved in the delay", "missile-in-delay");
	play.Do("the loaded missile waits for its arm time", [&play, armAt, savedAt] {
		const MissileState s = ReadTheMissile(play);
		play.Check(s.count == 1 && !s.armed && s.time == *savedAt, "the missile as saved, unarmed at the saved time: " + s.text);
		play.Check(LauncherArmTime(play) == ArmingDigits(*armAt), "its arm time came with the save: " + LauncherArmTime(play));
		// A loaded game starts paused.
		play.Lua("Game.SetTimeAcceleration('1x')");
	});
	// Each frame in game time: unarmed before the arm time, armed from it on.
	play.Step(
		"the missile arms at its arm time",
		[&play, armAt, lastUnarmed, firstArmed] {
			const MissileState s = ReadTheMissile(play);
			if (s.count != 1) {
				play.Check(false, "the missile flies on: " + s.text);
				return true;
			}
			if (s.time < *armAt) {
				play.Check(!s.armed, "not armed before its arm time: " + s.text);
				*lastUnarmed = s.time;
				return false;
			}
			play.Check(s.armed, "armed at its arm time: " + s.text);
			*firstArmed = s.time;
			return true;
		},
		{}, 1200);
	play.Do("seen on both sides of the arm time", [&play, armAt, savedAt, lastUnarmed, firstArmed] {
		char times[160];
		std::snprintf(times, sizeof times, "saved %.6f, last unarmed %.6f, arm time %.6f, first armed %.6f", *savedAt,
			*lastUnarmed, *armAt, *firstArmed);
		std::printf("missile arming, game seconds: %s\n", times);
		play.Check(*lastUnarmed > *savedAt && *armAt - *lastUnarmed < 0.1 && *firstArmed - *armAt < 0.1,
			std::string("the frames just before and just after the arm time were read: ") + times);
		play.Check(LauncherArmTime(play) == "nil", "an armed missile has no arm time left: " + LauncherArmTime(play));
		const std::string saved = play.Lua("Game.SaveGame('missile-armed')");
		play.Check(!saved.empty() && saved.rfind("error", 0) != 0, "saved armed: " + saved);
		play.Check(SavedArmTimes("missile-armed").empty(), "an armed missile has no arm time saved: " + SavedArmTimes("missile-armed"));
	});
	EndAndLoadMissileGame(play, "saved armed", "missile-armed");
	play.Do("the missile saved armed is armed", [&play] {
		const MissileState s = ReadTheMissile(play);
		play.Check(s.count == 1 && s.armed, "the missile is loaded armed: " + s.text);
		play.Check(LauncherArmTime(play) == "nil", "and has no arm time: " + LauncherArmTime(play));
	});
	play.Run();
}

TEST(MissileArming, SavedInItsDelayArmsAfterTheLoad)
{
	Scenario::RunScenario("MissileSavedInItsArmDelayArmsAfterTheLoad");
}
