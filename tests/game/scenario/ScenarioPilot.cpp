/*
 * Reads the pilot's side of the game by running short Lua snippets through Play::Lua, which hands
 * back text, and sends key events through SDL's queue. The readers run at once, so they belong
 * inside a step, while TuneTraffic queues its own.
 */
#include "ScenarioPilot.h"

#include "game/Kx.h"
#include "graphics/Renderer.h"

#include <SDL.h>

std::string Scenario::Hud(Play &play, const std::string &what)
{
	// Without readings `and` stops at r, so a call such as h.PlaceText(r) is not made with nil.
	return play.Lua("local h = require('kxgui.views.hud') local r = h.Readings() return r and " + what);
}

std::string Scenario::Place(Play &play)
{
	return Hud(play, "h.PlaceText(r)");
}

std::string Scenario::Accel(Play &play)
{
	return play.Lua("Game.GetTimeAcceleration()");
}

std::string Scenario::Menu(Play &play)
{
	return play.Lua("(require('kxgui.views.pilot').menu or {}).id");
}

std::string Scenario::MenuEntries(Play &play)
{
	// With no menu open the loop runs over an empty table and the joined text is empty.
	return play.Lua("local t = {} for _, e in ipairs((require('kxgui.views.pilot').menu or { entries = {} }).entries) "
					"do t[#t + 1] = e.label end return table.concat(t, '; ')");
}

std::string Scenario::TrafficShips(Play &play)
{
	return play.Lua("local t = {} for _, r in ipairs(require('modules.Traffic').Ships()) do t[#t + 1] = "
					"r.ship:GetLabel() .. ' ' .. r.role .. ' ' .. r.phase .. ' ' .. r.ship:GetFlightState() end "
					"return table.concat(t, '; ')");
}

void Scenario::TuneTraffic(Play &play, const std::string &what, const std::string &settings)
{
	play.Do(what, [&play, settings] {
		// The trailing 'ok' is reached only if the settings ran through; an error comes back as
		// other text and fails the check.
		play.Check(play.Lua("local T = require('modules.Traffic') " + settings + " return 'ok'") == "ok",
			"the traffic's settings are the module's");
	});
}

void Scenario::PushKey(SDL_Scancode code, bool down)
{
	SDL_Event e {};
	e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
	// The renderer must exist by now, since the event carries its window's id.
	e.key.windowID = SDL_GetWindowID(Kx::renderer->GetSDLWindow());
	e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
	e.key.keysym.scancode = code;
	e.key.keysym.sym = SDL_GetKeyFromScancode(code);
	SDL_PushEvent(&e);
}
