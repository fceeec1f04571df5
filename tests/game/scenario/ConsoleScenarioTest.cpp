// The Lua console as a player meets it: the back-quote key opens it (and is not typed into its
// line), every console line the README prints is typed into it and runs as printed with the
// game's modules at hand, and a statement that failed stays in the line with the cursor at its
// end, so that the next keys go after it.

#include "ReadmeSteps.h"
#include "ScenarioPlay.h"
#include "ScenarioTyping.h"

#include "game/Kx.h"
#include "lua/LuaConsole.h"
#include "views/View.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using Scenario::Image;
using Scenario::Play;

namespace {
	// What each README line must give: its first output line after the echo ("" for none), and
	// the view shown after it ("" for any).
	struct Expected {
		std::string result;
		std::string view;
	};
	const std::map<std::string, Expected> kExpected = {
		{ "Game.SetView('SectorView')", { "", "SectorView" } },
		{ "Game.CurrentView()", { "SectorView", "SectorView" } },
		{ "Game.player:GetFlightState()", { "DOCKED", "" } },
		{ "SystemPath.New(-17, 23, 2, 0):GetStarSystem().name", { "Harbour", "" } },
		{ "#Space.GetBodies()", { "", "" } }, // a count: checked to be a number below
		{ "Game.SetView('WorldView')", { "", "WorldView" } },
	};

	std::string CurrentView()
	{
		return Kx::currentView ? Kx::currentView->GetName() : "";
	}

	// The output lines after the last echo of the statement.
	std::vector<std::string> AfterEcho(const std::string &statement)
	{
		const std::vector<std::string> &out = Kx::luaConsole->GetOutput();
		for (size_t i = out.size(); i-- > 0;)
			if (out[i] == "> " + statement)
				return std::vector<std::string>(out.begin() + long(i) + 1, out.end());
		return { "(no echo)" };
	}

	bool Echoed(const std::string &statement)
	{
		const std::vector<std::string> after = AfterEcho(statement);
		return after.empty() || after.front() != "(no echo)";
	}

	// Echoed lines on the screen: text lines whose first glyph stands alone, a space's gap (4
	// pixels or more) before the rest, as the "> " before an echoed statement does; in the
	// log's words the letters stand one or two pixels apart. Every new log line scrolls the
	// console, so a difference against an earlier frame cannot single the echoes out.
	int EchoLines(const Image &image)
	{
		const int right = image.width - 30; // left of the scroll bar
		const auto lit = [&](int x, int y0, int y1) {
			for (int y = y0; y < y1; ++y)
				if (image.Lit(x, y, x + 1, y + 1, 150))
					return true;
			return false;
		};
		int echoes = 0;
		for (int y = 0; y < image.height;) {
			if (!image.Lit(0, y, right, y + 1, 150)) {
				++y;
				continue;
			}
			const int top = y;
			while (y < image.height && image.Lit(0, y, right, y + 1, 150))
				++y;
			int x = 0;
			while (x < right && !lit(x, top, y))
				++x;
			const int glyph = x;
			while (x < right && lit(x, top, y))
				++x;
			const int gap = x;
			while (x < right && !lit(x, top, y))
				++x;
			if (gap - glyph <= 12 && x - gap >= 4 && x < right)
				++echoes;
		}
		return echoes;
	}

	// Tiles of 8 by 8 pixels of which at least a quarter have the panel's colour. Counted by tile
	// rather than by pixel, the log's text over the panel does not move the figure: the log
	// shows what the game logged, addresses of this run included.
	int PanelTiles(const Image &image)
	{
		int tiles = 0;
		for (int y = 0; y + 8 <= image.height; y += 8)
			for (int x = 0; x + 8 <= image.width; x += 8)
				if (image.Count(x, y, x + 8, y + 8, Scenario::PanelColour) >= 16)
					++tiles;
		return tiles;
	}
} // namespace

TEST(ScenarioChild, DISABLED_ConsoleRunsTheReadmeLines)
{
	Play play("ConsoleRunsTheReadmeLines");
	const Readme::GameSection readme = Readme::ReadGameSection();
	const std::vector<std::string> &lines = readme.consoleLines;
	play.SetDiagnosis([&] {
		return std::string("console: ") + (Kx::luaConsole && Kx::luaConsole->IsActive() ? "open" : "closed") + ", line: \"" +
			(Kx::luaConsole ? Kx::luaConsole->GetInputBuffer() : "") + "\", view: " + CurrentView();
	});
	play.Do("the README's console lines", [&] {
		play.Check(readme.error.empty(), "the README's game section is read: " + readme.error);
		play.Check(lines.size() >= 4, "the README prints console lines: " + std::to_string(lines.size()));
		for (const std::string &line : lines)
			play.Check(kExpected.count(line) == 1, "the test knows what \"" + line + "\" gives");
	});
	play.NewGameFromMenu();
	play.Frames(2);
	auto before = std::make_shared<Image>();
	play.Do("the world view", [&] { *before = play.Shot("00-world"); });

	Scenario::OpenConsole(play);
	auto open = std::make_shared<Image>();
	play.Do("the console is drawn over the view, its line empty", [&] {
		*open = play.Shot("01-console-open");
		const int tiles = (open->width / 8) * (open->height / 8);
		const int panel = play.Checked("console panel tiles", PanelTiles(*open));
		const int without = PanelTiles(*before);
		play.Check(panel > tiles * 3 / 4, "the console's panel covers the view: " + std::to_string(panel) + " of " + std::to_string(tiles) + " tiles");
		play.Check(without < tiles * 3 / 4, "the panel check fails on the view without the console: " + std::to_string(without) + " tiles");
		play.Check(std::string(Kx::luaConsole->GetInputBuffer()).empty(),
			"the back-quote that opened the console is not in its line: \"" + std::string(Kx::luaConsole->GetInputBuffer()) + "\"");
	});

	for (const std::string &line : lines) {
		Scenario::TypeLine(play, line);
		play.Step("\"" + line + "\" ran", [line] { return Echoed(line) && std::string(Kx::luaConsole->GetInputBuffer()).empty(); });
		play.Do("what \"" + line + "\" gave", [&play, line] {
			const std::vector<std::string> after = AfterEcho(line);
			for (const std::string &out : after)
				play.Check(out.find("[T] console") == std::string::npos && out.find("attempt to") == std::string::npos,
					"\"" + line + "\" raised no error: " + out);
			const auto it = kExpected.find(line);
			if (it == kExpected.end())
				return;
			if (!it->second.result.empty())
				play.Check(!after.empty() && after.front() == it->second.result,
					"\"" + line + "\" gives " + it->second.result + ": " + (after.empty() ? "nothing" : after.front()));
			if (line.rfind("#", 0) == 0)
				play.Check(!after.empty() && std::atoi(after.front().c_str()) > 3, "\"" + line + "\" counts the bodies: " + (after.empty() ? "nothing" : after.front()));
			if (!it->second.view.empty())
				play.Check(CurrentView() == it->second.view, "after \"" + line + "\" the view is " + it->second.view + ": " + CurrentView());
		});
	}
	play.Do("the console's lines on the screen", [&] {
		const Image shown = play.Shot("02-console-lines");
		// The lines typed are echoed, each on a line of its own; before typing the console showed
		// only the log's.
		const int echoes = play.Checked("echoed lines drawn", EchoLines(shown));
		const int before = play.Checked("echoed lines drawn before typing", EchoLines(*open));
		play.Check(echoes >= 3, "the echoed lines are drawn: " + std::to_string(echoes) + " of " + std::to_string(lines.size()));
		play.Check(before < 3, "the echo check fails on the console before typing: " + std::to_string(before) + " lines");
	});

	// A failed statement stays in the line, with the cursor after it.
	Scenario::TypeLine(play, "nosuch()");
	play.Step("the failed statement is kept", [] { return Echoed("nosuch()") && std::string(Kx::luaConsole->GetInputBuffer()) == "nosuch()"; });
	play.Do("its error is shown", [&] {
		const std::vector<std::string> after = AfterEcho("nosuch()");
		play.Check(!after.empty() && after.front().find("attempt to call global 'nosuch'") != std::string::npos,
			"the error is shown: " + (after.empty() ? std::string("nothing") : after.front()));
	});
	Scenario::TypeText(play, " --");
	play.Step("typed after the kept statement", [] { return std::string(Kx::luaConsole->GetInputBuffer()).size() == 11; });
	play.Do("the cursor was at the end", [&] {
		play.Check(std::string(Kx::luaConsole->GetInputBuffer()) == "nosuch() --",
			"the keys went after the statement: \"" + std::string(Kx::luaConsole->GetInputBuffer()) + "\"");
	});
	play.Key(SDL_SCANCODE_ESCAPE);
	play.Step("the console closes", [] { return !Kx::luaConsole->IsActive(); });
	play.Run();
}

TEST(Scenario, ConsoleRunsTheReadmeLines)
{
	Scenario::RunScenario("ConsoleRunsTheReadmeLines");
}
