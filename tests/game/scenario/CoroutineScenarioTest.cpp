// Console lines that call the game's bindings inside a coroutine (the sandbox gives every script
// the coroutine library). Each such call used to work on the main thread's stack while it was
// handed the coroutine's: a list built there crashed the game at once, an object read there was
// left on the main stack (Game.system gave the Game table, a method took the player for another
// ship), an attribute's check ended the game, forty reads corrupted the heap, and an input
// callback connected there broke the next collection. Now a binding refuses inside a coroutine,
// before it does anything, with the catchable error "<name>: not callable from a coroutine", and
// what works there (timers, value types, generators) works as at top level.

#include "ScenarioPlay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using Scenario::Play;

namespace {

	const std::string kRefusal = ": not callable from a coroutine";

	bool EndsWith(const std::string &text, const std::string &tail)
	{
		return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
	}

	// A call run in a coroutine resumed by the console line: what coroutine.resume gave and the
	// coroutine's status afterwards.
	std::string Resumed(Play &play, const std::string &body)
	{
		return play.Lua("local co = coroutine.create(function() " + body +
			" end) local ok, e = coroutine.resume(co) return tostring(ok) .. '|' .. tostring(e) .. '|' .. coroutine.status(co)");
	}

	struct Refused {
		const char *body;
		const char *name;
	};
	// The lines' calls, each kind of entry once: module functions that build a list or
	// push an object, module attributes, a method, an attribute of an object, an input action's
	// callback.
	const Refused kRefused[] = {
		{ "return Space.GetBodies()", "Space.GetBodies" },
		{ "return Input.GetBindingPages()", "Input.GetBindingPages" },
		{ "return Game.system", "Game.system" },
		{ "return Game.player", "Game.player" },
		{ "return Space.GetBody(1)", "Space.GetBody" },
		{ "return Ship.Create('kestrel')", "Ship.Create" },
		{ "return p:GetLabel()", "Body.GetLabel" },
		{ "return s:SetLabel('HIJACKED')", "Ship.SetLabel" },
		{ "return sys.name", "StarSystem.name" },
		{ "return a:OnPressed(function() end)", "LuaInputAction.OnPressed" },
	};

} // namespace

TEST(ScenarioChild, DISABLED_BindingsInACoroutine)
{
	Play play("BindingsInACoroutine");
	auto playerLabel = std::make_shared<std::string>();
	play.NewGameFromMenu();
	play.Do("the objects the lines hold", [&] {
		*playerLabel = play.Lua("p = Game.player sys = Game.system a = Input.GetActionBinding('BindGameMenu') "
								"s = Space.SpawnShipNear('kestrel', Game.player, 30, 40) s:SetLabel('OTHER') return p:GetLabel()");
		play.Check(!playerLabel->empty() && playerLabel->rfind("error", 0) != 0, "the player has a label: " + *playerLabel);
		play.Check(play.Lua("return s:GetLabel()") == "OTHER", "the other ship is labelled");
	});

	play.Do("the issue's lines, as typed", [&] {
		const std::string bodies = play.Lua("coroutine.wrap(function() return Space.GetBodies() end)()");
		play.Check(EndsWith(bodies, "Space.GetBodies" + kRefusal), "a list built in a coroutine is refused: " + bodies);
		const std::string pages = play.Lua("coroutine.wrap(function() return Input.GetBindingPages() end)()");
		play.Check(EndsWith(pages, "Input.GetBindingPages" + kRefusal), "the binding pages too: " + pages);
		const std::string system = play.Lua("print(coroutine.wrap(function() return Game.system end)() == Game)");
		play.Check(EndsWith(system, "Game.system" + kRefusal), "Game.system is refused, not the Game table: " + system);
		const std::string label = play.Lua("co = coroutine.create(function() return p:GetLabel() end) return coroutine.resume(co)");
		play.Check(label == "false", "p:GetLabel in a coroutine: resume gives false (the message second): " + label);
		play.Check(play.Lua("return coroutine.status(co)") == "dead", "and the coroutine is dead, not stuck as normal");
		const std::string hijack = play.Lua("coroutine.wrap(function() local _ = Game.player s:SetLabel('HIJACKED') end)()");
		play.Check(EndsWith(hijack, "Game.player" + kRefusal), "the hijack stops at its first binding: " + hijack);
		const std::string name = play.Lua("sys = Game.system return coroutine.wrap(function() return sys.name end)()");
		play.Check(EndsWith(name, "StarSystem.name" + kRefusal), "an attribute read is a catchable error, not the game's end: " + name);
		const std::string loop = play.Lua("co = coroutine.create(function() for i = 1, 40 do local _ = Game.player end end) return coroutine.resume(co)");
		play.Check(loop == "false", "the forty reads stop at the first: " + loop);
		const std::string callback = play.Lua("a = Input.GetActionBinding('BindGameMenu') coroutine.wrap(function() local _ = "
											  "Input.GetActionBinding('BindGameMenu') a:OnPressed(function() end) end)()");
		play.Check(EndsWith(callback, "Input.GetActionBinding" + kRefusal), "the input lookup is refused: " + callback);
		play.Check(play.Lua("collectgarbage() collectgarbage() return 'collected'") == "collected", "the next collection runs");
	});

	play.Do("each kind of entry refuses in a coroutine with its own name", [&] {
		for (const Refused &c : kRefused) {
			const std::string got = Resumed(play, c.body);
			play.Check(got == "false|" + std::string(c.name) + kRefusal + "|dead", std::string(c.body) + ": " + got);
		}
		// A pcall in the coroutine returns, however often, and the coroutine goes on.
		const std::string many = play.Lua("local co = coroutine.create(function() local n = 0 for i = 1, 40 do "
										  "if not pcall(function() local _ = Game.player end) then n = n + 1 end end return n end) "
										  "local ok, n = coroutine.resume(co) return n");
		play.Check(many == "40", "forty refusals, each caught: " + many);
	});

	play.Frames(30);
	play.Do("nothing changed hands", [&] {
		play.Check(play.Lua("return p:GetLabel()") == *playerLabel, "the player's label is unchanged: " + play.Lua("return p:GetLabel()"));
		play.Check(play.Lua("return s:GetLabel()") == "OTHER", "the other ship's too: " + play.Lua("return s:GetLabel()"));
		play.Check(play.Lua("return Game.system == sys and sys.name ~= nil and Game.player == p") == "true",
			"the world reads as before at top level");
		play.Check(play.Lua("a:OnPressed(function() end) collectgarbage() collectgarbage() return 'connected'") == "connected",
			"a callback connected at top level survives the collection");
	});

	// What uses its own thread alone works in a coroutine as at top level.
	play.Do("a timer set in a coroutine", [&] {
		const std::string set = play.Lua("coTimer = nil local at = Game.time + 0.5 coroutine.wrap(function() Timer:CallAt(at, "
										 "function() coTimer = 'fired' end) end)() return 'set'");
		play.Check(set == "set", "Timer:CallAt works in a coroutine: " + set);
		const std::string values = "local r = Rand.New(7) return tostring(Vector3(1, 2, 3):cross(Vector3(0, 1, 0))) .. ' ' .. r:Integer(1, 100)";
		const std::string top = play.Lua(values);
		const std::string inside = play.Lua("return coroutine.wrap(function() " + values + " end)()");
		play.Check(!top.empty() && top.rfind("error", 0) != 0 && inside == top, "value types: " + top + " / " + inside);
	});
	play.Step("the timer fires", [&] { return play.Lua("return coTimer") == "fired"; });
	play.Do("the game runs on", [&] { play.Check(play.Lua("return Game.player ~= nil") == "true", "the game still runs"); });
	play.Run();
}

TEST(Scenario, BindingsInACoroutine)
{
	Scenario::RunScenario("BindingsInACoroutine");
}
