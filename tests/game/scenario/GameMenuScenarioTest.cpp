// The game's menu as a player meets it: Escape opens it over a running game (which it pauses)
// and closes it; Escape that closes the Lua console, or the pilot's open menu, does not open it;
// its entries save the game, change an option, load a save (through the main menu) and end the
// game into the main menu; and its Quit ends the program.

#include "ScenarioFrames.h"
#include "ScenarioPlay.h"
#include "ScenarioTyping.h"
#include "../KxGameChild.h"

#include "filesystem/FileSystem.h"
#include "game/Game.h"
#include "game/GameLoop.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "lua/LuaConsole.h"
#include "ship/Player.h"
#include "support/TempDir.h"
#include "support/Process.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include <fstream>
#include <memory>
#include <unistd.h>

using Scenario::Image;
using Scenario::Play;

namespace {
	std::string Menu(Play &play, const std::string &what)
	{
		return play.Lua("local m = require('kxgui.views.gamemenu') return " + what);
	}
	bool Open(Play &play) { return Menu(play, "m.open") == "true"; }

	// The menu's window as last drawn (empty before it was).
	Scenario::Rect MenuWindow()
	{
		const ImGuiWindow *w = ImGui::FindWindowByName("##gamemenu");
		if (!w)
			return {};
		return { int(w->Pos.x), int(w->Pos.y), int(w->Pos.x + w->Size.x), int(w->Pos.y + w->Size.y) };
	}
	// The menu over the view: its window's panel and buttons, in the theme's blues, with its lines
	// and the buttons' labels written on them.
	struct MenuPixels {
		Scenario::PanelPixels panel;
		int buttons = 0;
		std::string Text() const { return panel.Text() + ", " + std::to_string(buttons) + " button pixels"; }
	};
	MenuPixels MeasureMenu(const Image &image, const Scenario::Rect &w)
	{
		const auto button = [](const uint8_t *p) { return p[2] > p[0] + 30 && p[2] > 80; };
		return { Scenario::MeasurePanel(image, w, w), image.Count(w.x0, w.y0, w.x1, w.y1, button) };
	}
	bool MenuDrawn(const MenuPixels &menu, const Scenario::Rect &window)
	{
		return window.Area() > 0 && menu.panel.panel + menu.buttons > window.Area() * 2 / 3 && menu.panel.text > 400;
	}

	bool InMainMenu() { return Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()) && !Kx::game; }
	bool Docked() { return Kx::game && Kx::player && Kx::player->GetFlightState() == ShipFlightState::DOCKED; }
	bool ConsoleOpen() { return Kx::luaConsole && Kx::luaConsole->IsActive(); }
} // namespace

TEST(ScenarioChild, DISABLED_GameMenuSavesLoadsAndEnds)
{
	Play play("GameMenuSavesLoadsAndEnds");
	play.SetDiagnosis([&] {
		return "menu: open " + Menu(play, "m.open") + ", page " + Menu(play, "m.page") + ", message " + Menu(play, "m.message") +
			", keys bound " + Menu(play, "m.keysBound") + ", console " + (ConsoleOpen() ? "open" : "closed") +
			", time " + play.Lua("Game.player and Game.GetRequestedTimeAcceleration()") +
			", main menu: " + play.Lua("require('kxgui.views.mainmenu').message");
	});
	play.NewGameFromMenu();
	play.Frames(2);
	auto world = std::make_shared<Image>();
	play.Do("the game, no menu", [&] {
		*world = play.Shot("00-game");
		play.Check(!Open(play), "no menu at the start");
	});

	// Escape opens the menu and pauses the game; Escape again closes it and the game runs on.
	play.Key(SDL_SCANCODE_ESCAPE);
	play.Step("Escape opens the menu", [&] { return Open(play); });
	play.Frames(2);
	play.Do("the menu is drawn, the game paused", [&] {
		const Image menu = play.Shot("01-menu");
		const Scenario::Rect window = MenuWindow();
		const MenuPixels shown = MeasureMenu(menu, window), before = MeasureMenu(*world, window);
		play.Checked("menu panel pixels", shown.panel.panel);
		play.Checked("menu button pixels", shown.buttons);
		play.Checked("menu text pixels", shown.panel.text);
		play.Check(MenuDrawn(shown, window), "the menu is drawn over the middle of the view: " + shown.Text() + " of " + std::to_string(window.Area()));
		play.Check(!MenuDrawn(before, window), "the menu check fails on the game's frame before it: " + before.Text());
		play.Check(play.Lua("Game.GetRequestedTimeAcceleration()") == "paused", "the menu pauses the game");
	});
	play.Key(SDL_SCANCODE_ESCAPE);
	play.Step("Escape closes it", [&] { return !Open(play); });
	play.Do("the game runs again", [&] {
		play.Check(play.Lua("Game.GetRequestedTimeAcceleration()") == "1x", "back to 1x: " + play.Lua("Game.GetRequestedTimeAcceleration()"));
	});

	// The console has Escape first: Escape closes it, and opens no menu.
	Scenario::OpenConsole(play);
	play.Key(SDL_SCANCODE_ESCAPE);
	play.Step("Escape closes the console", [] { return !ConsoleOpen(); });
	play.Frames(4);
	play.Do("and opens no menu", [&] { play.Check(!Open(play), "the console's Escape opened the game menu"); });

	// An open menu of the pilot's keys is closed by Escape first.
	play.Key(SDL_SCANCODE_F6);
	play.Step("the pilot's target menu", [&] { return play.Lua("(require('kxgui.views.pilot').menu or {}).id") == "target"; });
	play.Key(SDL_SCANCODE_ESCAPE);
	play.Step("Escape closes the pilot's menu", [&] { return play.Lua("require('kxgui.views.pilot').menu") == "nil"; });
	play.Frames(4);
	play.Do("and opens no game menu", [&] { play.Check(!Open(play), "Escape opened the game menu over the pilot's menu"); });

	// Save, docked; the name offered is kept.
	play.Key(SDL_SCANCODE_ESCAPE);
	play.Step("the menu again", [&] { return Open(play); });
	play.ClickButton("game menu", "kxgui.views.gamemenu", "save");
	play.Step("the save page", [&] { return Menu(play, "m.page") == "save"; });
	auto name = std::make_shared<std::string>();
	play.Do("the name offered", [&] {
		*name = Menu(play, "m.saveName");
		play.Check(!name->empty() && *name != "nil", "a name is offered: " + *name);
	});
	play.ClickButton("game menu", "kxgui.views.gamemenu", "write");
	play.Step("saved", [&] { return Menu(play, "m.message and m.message:match('^Saved: ') ~= nil") == "true"; });
	play.Do("the save is listed", [&] {
		play.Check(play.Lua("for _, s in ipairs(Game.ListSaves()) do if s.name == [==[" + *name + "]==] then return true end end return false") == "true",
			"the saved game is in the save folder: " + *name);
	});
	// Saving again under the same name asks first.
	play.ClickButton("game menu", "kxgui.views.gamemenu", "write");
	play.Step("replacing asks first", [&] { return Menu(play, "m.replace") == *name; });
	play.ClickButton("game menu", "kxgui.views.gamemenu", "back");
	play.Step("the menu's first page", [&] { return Menu(play, "m.page") == "main"; });

	// An option: the speed lines, turned the other way and kept.
	play.ClickButton("game menu", "kxgui.views.gamemenu", "options");
	play.Step("the options page", [&] { return Menu(play, "m.page") == "options"; });
	auto speedLines = std::make_shared<std::string>();
	play.Do("the speed lines now", [&] { *speedLines = play.Lua("Engine.GetDisplaySpeedLines()"); });
	play.ClickButton("game menu", "kxgui.views.gamemenu", "speedlines");
	play.Step("the speed lines turned", [&] { return play.Lua("Engine.GetDisplaySpeedLines()") != *speedLines; });
	play.Do("kept in the configuration", [&] {
		const std::string kept = play.Lua("Game.GetConfigInt('SpeedLines')");
		play.Check(kept == (*speedLines == "true" ? "0" : "1"), "the configuration keeps the choice: " + kept);
	});
	play.ClickButton("game menu", "kxgui.views.gamemenu", "back");
	play.Step("the first page again", [&] { return Menu(play, "m.page") == "main"; });
	play.Do("the configuration file keeps the choice", [&] {
		std::ifstream in(FileSystem::JoinPath(FileSystem::userFiles.GetRoot(), "config.ini"));
		const std::string wanted = std::string("SpeedLines=") + (*speedLines == "true" ? "0" : "1");
		bool found = false;
		for (std::string line; std::getline(in, line);)
			found = found || line == wanted;
		play.Check(found, "config.ini has " + wanted);
	});
	play.Key(SDL_SCANCODE_ESCAPE);
	play.Step("closed", [&] { return !Open(play); });

	// Out of the station, then the save loaded from the menu: docked again, through the main menu.
	play.Key(SDL_SCANCODE_F5);
	play.Step(
		"out of the station", [] { return Kx::player->GetFlightState() == ShipFlightState::FLYING; }, {}, 3000);
	play.Key(SDL_SCANCODE_ESCAPE);
	play.Step("the menu once more", [&] { return Open(play); });
	play.ClickButton("game menu", "kxgui.views.gamemenu", "load");
	play.Step("the load page lists the save", [&] { return Menu(play, "m.page") == "load" && Menu(play, "m.buttons.save1 ~= nil") == "true"; });
	play.Do("the load page's frame", [&] { play.Shot("02-load-page"); });
	play.ClickButton("game menu", "kxgui.views.gamemenu", "save1");
	play.Step("loading asks first", [&] { return Menu(play, "m.page") == "confirm"; });
	auto flown = std::make_shared<double>();
	play.Do("the time flown", [flown] { *flown = Kx::game->time; });
	play.ClickButton("game menu", "kxgui.views.gamemenu", "yes");
	// The game before ended (the main menu loads the save once it has): the ship is docked again,
	// at the time of the save, before the flight.
	play.Step(
		"the save loaded", [flown] { return Docked() && Kx::game->time < *flown && dynamic_cast<GameLoop *>(Kx::app->GetActiveLifecycle()); },
		{}, 3000);
	play.Do("the loaded game", [&] {
		play.Check(!Open(play), "the menu is closed in the loaded game");
		play.Check(play.Lua("Game.player:GetDockedWith():GetLabel()") == "Quay Station", "docked at Quay Station");
	});

	// End game: back to the main menu.
	play.Key(SDL_SCANCODE_ESCAPE);
	play.Step("the menu in the loaded game", [&] { return Open(play); });
	play.ClickButton("game menu", "kxgui.views.gamemenu", "end");
	play.Step("ending asks first", [&] { return Menu(play, "m.page") == "confirm"; });
	play.ClickButton("game menu", "kxgui.views.gamemenu", "yes");
	play.Step(
		"the main menu", [] { return InMainMenu(); }, {}, 3000);
	play.Step("its buttons drawn", [&] { return play.Lua("require('kxgui.views.mainmenu').buttons.new ~= nil") == "true"; });
	play.Do("the main menu's frame", [&] { play.Shot("03-main-menu"); });
	// A new game from there starts as the first did.
	play.NewGameFromMenu();
	play.Run();
}

TEST(Scenario, GameMenuSavesLoadsAndEnds)
{
	Scenario::RunScenario("GameMenuSavesLoadsAndEnds");
}

// Quit ends the program: the scenario never reaches its last step, which would fail when it came.
TEST(ScenarioChild, DISABLED_GameMenuQuits)
{
	Play play("GameMenuQuits");
	play.NewGameFromMenu();
	play.Key(SDL_SCANCODE_ESCAPE);
	play.Step("the menu", [&] { return Open(play); });
	play.ClickButton("game menu", "kxgui.views.gamemenu", "quit");
	play.Step("quitting asks first", [&] { return Menu(play, "m.page") == "confirm"; });
	play.ClickButton("game menu", "kxgui.views.gamemenu", "yes");
	play.Step(
		"the program has quit", [] { return false; }, {}, 600);
	play.Run();
}

TEST(Scenario, GameMenuQuits)
{
	TestSupport::TempDir home;
	const TestSupport::ProcessResult r = KxGameChild::RunChild("ScenarioChild", "DISABLED_GameMenuQuits", home.Path());
	const std::string all = r.out + r.err;
	EXPECT_EQ(r.exitCode, 0) << all;
	EXPECT_NE(r.out.find("press game menu button yes"), std::string::npos) << all;
	EXPECT_EQ(r.out.find("FAILED: "), std::string::npos) << all;
	// Every step ran would mean the scenario ended it, not the menu's Quit.
	EXPECT_EQ(r.out.find("scenario finished"), std::string::npos) << all;
}
