// Start-up to a new game: the loading screen, the main menu with its buttons, "New game" docked
// at the start station, and the scripting layer answering about the running game.

#include "ScenarioPlay.h"
#include "ScenarioFrames.h"

#include "game/GameLoop.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "ship/Player.h"
#include "world/Body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using Scenario::Image;
using Scenario::Play;
using Scenario::ReadingsDrawn;

namespace {
	// Only "MainMenu" asks for the menu; any other name is answered for GameLoop. Before Kx::app
	// exists the pointer is null, the cast of null gives null, and the answer is false, so a step
	// can poll this from the first frame.
	bool Active(const char *which)
	{
		Application::Lifecycle *active = Kx::app ? Kx::app->GetActiveLifecycle() : nullptr;
		if (std::string(which) == "MainMenu")
			return dynamic_cast<MainMenu *>(active) != nullptr;
		return dynamic_cast<GameLoop *>(active) != nullptr;
	}

	// The button's rectangle as the menu script drew it.
	struct Rect {
		int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
	};
	// Reads the rectangle from the table the menu script keeps under the button's id, turned from
	// position and size into two corners. For an unknown id the script returns an empty string,
	// sscanf fills nothing and the rectangle stays all zero, which the caller's size check
	// rejects.
	Rect MenuButton(Play &play, const std::string &id)
	{
		Rect r;
		const std::string at = play.Lua("local b = require('kxgui.views.mainmenu').buttons['" + id +
			"'] return b and string.format('%d %d %d %d', b.x, b.y, b.x + b.w, b.y + b.h) or ''");
		std::sscanf(at.c_str(), "%d %d %d %d", &r.x0, &r.y0, &r.x1, &r.y1);
		return r;
	}

	// The docking bay's grey wall, lit, right of the HUD above the middle, where the sky is
	// purple, the stars sparse points and an unlit wall black.
	int BayWallPixels(const Image &image)
	{
		return image.Count(200, 60, image.width, 190, [](const uint8_t *p) {
			// Grey means the channels lie close together: 100, 104, 98 differ by 6 and count, 60,
			// 30, 70 differ by 40 and do not. The limits on the brightest channel leave out black
			// walls and white stars.
			const int hi = std::max({ p[0], p[1], p[2] }), lo = std::min({ p[0], p[1], p[2] });
			return hi >= 20 && hi <= 200 && hi - lo <= 8;
		});
	}
	bool BayWallDrawn(const Image &image)
	{
		// The area must match the box in BayWallPixels: 130 is its rows 60 to 190, and 200 its
		// left edge. In a frame 800 wide that is 600 * 130 = 78000 pixels, so more than 58500 must
		// be wall.
		return BayWallPixels(image) > (image.width - 200) * 130 * 3 / 4;
	}

	// The comms line's panel at the bottom left, over the sky.
	int CommsPanelPixels(const Image &image)
	{
		return image.Count(0, int(image.height * 0.75), image.width / 2, image.height, Scenario::PanelColour);
	}
} // namespace

// The DISABLED_ prefix keeps gtest from running this body unless disabled tests are asked for. The
// Scenario test at the end refers to it by the name without the prefix, so the names must change
// together.
TEST(ScenarioChild, DISABLED_StartsAtTheStationFromTheMenu)
{
	Play play("StartsAtTheStationFromTheMenu");
	play.Step(
		"main menu", [] { return Active("MainMenu"); }, {}, 3000);
	// An active menu need not have drawn yet, and MenuButton can only read rectangles the script
	// has stored.
	play.Step("menu buttons drawn", [&] { return play.Lua("require('kxgui.views.mainmenu').buttons.quit ~= nil") == "true"; });
	// Kept beyond its own step: the docked checks are run on this frame too, where they must fail.
	auto menu = std::make_shared<Image>();
	play.Do("main menu frame", [&] {
		const Image &image = *menu = play.Shot("01-main-menu");
		// Each button stands out of the dark background in the theme's button colour, with its label.
		for (const char *id : { "new", "load", "quit" }) {
			const Rect r = MenuButton(play, id);
			play.Check(r.x1 - r.x0 > 100 && r.y1 - r.y0 > 10, std::string("button ") + id + " has a size");
			const int area = (r.x1 - r.x0) * (r.y1 - r.y0);
			const int filled = image.Count(r.x0, r.y0, r.x1, r.y1, [](const uint8_t *p) {
				return p[2] > p[0] + 30 && p[2] > 80; // the theme's blue buttons
			});
			play.Checked(std::string("button ") + id + " blue pixels", filled);
			// Half is enough, as the label covers some of the blue: a button of 200 by 40 needs
			// more than 4000 of its 8000 pixels.
			play.Check(filled > area / 2, std::string("button ") + id + " is drawn: " + std::to_string(filled) + " of " + std::to_string(area) + " pixels blue");
			play.Check(image.Lit(r.x0, r.y0, r.x1, r.y1, 200) > 10, std::string("button ") + id + " has a label");
		}
	});
	auto noComms = std::make_shared<Image>();
	play.ClickMenu("new");
	// Later steps use Kx::player without a null test, so this one has to wait for it.
	play.Step("a new game runs", [] { return Kx::game && Kx::player && Active("GameLoop"); });
	play.Step("docked at the start station", [&] {
		return Kx::player->GetFlightState() == ShipFlightState::DOCKED;
	});
	play.Do("the start station and the scripts' view of the game", [&] {
		const Body *station = Kx::player->GetDockedWith();
		play.Check(station && station->GetLabel() == "Quay Station",
			"docked with Quay Station, not " + (station ? station->GetLabel() : std::string("nothing")));
		play.Check(play.Lua("Game.system.name") == "Harbour", "the game is in Harbour: " + play.Lua("Game.system.name"));
		play.Check(play.Lua("Game.system.path:GetStarSystem().name") == "Harbour",
			"SystemPath:GetStarSystem() answers: " + play.Lua("Game.system.path:GetStarSystem().name"));
		// atoi reads text that does not start with a number as 0, so an error message fails the
		// check as well.
		const std::string bodies = play.Lua("#require('Space').GetBodies()");
		play.Check(std::atoi(bodies.c_str()) >= 4, "Space.GetBodies() lists the system's bodies: " + bodies);
		// Counted with pairs, since the # operator would not count entries under string keys.
		const std::string commodities = play.Lua("local n = 0 for _ in pairs(require('Economy').GetCommodities()) do n = n + 1 end return n");
		play.Check(std::atoi(commodities.c_str()) > 0, "the commodities are loaded: " + commodities);
		// Lua may write the same amount as a float or as an integer, so both spellings pass.
		play.Check(play.Lua("require('PlayerState').GetMoney()") == "1000.0" ||
				play.Lua("require('PlayerState').GetMoney()") == "1000",
			"the start point's money: " + play.Lua("require('PlayerState').GetMoney()"));
		play.Check(play.Lua("Game.player:GetInstalledHyperdrive() ~= nil") == "true", "a hyperdrive is installed");
		play.Check(std::abs(Kx::player->GetHyperspaceRange() - 8.0f) < 1e-4f,
			"the class 2 drive's 8 ly reach the ship's range: " + std::to_string(Kx::player->GetHyperspaceRange()));
		// scenarioTimer is global so that a later chunk can read it. It stays false until the
		// callback stores the game time, which is what the timer step waits for.
		play.Check(play.Lua("scenarioTimer = false "
							"Timer:CallAt(Game.time + 1, function() scenarioTimer = Game.time end) return 'set'") == "set",
			"Timer:CallAt takes a call");
		*noComms = play.Shot("02-before-the-comms-line");
		// Must come after the shot above, which serves as the frame without the line.
		play.Check(play.Lua("Game.AddCommsLogLine('Welcome aboard', 'Quay Station', 0) return 'ok'") == "ok",
			"Game.AddCommsLogLine takes a line");
	});
	play.Step(
		"the timer fires in game time", [&] { return play.Lua("scenarioTimer ~= false") == "true"; }, {}, 1200);
	play.Frames(3);
	play.Do("docked frame", [&] {
		const Image image = play.Shot("03-docked");
		// The world view draws the station and its surroundings; the interface the readings.
		play.Checked("bay wall pixels docked", BayWallPixels(image));
		play.Check(BayWallDrawn(image), "the docked view shows the bay: " + std::to_string(BayWallPixels(image)) + " wall pixels");
		// The same test on a frame without the bay shows that the threshold can tell the two
		// apart.
		play.Check(!BayWallDrawn(*menu), "the bay check fails on the menu's sky: " + std::to_string(BayWallPixels(*menu)) + " wall pixels");
		play.Check(ReadingsDrawn(play, "docked", image), "the readings are written at the top left");
		play.Check(!ReadingsDrawn(play, "on the menu", *menu), "the readings check fails on the menu without them");
		// The line's panel is some 200 by 30 pixels.
		play.Checked("comms panel pixels", CommsPanelPixels(image));
		play.Checked("comms panel pixels before the line", CommsPanelPixels(*noComms));
		// A panel of 200 by 30 covers 6000 pixels, so 4000 leaves room for the text over it; the
		// bright pixels show that there is text.
		play.Check(CommsPanelPixels(image) > 4000 && image.Lit(0, int(image.height * 0.75), image.width / 2, image.height, 180) > 20,
			"the comms line is shown at the bottom left: " + std::to_string(CommsPanelPixels(image)) + " panel pixels");
		play.Check(CommsPanelPixels(*noComms) <= 4000,
			"the comms line check fails on the frame before the line: " + std::to_string(CommsPanelPixels(*noComms)) + " panel pixels");
		play.Check(play.Lua("require('modules.CommsLog').Last(1)[1].message") == "Welcome aboard", "the comms log keeps the line");
	});
	play.Run();
}

TEST(Scenario, StartsAtTheStationFromTheMenu)
{
	Scenario::RunScenario("StartsAtTheStationFromTheMenu");
}
