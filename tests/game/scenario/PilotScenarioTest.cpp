// The README's first flight, line by line, with the shipped keys and HUD alone: undocking,
// the gear, the time acceleration asked for and granted, the target menu, the object viewer, the
// autopilot docking, the system and sector maps, a refused hyperjump that says why, and a jump to
// the system picked in the sector map. Each line of the README's walk-through names the keys and
// HUD texts that this test presses and reads.

#include "ScenarioPlay.h"

#include "game/Game.h"
#include "game/GameViews.h"
#include "game/Kx.h"
#include "ship/Player.h"
#include "views/SectorView.h"
#include "views/View.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include <fstream>
#include <memory>
#include <sstream>

using Scenario::Image;
using Scenario::Play;

namespace {
	// The numbered lines of the README's first flight, by number.
	std::map<int, std::string> ReadmeWalkThrough()
	{
		std::ifstream in(std::string(KX_SOURCE_DIR) + "/README.md");
		std::map<int, std::string> items;
		bool inside = false;
		for (std::string line; std::getline(in, line);) {
			if (line.rfind("A first flight,", 0) == 0)
				inside = true;
			else if (inside && !line.empty() && !std::isdigit(static_cast<unsigned char>(line[0])))
				break;
			else if (inside && !line.empty())
				items[std::atoi(line.c_str())] = line;
		}
		return items;
	}

	// What each line must name: the keys pressed and the texts read in this test.
	const std::map<int, std::vector<std::string>> kNamed = {
		{ 1, { "New game", "\"Docked at Quay Station\"", "\"Gear: down\"" } },
		{ 2, { "F5", "\"Undocking from Quay Station\"", "\"In flight near Quay Station\"" } },
		{ 3, { "N", "\"Gear: up\"" } },
		{ 4, { "PageUp three times", "\"Time: 1x (asked 1000x)\"" } },
		{ 5, { "PageDown three times", "\"Time: 1x\"" } },
		{ 6, { "F6", "F6 again", "Quay Station", "\"Target: Quay Station\"" } },
		{ 7, { "Ctrl+F10", "Ctrl+F10 again" } },
		{ 8, { "F7, Down, F7", "\"Autopilot: docking at Quay Station\"", "\"Docked at Quay Station\"" } },
		{ 9, { "F5 again", "N" } },
		{ 10, { "F3", "F2", "\"Fildresh\"", "F1" } },
		{ 11, { "N, then H", "\"Hyperjump refused: the landing gear is down: raise it first (N)\"", "N, H, and N again", "\"Hyperjump aborted: the landing gear went down\"" } },
		{ 12, { "N, then H", "\"Hyperjump to Fildresh in 5 s (H aborts)\"", "\"In hyperspace\"", "\"In flight near\"" } },
	};

	std::string Hud(Play &play, const std::string &what)
	{
		return play.Lua("local h = require('kxgui.views.hud') local r = h.Readings() return r and " + what);
	}
	std::string Place(Play &play) { return Hud(play, "h.PlaceText(r)"); }
	std::string Gear(Play &play) { return Hud(play, "h.GearText(r)"); }
	std::string Time(Play &play) { return Hud(play, "h.TimeText(r)"); }
	std::string Target(Play &play) { return play.Lua("Game.player:GetNavTarget() and Game.player:GetNavTarget():GetLabel()"); }
	std::string LastComms(Play &play) { return play.Lua("(require('modules.CommsLog').Last(1)[1] or {}).message"); }
	// Whether one of the comms log's last lines is the text.
	bool Said(Play &play, const std::string &text)
	{
		return play.Lua("for _, line in ipairs(require('modules.CommsLog').Last(5)) do if line.message == [==[" + text +
				   "]==] then return true end end return false") == "true";
	}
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

	// The pilot's menu window where the script puts it (right of the middle, a quarter down): its
	// panel behind lines of text.
	struct MenuArea {
		int panel, text;
	};
	MenuArea MeasureMenu(const Image &image)
	{
		const int x0 = image.width * 45 / 100, y0 = image.height / 4, x1 = x0 + 170, y1 = y0 + 120;
		return { image.Count(x0, y0, x1, y1, Scenario::PanelColour), image.Lit(x0, y0, x1, y1, 180) };
	}
	bool MenuDrawn(const Image &image)
	{
		const MenuArea m = MeasureMenu(image);
		return m.panel > 170 * 120 * 2 / 3 && m.text > 150;
	}

	void CtrlF10(Play &play)
	{
		play.KeyDown(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
		play.Key(SDL_SCANCODE_F10, KMOD_LCTRL);
		play.KeyDown(SDL_SCANCODE_LCTRL, false);
	}
} // namespace

TEST(ScenarioChild, DISABLED_PilotFirstFlight)
{
	Play play("PilotFirstFlight");
	play.SetDiagnosis([&] {
		return "view: " + ViewName() + ", place: " + Place(play) + ", gear: " + Gear(play) + ", time: " + Time(play) +
			", target: " + Target(play) + ", menu: " + Menu(play) + ", comms: " + LastComms(play) +
			", state: " + play.Lua("Game.player and Game.player:GetFlightState()") + ", AI: " + play.Lua("Game.player and Game.player:GetCurrentAICommand()") +
			", keys bound: " + play.Lua("require('kxgui.views.pilot').keysBound") +
			", selection axis: " + play.Lua("Input.GetAxisBinding('BindRadialVerticalSelection'):GetValue()");
	});
	play.Do("the README's walk-through names what this test does", [&] {
		const std::map<int, std::string> items = ReadmeWalkThrough();
		play.Check(items.size() == kNamed.size(), "the README has " + std::to_string(kNamed.size()) + " lines: " + std::to_string(items.size()));
		for (const auto &[n, named] : kNamed) {
			const auto it = items.find(n);
			if (!play.Check(it != items.end(), "the README has line " + std::to_string(n)))
				continue;
			for (const std::string &text : named)
				play.Check(it->second.find(text) != std::string::npos, "README line " + std::to_string(n) + " names " + text + ": " + it->second);
		}
	});

	// 1.
	play.NewGameFromMenu();
	play.Step("1: the HUD, docked", [&] { return Place(play) == "Docked at Quay Station"; });
	auto docked = std::make_shared<Image>();
	play.Do("1: gear down, HUD drawn", [&] {
		play.Check(Gear(play) == "Gear: down", "the gear is down while docked: " + Gear(play));
		const Image &image = *docked = play.Shot("01-docked");
		play.Check(image.Lit(0, 0, 260, 130, 180) > 150, "the HUD's lines are written at the top left");
	});

	// 2.
	play.Key(SDL_SCANCODE_F5);
	play.Step("2: undocking", [&] { return Said(play, "Undocking from Quay Station"); });
	play.Step("2: out of the station", [&] { return Place(play) == "In flight near Quay Station"; });

	// 3.
	play.Key(SDL_SCANCODE_N);
	play.Step("3: gear up", [&] { return Gear(play) == "Gear: up"; });

	// 4. and 5.
	for (int i = 0; i < 3; ++i)
		play.Key(SDL_SCANCODE_PAGEUP);
	play.Step("4: 1000x asked", [&] { return play.Lua("Game.GetRequestedTimeAcceleration()") == "1000x"; });
	play.Do("4: asked beside granted", [&] {
		play.Check(Time(play) == "Time: 1x (asked 1000x)", "the HUD shows both rates: " + Time(play));
	});
	play.Frames(2);
	auto asked = std::make_shared<float>();
	play.Do("4: the HUD line is drawn", [&] { *asked = HudHeight(); });
	for (int i = 0; i < 3; ++i)
		play.Key(SDL_SCANCODE_PAGEDOWN);
	play.Step("5: back to 1x", [&] { return Time(play) == "Time: 1x"; });

	// 6.
	play.Key(SDL_SCANCODE_F6);
	play.Step("6: the target menu", [&] { return Menu(play) == "target"; });
	play.Frames(2);
	play.Do("6: the menu is drawn", [&] {
		const Image image = play.Shot("02-target-menu");
		const MenuArea m = MeasureMenu(image), before = MeasureMenu(*docked);
		play.Checked("menu panel pixels", m.panel);
		play.Checked("menu text pixels", m.text);
		play.Check(MenuDrawn(image), "the menu's entries are written on its panel right of the middle: " + std::to_string(m.panel) + " panel pixels, " + std::to_string(m.text) + " text pixels");
		play.Check(!MenuDrawn(*docked), "the menu check fails on the frame before the menu: " + std::to_string(before.panel) + " panel pixels, " + std::to_string(before.text) + " text pixels");
		play.Check(play.Lua("require('kxgui.views.pilot').menu.entries[1].label:match('^Quay Station, ') ~= nil") == "true",
			"Quay Station is the nearest: " + play.Lua("require('kxgui.views.pilot').menu.entries[1].label"));
	});
	play.Key(SDL_SCANCODE_F6);
	play.Step("6: the target is set", [&] { return Target(play) == "Quay Station"; });
	play.Do("6: the HUD names it", [&] {
		play.Check(Menu(play) == "nil", "the menu closed");
		play.Check(play.Lua("require('kxgui.views.hud').Readings().target") == "Quay Station", "the HUD names the target");
	});

	// 7.
	CtrlF10(play);
	play.Step("7: the object viewer", [] { return Kx::game && Kx::currentView == Kx::game->GetObjectViewerView(); });
	CtrlF10(play);
	play.Step("7: back to the world view", [] { return ViewName() == "WorldView"; });

	// 8.
	play.Key(SDL_SCANCODE_F7);
	play.Step("8: the autopilot menu", [&] { return Menu(play) == "autopilot"; });
	play.Key(SDL_SCANCODE_DOWN);
	play.Step("8: dock picked", [&] { return play.Lua("require('kxgui.views.pilot').menu.index") == "2"; });
	play.Key(SDL_SCANCODE_F7);
	play.Step("8: the autopilot docks", [&] { return Said(play, "Autopilot: docking at Quay Station"); });
	play.Do("8: the AI flies", [&] {
		play.Check(play.Lua("Game.player:GetCurrentAICommand()") == "CMD_DOCK", "the docking order runs: " + play.Lua("Game.player:GetCurrentAICommand()"));
	});
	play.Step(
		"8: docked again", [&] { return Place(play) == "Docked at Quay Station"; }, {}, 20000);

	// 9.
	play.Key(SDL_SCANCODE_F5);
	play.Step("9: out again", [&] { return Place(play) == "In flight near Quay Station"; });
	play.Key(SDL_SCANCODE_N);
	play.Step("9: gear up", [&] { return Gear(play) == "Gear: up"; });

	// 10.
	play.Key(SDL_SCANCODE_F3);
	play.Step("10: the system map", [] { return ViewName() == "SystemView"; });
	play.Frames(2);
	play.Do("10: the map is drawn", [&] {
		const Image image = play.Shot("03-system-map");
		play.Checked("system map orbit pixels", OrbitPixels(image));
		play.Checked("system map label pixels", LabelPixels(image));
		play.Check(SystemMapDrawn(image), "the system map draws its orbits and labels: " + std::to_string(OrbitPixels(image)) + " orbit pixels, " + std::to_string(LabelPixels(image)) + " label pixels");
	});
	play.Key(SDL_SCANCODE_F2);
	play.Step("10: the sector map", [] { return ViewName() == "SectorView"; });
	play.Step("10: Fildresh labelled", [] {
		vector2f at;
		return Map() && !Map()->GetMap()->IsMoving() && LabelOf("Fildresh", at);
	});
	play.Click("the name Fildresh", [](float &x, float &y) {
		vector2f at;
		if (!LabelOf("Fildresh", at))
			return false;
		x = at.x + 12;
		y = at.y;
		return true;
	});
	play.Step("10: Fildresh selected", [&] { return play.Lua("Game.sectorView:GetSelectedSystemPath():GetStarSystem().name") == "Fildresh"; });
	play.Key(SDL_SCANCODE_F1);
	play.Step("10: the world view", [] { return ViewName() == "WorldView"; });

	// 11.
	play.Key(SDL_SCANCODE_N);
	play.Step("11: gear down", [&] { return Gear(play) == "Gear: down"; });
	play.Key(SDL_SCANCODE_H);
	play.Step("11: the jump is refused and says why",
		[&] { return Said(play, "Hyperjump refused: the landing gear is down: raise it first (N)"); });
	play.Do("11: no countdown", [&] {
		play.Check(play.Lua("Game.player:GetHyperspaceCountdown()") == "0.0" || play.Lua("Game.player:GetHyperspaceCountdown()") == "0",
			"nothing counts down: " + play.Lua("Game.player:GetHyperspaceCountdown()"));
	});

	play.Key(SDL_SCANCODE_N);
	play.Step("11: gear up", [&] { return Gear(play) == "Gear: up"; });
	play.Key(SDL_SCANCODE_H);
	play.Step("11: counting down", [&] { return Hud(play, "r.jumpTo") == "Fildresh"; });
	play.Key(SDL_SCANCODE_N);
	play.Step("11: the jump is aborted and says why", [&] { return Said(play, "Hyperjump aborted: the landing gear went down"); });
	play.Do("11: nothing counts down", [&] {
		play.Check(Hud(play, "r.jumpTo") == "nil", "the HUD shows no jump: " + Hud(play, "r.jumpTo"));
		play.Check(Place(play) == "In flight near Quay Station", "the ship stayed: " + Place(play));
	});

	// 12.
	play.Key(SDL_SCANCODE_N);
	play.Step("12: gear up", [&] { return Gear(play) == "Gear: up"; });
	play.Key(SDL_SCANCODE_H);
	play.Step("12: the countdown", [&] { return Said(play, "Hyperjump to Fildresh in 5 s (H aborts)"); });
	play.Do("12: the HUD counts down", [&] {
		play.Check(Hud(play, "r.jumpTo") == "Fildresh", "the HUD names the jump: " + Hud(play, "r.jumpTo"));
		play.Check(HudHeight() > *asked, "the countdown adds a HUD line");
	});
	play.Step(
		"12: in hyperspace", [&] { return Place(play) == "In hyperspace"; }, {}, 3000);
	play.Frames(2);
	play.Do("12: hyperspace frame", [&] {
		const Image image = play.Shot("04-hyperspace");
		play.Check(!SystemMapDrawn(image), "the system map check fails on a frame without the map: " + std::to_string(OrbitPixels(image)) + " orbit pixels, " + std::to_string(LabelPixels(image)) + " label pixels");
	});
	play.Step(
		"12: arrived at Fildresh", [&] { return play.Lua("Game.system and Game.system.name") == "Fildresh" && Place(play).rfind("In flight near ", 0) == 0; }, {}, 20000);
	play.Frames(2);
	play.Do("12: Fildresh", [&] {
		const Image image = play.Shot("05-fildresh");
		play.Check(image.Lit(0, 0, 260, 130, 180) > 150, "the HUD is drawn after the jump: " + Place(play));
	});
	play.Run();
}

TEST(Scenario, PilotFirstFlight)
{
	Scenario::RunScenario("PilotFirstFlight");
}
