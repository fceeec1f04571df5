// The object system's door, as a script at the console reaches it in a new game: an engine object
// whose finaliser has run (by the collector, before a script finaliser that holds it), the
// metatables behind the engine's userdata, a script finaliser whose "__gc" was put in after its
// metatable was set, and finalisers left for the state's close when the game quits. Each must give
// a Lua error or an answer, never a crash, and the quit ends with status 0.

#include "ScenarioPlay.h"

#include "game/Kx.h"
#include "lua/LuaManager.h"
#include "support/MetatableSurvey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Scenario::Play;

namespace {

	// Left for the quit: each prints what a binding answered while the state closed.
	constexpr const char *kLeftForTheQuit = R"lua(
local function report(name, f)
	return setmetatable({}, { __gc = function()
		local ok, err = pcall(f)
		print(name .. ': ' .. tostring(ok) .. ' ' .. tostring(err))
	end })
end
KEEP1 = report('QUIT1', function() local a = Input.GetActionBinding('BindGameMenu') return a end)
ACTION = Input.GetActionBinding('BindGameMenu')
KEEP2 = report('QUIT2', function() ACTION:OnPressed(print) end)
KANARA = SystemPath.New(-17, 23, 2, 0, 2)
KEEP3 = report('QUIT3', function() Game.StartGame(KANARA, 0, 'kanara') end)
KEEP4 = report('QUIT4', function() return Engine.GetModel('kestrel') end)
)lua";

} // namespace

TEST(ScenarioChild, DISABLED_ObjectLifetime)
{
	Play play("ObjectLifetime");
	play.NewGameFromMenu();
	play.Frames(2);

	play.Do("every metatable that finalises the engine's userdata is hidden", [&] {
		const TestSupport::MetatableSurvey survey = TestSupport::SurveyMetatables(Lua::manager->GetLuaState());
		std::string visible;
		for (const std::string &name : survey.visible)
			visible += " " + name;
		play.Check(survey.finalising.size() > 20, "the classes and the library's userdata were found: " + std::to_string(survey.finalising.size()));
		play.Check(visible.empty(), "no script can read them:" + visible);
		// Every userdata the state holds, with a property map's iterator and a saved interface
		// stack among them.
		play.Check(play.Lua("Game.player:setprop('zy', 1) Game.player.zy = { a = 1 } local f, st = pairs(Game.player.zy) "
							"HELD = { st, require('KxGui').GetImguiStack() } return #HELD") == "2",
			"an iterator's state and a saved interface stack are held");
		size_t walked = 0;
		const std::vector<std::string> open = TestSupport::UserdataWithVisibleMetatables(Lua::manager->GetLuaState(), walked);
		std::string openText;
		for (const std::string &name : open)
			openText += " " + name;
		// How many objects the state holds by now moves with what the game made in its first frames
		// (traffic, queued events): 9,700 to over 10,000 have been seen. Thousands show the walk went
		// through the whole state, not stopped at its first tables.
		play.Check(walked > 5000, "the state's objects were walked: " + std::to_string(walked));
		play.Check(open.empty(), "no userdata has a metatable scripts can read:" + openText);
		play.Check(play.Lua("P = Game.player P:setprop('zz', 1) P.zz = { a = 1 } local f, st = pairs(P.zz) local out = {} "
							"for _, v in ipairs({ P, Ship.Create('kestrel'), Rand.New(7), P.zz, st }) do out[#out + 1] = tostring(getmetatable(v)) end "
							"return table.concat(out, ' ')") == "false false false false false",
			"getmetatable answers false for the player, an own ship, a Rand, a property map and its iterator");
	});

	// Collected in one cycle: the object first (made after the table's finaliser was set), then
	// the table, whose finaliser keeps it.
	play.Do("objects whose finaliser ran before a script's that holds them", [&] {
		// A use of the object: a field read, then a method; an error's text without its position.
		play.Check(play.Lua("function PROBE(s) local ok, r = pcall(function() return s.a ~= nil or s:isa('Rand') or s:isa('Ship') end) "
							"return ok and tostring(r) or (tostring(r):gsub('^.-:%d+: ', '')) end") == "",
			"the probe is defined");
		for (const char *make : { "Ship.Create('kestrel')", "Rand.New(7)", "(function() P.zz = { a = 1 } return P.zz end)()" }) {
			play.Check(play.Lua(std::string("return PROBE(") + make + ")") == "true", std::string(make) + ": a live one answers");
			const std::string got = play.Lua(std::string("SEEN = nil KEPT = nil function mk() local t = setmetatable({}, { __gc = function(self) "
														 "SEEN = PROBE(self.s) KEPT = self.s end }) t.s = ") +
				make + " end mk() collectgarbage() collectgarbage() return tostring(SEEN) .. ' / ' .. PROBE(KEPT)");
			play.Check(got == "Object is no longer valid / Object is no longer valid", std::string(make) + ": as a deleted object: " + got);
		}
		play.Check(play.Lua("return tostring(Ship.Create('kestrel'):exists())") == "true", "a live ship exists");
		play.Check(play.Lua("function mk() local t = setmetatable({}, { __gc = function(self) KEPT = self.s end }) t.s = Ship.Create('kestrel') end "
							"mk() collectgarbage() collectgarbage() return tostring(KEPT:exists())") == "false",
			"a ship kept after its finaliser does not exist");
		play.Check(play.Lua("KEPT = nil collectgarbage() collectgarbage() return Game.player:exists()") == "true", "collected again");
	});

	play.Do("no userdata passes for an engine object", [&] {
		const std::string got = play.Lua("local mk for k in pairs(getmetatable(Game.player)) do if type(k) == 'userdata' then mk = k end end");
		play.Check(got.rfind("error: ", 0) == 0, "the class metatable cannot be walked: " + got);
		play.Check(play.Lua("m = Engine.GetModel('kestrel') getmetatable(m).__gc = nil").rfind("error: ", 0) == 0,
			"nor its finaliser cleared");
	});

	play.Do("a finaliser put in after its metatable was set", [&] {
		play.Check(play.Lua("RAN = nil local mt = { __gc = true } setmetatable({}, mt) "
							"mt.__gc = function() local _, main = coroutine.running() RAN = main error('late finaliser') end "
							"coroutine.wrap(function() collectgarbage() collectgarbage() end)() return tostring(#Space.GetBodies() > 0) .. ' ' .. tostring(RAN)") ==
				"true true",
			"its error stays out of the coroutine that collected it");
	});

	play.Do("finalisers left for the quit", [&] { play.Check(play.Lua(kLeftForTheQuit) == "", "the tables are kept"); });
	play.Frames(2);
	play.Run();
}

TEST(ObjectLifetime, TheDoorHoldsAndTheQuitEndsWell)
{
	const Scenario::ScenarioRun run = Scenario::RunScenario("ObjectLifetime");
	// RunScenario checked the exit status (0) and that every step passed. The finalisers left
	// for the quit ran while the state closed, and every binding they reached refused.
	for (const char *line : { "QUIT1: false Input.GetActionBinding: not callable while the game closes",
			 "QUIT2: false LuaInputAction.OnPressed: not callable while the game closes",
			 "QUIT3: false Game.StartGame: not callable while the game closes",
			 "QUIT4: false Engine.GetModel: not callable while the game closes" })
		EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n"
															<< run.output;
}
