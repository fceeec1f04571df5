// The README's first flight, line by line, with the shipped keys and HUD alone: undocking,
// the gear, the time acceleration asked for and granted, the target menu, the object viewer, the
// autopilot docking, the system and sector maps, a refused hyperjump that says why, and a jump to
// the system picked in the sector map. The README's own lines are played: this test knows how to
// act out each numbered step, but the keys it must press and the texts it must see (on the HUD or
// in the comms log, in the README's order) come from the README, and a step it does not play
// fails. The README's key table is checked against the running game's key handling.

#include "ReadmeSteps.h"
#include "ScenarioFrames.h"
#include "ScenarioPlay.h"

#include "game/Game.h"
#include "game/GameViews.h"
#include "game/GameLoop.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "input/InputManager.h"
#include "ship/Player.h"
#include "views/SectorView.h"
#include "views/View.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include <cstring>
#include <memory>
#include <set>
#include <sstream>

using Scenario::Image;
using Scenario::Play;
using Scenario::ReadingsDrawn;

namespace {
	std::string Hud(Play &play, const std::string &what)
	{
		return play.Lua("local h = require('kxgui.views.hud') local r = h.Readings() return r and " + what);
	}
	std::string Place(Play &play) { return Hud(play, "h.PlaceText(r)"); }
	std::string Gear(Play &play) { return Hud(play, "h.GearText(r)"); }
	std::string Target(Play &play) { return play.Lua("Game.player:GetNavTarget() and Game.player:GetNavTarget():GetLabel()"); }
	std::string Menu(Play &play) { return play.Lua("(require('kxgui.views.pilot').menu or {}).id"); }

	// The HUD window's height: more lines, a taller window.
	float HudHeight()
	{
		ImGuiWindow *w = ImGui::FindWindowByName("##hud");
		return w ? w->Size.y : 0.0f;
	}

	SectorView *Map()
	{
		return Kx::game ? dynamic_cast<SectorView *>(Kx::game->GetViews()->FindByName("SectorView")) : nullptr;
	}

	bool LabelOf(const std::string &name, vector2f &at)
	{
		if (!Map())
			return false;
		for (const auto &label : Map()->GetMap()->GetLabelParams().labels)
			if (const auto *star = dynamic_cast<const SectorMap::StarLabel *>(label.get()))
				if (star->name == name) {
					at = star->position;
					return true;
				}
		return false;
	}

	std::string ViewName()
	{
		return Kx::currentView ? Kx::currentView->GetName() : "";
	}

	// The system map's orbit lines in their green and its labels in pale gold, colours the sky
	// behind has not.
	int OrbitPixels(const Image &image)
	{
		return image.Count(0, 0, image.width, image.height, [](const uint8_t *p) { return p[1] > p[0] + 60 && p[1] > p[2] + 60 && p[1] > 100; });
	}
	int LabelPixels(const Image &image)
	{
		return image.Count(0, 0, image.width, image.height, [](const uint8_t *p) { return p[0] > 200 && p[1] > 160 && p[2] < 150 && p[0] > p[2] + 80; });
	}
	bool SystemMapDrawn(const Image &image) { return OrbitPixels(image) > 200 && LabelPixels(image) > 40; }

	// The lines a pilot reads: the HUD's, then the comms log's shown at the bottom left.
	std::vector<std::string> Shown(Play &play)
	{
		const std::string text = play.Lua(
			"local h = require('kxgui.views.hud') local r = h.Readings() local out = {} "
			"if r then for _, t in ipairs(h.Lines(r)) do out[#out + 1] = t end end "
			"for _, c in ipairs(require('modules.CommsLog').Last(h.commsLines)) do out[#out + 1] = c.message end "
			"return table.concat(out, '\\n')");
		std::vector<std::string> lines;
		std::stringstream in(text);
		for (std::string line; std::getline(in, line);)
			lines.push_back(line);
		return lines;
	}

	bool Showing(Play &play, const std::string &quote)
	{
		for (const std::string &line : Shown(play))
			if (Readme::Shows(line, quote))
				return true;
		return false;
	}

	// A key as the README writes it ("Ctrl+F10", "PageUp", "`"): its scancode and modifiers;
	// false for a name the keyboard does not have.
	bool ParseKey(const std::string &written, SDL_Scancode &code, Uint16 &mods)
	{
		std::string rest = written;
		mods = KMOD_NONE;
		const std::pair<const char *, Uint16> modifiers[] = { { "Ctrl+", KMOD_LCTRL }, { "Shift+", KMOD_LSHIFT }, { "Alt+", KMOD_LALT } };
		for (bool found = true; found;) {
			found = false;
			for (const auto &[prefix, mod] : modifiers)
				if (rest.rfind(prefix, 0) == 0 && rest.size() > std::strlen(prefix)) {
					rest = rest.substr(std::strlen(prefix));
					mods |= mod;
					found = true;
				}
		}
		code = SDL_GetScancodeFromName(rest.c_str());
		return code != SDL_SCANCODE_UNKNOWN;
	}

	// The same key in one spelling, to compare the README's keys with those pressed.
	std::string KeyName(SDL_Scancode code, Uint16 mods)
	{
		return std::string(mods & KMOD_CTRL ? "Ctrl+" : "") + (mods & KMOD_SHIFT ? "Shift+" : "") + (mods & KMOD_ALT ? "Alt+" : "") +
			SDL_GetScancodeName(code);
	}

	// Whether a chord of the game's bindings is the key with exactly these modifiers.
	bool ChordIs(const InputBindings::KeyChord &chord, SDL_Keycode key, Uint16 mods)
	{
		if (chord.activator.type != InputBindings::KeyBinding::KEYBOARD_KEY || chord.activator.keycode != key)
			return false;
		Uint16 held = KMOD_NONE;
		for (const InputBindings::KeyBinding *m : { &chord.modifier1, &chord.modifier2 }) {
			if (!m->Enabled())
				continue;
			const SDL_Keycode k = m->keycode;
			held |= (k == SDLK_LCTRL || k == SDLK_RCTRL) ? KMOD_CTRL : (k == SDLK_LSHIFT || k == SDLK_RSHIFT) ? KMOD_SHIFT
				: (k == SDLK_LALT || k == SDLK_RALT)														  ? KMOD_ALT
																											  : KMOD_GUI;
		}
		auto norm = [](Uint16 m) {
			return Uint16((m & KMOD_CTRL ? KMOD_CTRL : 0) | (m & KMOD_SHIFT ? KMOD_SHIFT : 0) | (m & KMOD_ALT ? KMOD_ALT : 0) | (m & KMOD_GUI ? KMOD_GUI : 0));
		};
		return norm(held) == norm(mods);
	}

	// The action or axis of the game's input manager the key is bound to ("" for none).
	std::string BindingOf(SDL_Scancode code, Uint16 mods)
	{
		if (!Kx::input)
			return "";
		const SDL_Keycode key = SDL_GetKeyFromScancode(code);
		for (const auto &[id, action] : Kx::input->actionBindings)
			if (ChordIs(action.binding, key, mods) || ChordIs(action.binding2, key, mods))
				return id;
		for (const auto &[id, axis] : Kx::input->axisBindings)
			if (ChordIs(axis.positive, key, mods) || ChordIs(axis.negative, key, mods))
				return id;
		return "";
	}

	// What the application's own keys change: the view, the windows drawn, the console.
	std::string Outlook()
	{
		std::string out = ViewName() + (Kx::showDebugInfo ? " debug" : "");
		if (ImGuiContext *g = ImGui::GetCurrentContext())
			for (ImGuiWindow *w : g->Windows)
				if (w->WasActive && !w->Hidden)
					out += std::string(" ") + w->Name;
		return out;
	}

	// The README's first flight as this test plays it. Each step of the README is begun in turn;
	// its keys are pressed through Key, and must be the keys the README's step names; See waits
	// for the step's next quoted text to show (HUD or comms log), in the README's order; End
	// waits for the step's texts not yet seen to show together. Finish fails for a README step
	// that was not played.
	class Flight {
	public:
		Flight(Play &play, const Readme::GameSection &readme) :
			m_play(play), m_readme(readme) {}

		void Begin(int number)
		{
			m_step = nullptr;
			for (const Readme::Step &step : m_readme.steps)
				if (step.number == number)
					m_step = &step;
			m_next = 0;
			m_pressed.clear();
			m_played.insert(number);
			if (!m_step)
				m_play.Do("README step " + std::to_string(number), [this, number] {
					m_play.Check(false, "README.md has no step " + std::to_string(number) + " of \"A first flight\", which this test plays");
				});
		}
		void Key(SDL_Scancode code, Uint16 mods = KMOD_NONE)
		{
			m_pressed.insert(KeyName(code, mods));
			if (mods & KMOD_CTRL) {
				m_play.KeyDown(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
				m_play.Key(code, KMOD_LCTRL);
				m_play.KeyDown(SDL_SCANCODE_LCTRL, false);
			} else {
				m_play.Key(code, mods);
			}
		}
		// The step's next quoted text, for the test to act on (a name to click).
		std::string Next()
		{
			if (!m_step || m_next >= m_step->quotes.size()) {
				NoMore();
				return "";
			}
			return m_step->quotes[m_next++];
		}
		void See(int maxFrames = 600)
		{
			if (!m_step || m_next >= m_step->quotes.size()) {
				NoMore();
				return;
			}
			const std::string quote = m_step->quotes[m_next++];
			m_play.Step(
				Where() + ": \"" + quote + "\" shows", [this, quote] { return Showing(m_play, quote); }, {}, maxFrames);
		}
		void End(int maxFrames = 600)
		{
			if (!m_step)
				return;
			const std::vector<std::string> rest(m_step->quotes.begin() + long(m_next), m_step->quotes.end());
			if (!rest.empty())
				m_play.Step(
					Where() + ": the rest of its texts show", [this, rest] {
						for (const std::string &quote : rest)
							if (!Showing(m_play, quote))
								return false;
						return true;
					},
					{}, maxFrames);
			std::set<std::string> named;
			for (const std::string &key : m_step->keys) {
				SDL_Scancode code;
				Uint16 mods;
				named.insert(ParseKey(key, code, mods) ? KeyName(code, mods) : "unknown key " + key);
			}
			const std::set<std::string> pressed = m_pressed;
			m_play.Do(Where() + ": the keys it names", [this, named, pressed, where = Where()] {
				m_play.Check(named == pressed, where + " names the keys " + Join(named) + "; the test pressed " + Join(pressed));
			});
		}
		void Finish()
		{
			std::vector<std::string> unplayed;
			for (const Readme::Step &step : m_readme.steps)
				if (!m_played.count(step.number))
					unplayed.push_back("README.md:" + std::to_string(step.line) + " (step " + std::to_string(step.number) + ")");
			m_play.Do("every README step played", [this, unplayed] {
				for (const std::string &where : unplayed)
					m_play.Check(false, where + " is not played by this test");
			});
		}

	private:
		std::string Where() const
		{
			return m_step ? "README.md:" + std::to_string(m_step->line) + " (step " + std::to_string(m_step->number) + ")" : "README.md (no such step)";
		}
		void NoMore()
		{
			m_play.Do(Where() + ": one more text", [this, where = Where()] {
				m_play.Check(false, where + " quotes fewer texts than this test reads");
			});
		}
		static std::string Join(const std::set<std::string> &keys)
		{
			std::string out;
			for (const std::string &key : keys)
				out += (out.empty() ? "" : ", ") + key;
			return "{" + out + "}";
		}

		Play &m_play;
		const Readme::GameSection &m_readme;
		const Readme::Step *m_step = nullptr;
		size_t m_next = 0;
		std::set<std::string> m_pressed;
		std::set<int> m_played;
	};
} // namespace

TEST(ScenarioChild, DISABLED_PilotFirstFlight)
{
	Play play("PilotFirstFlight");
	play.SetDiagnosis([&] {
		std::string shown;
		for (const std::string &line : Shown(play))
			shown += (shown.empty() ? "" : " | ") + line;
		return "view: " + ViewName() + ", shown: " + shown + ", target: " + Target(play) + ", menu: " + Menu(play) +
			", state: " + play.Lua("Game.player and Game.player:GetFlightState()") + ", AI: " + play.Lua("Game.player and Game.player:GetCurrentAICommand()") +
			", keys bound: " + play.Lua("require('kxgui.views.pilot').keysBound") +
			", selection axis: " + play.Lua("Input.GetAxisBinding('BindRadialVerticalSelection'):GetValue()");
	});
	const Readme::GameSection readme = Readme::ReadGameSection();
	if (!readme.error.empty()) {
		play.Do("the README's game section", [&] { play.Check(false, readme.error); });
		play.Run();
	}
	Flight flight(play, readme);

	// The main menu, where no HUD is drawn: the HUD's checks fail there.
	play.Step(
		"the main menu", [] { return Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); }, {}, 3000);
	play.Step("its buttons drawn", [&] { return play.Lua("require('kxgui.views.mainmenu').buttons.new ~= nil") == "true"; });
	auto menu = std::make_shared<Image>();
	play.Do("the main menu's frame", [&] {
		*menu = play.Shot("00-main-menu");
		play.Check(!ReadingsDrawn(play, "on the main menu", *menu), "the HUD check fails on the main menu without it");
	});

	flight.Begin(1);
	play.NewGameFromMenu();
	flight.See(); // docked
	flight.End();
	auto docked = std::make_shared<Image>();
	play.Do("1: the HUD drawn", [&] {
		const Image &image = *docked = play.Shot("01-docked");
		play.Check(ReadingsDrawn(play, "docked", image), "the HUD's lines are written at the top left on their panel");
	});

	flight.Begin(2);
	flight.Key(SDL_SCANCODE_F5);
	flight.See(); // undocking
	flight.See(); // out of the station
	flight.End();

	flight.Begin(3);
	flight.Key(SDL_SCANCODE_N);
	flight.End();

	flight.Begin(4);
	for (int i = 0; i < 3; ++i)
		flight.Key(SDL_SCANCODE_PAGEUP);
	play.Step("4: 1000x asked", [&] { return play.Lua("Game.GetRequestedTimeAcceleration()") == "1000x"; });
	flight.End();
	play.Frames(2);
	auto asked = std::make_shared<float>();
	play.Do("4: the HUD line is drawn", [&] { *asked = HudHeight(); });

	flight.Begin(5);
	for (int i = 0; i < 3; ++i)
		flight.Key(SDL_SCANCODE_PAGEDOWN);
	play.Step("5: 1x asked", [&] { return play.Lua("Game.GetRequestedTimeAcceleration()") == "1x"; });
	flight.End();

	flight.Begin(6);
	flight.Key(SDL_SCANCODE_F6);
	play.Step("6: the target menu", [&] { return Menu(play) == "target"; });
	play.Frames(2);
	play.Do("6: the menu is drawn", [&] {
		const Image image = play.Shot("02-target-menu");
		const Scenario::PanelPixels m = Scenario::MeasurePilotMenu(image), before = Scenario::MeasurePilotMenu(*docked);
		play.Checked("menu panel pixels", m.panel);
		play.Checked("menu text pixels", m.text);
		play.Check(Scenario::PilotMenuDrawn(m), "the menu's entries are written on its panel right of the middle: " + m.Text());
		play.Check(!Scenario::PilotMenuDrawn(before), "the menu check fails on the frame before the menu: " + before.Text());
		play.Check(play.Lua("require('kxgui.views.pilot').menu.entries[1].label:match('^Quay Station, ') ~= nil") == "true",
			"Quay Station is the nearest: " + play.Lua("require('kxgui.views.pilot').menu.entries[1].label"));
	});
	flight.Key(SDL_SCANCODE_F6);
	play.Step("6: the target is set", [&] { return Target(play) == "Quay Station"; });
	flight.End();
	play.Do("6: the menu closed", [&] { play.Check(Menu(play) == "nil", "the menu closed"); });

	// The key table, with a target set in flight: each key without Ctrl is bound in the game's
	// input manager (an action or an axis); each with Ctrl is bound there too, or is one of the
	// application's own keys: pressing it changes the view or the windows drawn, and pressing it
	// again undoes that.
	for (const Readme::KeyRow &row : readme.keyRows)
		for (const std::string &written : row.keys) {
			const std::string where = "README.md:" + std::to_string(row.line) + " (key " + written + ")";
			SDL_Scancode code;
			Uint16 mods;
			if (!ParseKey(written, code, mods)) {
				play.Do(where, [&play, where] { play.Check(false, where + " names no key of the keyboard"); });
				continue;
			}
			if (!(mods & KMOD_CTRL)) {
				play.Do(where + " is bound", [&play, where, code, mods] {
					play.Check(!BindingOf(code, mods).empty(), where + " is bound to no action of the game");
				});
				continue;
			}
			auto before = std::make_shared<std::string>();
			auto bound = std::make_shared<bool>();
			play.Do(where + ": before", [before, bound, code, mods] {
				*before = Outlook();
				*bound = !BindingOf(code, mods).empty();
			});
			play.KeyDown(SDL_SCANCODE_LCTRL, true, mods);
			play.Key(code, mods);
			play.KeyDown(SDL_SCANCODE_LCTRL, false);
			play.Frames(2);
			play.Do(where + " changes what is shown", [&play, before, bound, where] {
				play.Check(*bound || Outlook() != *before, where + " is bound to no action and changes nothing: " + Outlook());
			});
			play.KeyDown(SDL_SCANCODE_LCTRL, true, mods);
			play.Key(code, mods);
			play.KeyDown(SDL_SCANCODE_LCTRL, false);
			play.Frames(2);
			play.Do(where + " again undoes it", [&play, before, bound, where] {
				play.Check(*bound || Outlook() == *before, where + " again: " + Outlook() + ", before: " + *before);
			});
		}

	flight.Begin(7);
	flight.Key(SDL_SCANCODE_F10, KMOD_LCTRL);
	play.Step("7: the object viewer", [] { return Kx::game && Kx::currentView == Kx::game->GetObjectViewerView(); });
	flight.Key(SDL_SCANCODE_F10, KMOD_LCTRL);
	play.Step("7: back to the world view", [] { return ViewName() == "WorldView"; });
	flight.End();

	flight.Begin(8);
	flight.Key(SDL_SCANCODE_F7);
	play.Step("8: the autopilot menu", [&] { return Menu(play) == "autopilot"; });
	flight.Key(SDL_SCANCODE_DOWN);
	play.Step("8: dock picked", [&] { return play.Lua("require('kxgui.views.pilot').menu.index") == "2"; });
	flight.Key(SDL_SCANCODE_F7);
	flight.See(); // the autopilot's order
	play.Do("8: the AI flies", [&] {
		play.Check(play.Lua("Game.player:GetCurrentAICommand()") == "CMD_DOCK", "the docking order runs: " + play.Lua("Game.player:GetCurrentAICommand()"));
	});
	flight.See(20000); // docked again
	flight.End();

	flight.Begin(9);
	flight.Key(SDL_SCANCODE_F5);
	play.Step("9: out again", [&] { return play.Lua("Game.player:GetFlightState()") == "FLYING"; });
	flight.Key(SDL_SCANCODE_N);
	play.Step("9: gear up", [&] { return play.Lua("Game.player:GetWheelState()") == "0.0" || play.Lua("Game.player:GetWheelState()") == "0"; });
	flight.End();

	flight.Begin(10);
	flight.Key(SDL_SCANCODE_F3);
	play.Step("10: the system map", [] { return ViewName() == "SystemView"; });
	play.Frames(2);
	play.Do("10: the map is drawn", [&] {
		const Image image = play.Shot("03-system-map");
		play.Checked("system map orbit pixels", OrbitPixels(image));
		play.Checked("system map label pixels", LabelPixels(image));
		play.Check(SystemMapDrawn(image), "the system map draws its orbits and labels: " + std::to_string(OrbitPixels(image)) + " orbit pixels, " + std::to_string(LabelPixels(image)) + " label pixels");
	});
	flight.Key(SDL_SCANCODE_F2);
	play.Step("10: the sector map", [] { return ViewName() == "SectorView"; });
	const std::string system = flight.Next(); // the name to click
	play.Step("10: \"" + system + "\" labelled", [system] {
		vector2f at;
		return Map() && !Map()->GetMap()->IsMoving() && LabelOf(system, at);
	});
	play.Click("the name " + system, [system](float &x, float &y) {
		vector2f at;
		if (!LabelOf(system, at))
			return false;
		x = at.x + 12;
		y = at.y;
		return true;
	});
	play.Step("10: " + system + " selected", [&play, system] { return play.Lua("Game.sectorView:GetSelectedSystemPath():GetStarSystem().name") == system; });
	flight.Key(SDL_SCANCODE_F1);
	play.Step("10: the world view", [] { return ViewName() == "WorldView"; });
	flight.End();

	flight.Begin(11);
	flight.Key(SDL_SCANCODE_N);
	play.Step("11: gear down", [&] { return Gear(play) == "Gear: down"; });
	flight.Key(SDL_SCANCODE_H);
	flight.See(); // refused, and why
	play.Do("11: no countdown", [&] {
		play.Check(play.Lua("Game.player:GetHyperspaceCountdown()") == "0.0" || play.Lua("Game.player:GetHyperspaceCountdown()") == "0",
			"nothing counts down: " + play.Lua("Game.player:GetHyperspaceCountdown()"));
	});
	flight.Key(SDL_SCANCODE_N);
	play.Step("11: gear up", [&] { return Gear(play) == "Gear: up"; });
	flight.Key(SDL_SCANCODE_H);
	play.Step("11: counting down", [&] { return Hud(play, "r.jumpTo") == system; });
	flight.Key(SDL_SCANCODE_N);
	flight.See(); // aborted, and why
	play.Do("11: nothing counts down", [&] {
		play.Check(Hud(play, "r.jumpTo") == "nil", "the HUD shows no jump: " + Hud(play, "r.jumpTo"));
		play.Check(Place(play) == "In flight near Quay Station", "the ship stayed: " + Place(play));
	});
	flight.End();

	flight.Begin(12);
	flight.Key(SDL_SCANCODE_N);
	play.Step("12: gear up", [&] { return Gear(play) == "Gear: up"; });
	flight.Key(SDL_SCANCODE_H);
	flight.See(); // the countdown
	play.Do("12: the HUD counts down", [&] {
		play.Check(Hud(play, "r.jumpTo") == system, "the HUD names the jump: " + Hud(play, "r.jumpTo"));
		play.Check(HudHeight() > *asked, "the countdown adds a HUD line");
	});
	flight.See(3000); // in hyperspace
	play.Frames(2);
	play.Do("12: hyperspace frame", [&] {
		const Image image = play.Shot("04-hyperspace");
		play.Check(!SystemMapDrawn(image), "the system map check fails on a frame without the map: " + std::to_string(OrbitPixels(image)) + " orbit pixels, " + std::to_string(LabelPixels(image)) + " label pixels");
	});
	play.Step(
		"12: arrived at " + system, [&play, system] { return play.Lua("Game.system and Game.system.name") == system; }, {}, 20000);
	flight.See(); // in flight near a body there
	flight.End();
	play.Frames(2);
	play.Do("12: " + system, [&] {
		const Image image = play.Shot("05-fildresh");
		play.Check(ReadingsDrawn(play, "after the jump", image), "the HUD is drawn after the jump: " + Place(play));
	});
	flight.Finish();

	play.Run();
}

TEST(Scenario, PilotFirstFlight)
{
	Scenario::RunScenario("PilotFirstFlight");
}
