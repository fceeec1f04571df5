// The game menu's save page asks before a typed name replaces any file of the save folder: a
// readable copy ("x.json" beside the save "x", as drellic writes it), which the load page does not
// list, was replaced without a word; and so was a file that came into the folder after the page
// had read it. And its options page offers the switches of what the game draws, the ones the
// README lists.

#include "ReadmeSteps.h"
#include "ScenarioPlay.h"

#include "filesystem/FileSystem.h"
#include "game/Kx.h"
#include "graphics/Renderer.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using Scenario::Play;

namespace {
	std::string Menu(Play &play, const std::string &what)
	{
		return play.Lua("local m = require('kxgui.views.gamemenu') return " + what);
	}

	std::string SavePath(const std::string &name)
	{
		return FileSystem::JoinPath(FileSystem::userFiles.GetRoot(), "savefiles/" + name);
	}

	std::string ReadFile(const std::string &path)
	{
		std::ifstream in(path, std::ios::binary);
		std::ostringstream out;
		out << in.rdbuf();
		return out.str();
	}

	// Text as the keys give it, to whatever has the keyboard.
	void TypeText(const std::string &text)
	{
		SDL_Event e {};
		e.type = SDL_TEXTINPUT;
		e.text.windowID = SDL_GetWindowID(Kx::renderer->GetSDLWindow());
		std::memcpy(e.text.text, text.data(), std::min(text.size(), sizeof(e.text.text) - 1));
		SDL_PushEvent(&e);
	}

	std::string Lower(std::string text)
	{
		std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
		return text;
	}

	// The options the README's Escape row lists in its brackets after "options".
	std::string ReadmeOptions()
	{
		for (const Readme::KeyRow &row : Readme::ReadGameSection().keyRows) {
			if (row.keys != std::vector<std::string> { "Escape" })
				continue;
			const size_t from = row.what.find("options (");
			const size_t to = from == std::string::npos ? from : row.what.find(')', from);
			if (to != std::string::npos)
				return row.what.substr(from + 9, to - from - 9);
		}
		return "(no options in the README's Escape row)";
	}

	const std::string kCopy = "{\"readable\": \"the copy drellic wrote\"}\n";
} // namespace

TEST(ScenarioChild, DISABLED_GameMenuAsksBeforeReplacingAReadableCopy)
{
	Play play("GameMenuAsksBeforeReplacingAReadableCopy");
	play.SetDiagnosis([&] {
		return "menu: open " + Menu(play, "m.open") + ", page " + Menu(play, "m.page") + ", name " + Menu(play, "m.saveName") +
			", replace " + Menu(play, "m.replace") + ", message " + Menu(play, "m.message");
	});
	play.NewGameFromMenu();
	play.Do("a save \"x\" and its readable copy", [&] {
		const std::string saved = play.Lua("Game.SaveGame('x')");
		play.Check(saved.rfind("error", 0) != 0, "saved as x: " + saved);
		std::ofstream(SavePath("x.json"), std::ios::binary) << kCopy;
		play.Check(ReadFile(SavePath("x.json")) == kCopy, "the copy is written");
	});
	play.Key(SDL_SCANCODE_ESCAPE);
	play.Step("the menu", [&] { return Menu(play, "m.open") == "true"; });
	play.ClickButton("game menu", "kxgui.views.gamemenu", "save");
	play.Step("the save page", [&] { return Menu(play, "m.page") == "save"; });

	// "x.json" typed over the name offered.
	play.ClickButton("game menu", "kxgui.views.gamemenu", "savename");
	play.Step("the name field has the keyboard", [] { return ImGui::GetIO().WantTextInput; });
	play.Key(SDL_SCANCODE_A, KMOD_LCTRL);
	play.Do("type x.json", [] { TypeText("x.json"); });
	play.Step("the name typed", [&] { return Menu(play, "m.saveName") == "x.json"; });
	play.ClickButton("game menu", "kxgui.views.gamemenu", "write");
	play.Step("replacing asks first", [&] { return Menu(play, "m.replace") == "x.json"; });
	play.Do("the copy is still there", [&] {
		play.Check(ReadFile(SavePath("x.json")) == kCopy, "the first click replaced the readable copy");
		play.Check(Menu(play, "m.message") == "nil", "nothing saved yet: " + Menu(play, "m.message"));
	});
	play.ClickButton("game menu", "kxgui.views.gamemenu", "write");
	play.Step("saved on the second click", [&] { return Menu(play, "m.message and m.message:match('^Saved: ') ~= nil") == "true"; });
	play.Do("the copy replaced by a save", [&] {
		const std::string now = ReadFile(SavePath("x.json"));
		play.Check(now.size() > 2 && now[0] == '\x1f' && now[1] == '\x8b', "x.json is now a saved game (gzip)");
	});

	// The options page: the switches of what the game draws, as the README lists them.
	play.ClickButton("game menu", "kxgui.views.gamemenu", "back");
	play.ClickButton("game menu", "kxgui.views.gamemenu", "options");
	play.Step("the options page", [&] { return Menu(play, "m.page") == "options" && Menu(play, "m.buttons.speedlines ~= nil") == "true"; });
	play.Do("its entries", [&] {
		play.Check(Menu(play, "m.buttons.navtunnels") == "nil", "no switch of the navigation tunnels, which nothing draws");
		for (const char *id : { "muted", "speedlines", "hudtrails", "cockpit" })
			play.Check(Menu(play, std::string("m.buttons.") + id + " ~= nil") == "true", std::string("the page has ") + id);
		const std::string page = Lower(Menu(play, "(function() local t = {} for _, o in ipairs(m.options) do t[#t + 1] = o.label end "
												  "return table.concat(t, ', ') end)()"));
		play.Check(Lower(ReadmeOptions()) == page, "the README lists the page's options: \"" + ReadmeOptions() + "\" against \"" + page + "\"");
	});
	play.Run();
}

TEST(Scenario, GameMenuAsksBeforeReplacingAReadableCopy)
{
	Scenario::RunScenario("GameMenuAsksBeforeReplacingAReadableCopy");
}

// The save page open (its list of the folder read), a file comes into the folder, as one written
// from a shell; its name typed, the first click asks and leaves it as it is, the second replaces it.
TEST(ScenarioChild, DISABLED_GameMenuAsksBeforeReplacingAFileThatCameLater)
{
	Play play("GameMenuAsksBeforeReplacingAFileThatCameLater");
	const std::string kLate = "a file written while the save page was open\n";
	play.SetDiagnosis([&] {
		return "menu: open " + Menu(play, "m.open") + ", page " + Menu(play, "m.page") + ", name " + Menu(play, "m.saveName") +
			", replace " + Menu(play, "m.replace") + ", message " + Menu(play, "m.message");
	});
	play.NewGameFromMenu();
	play.Key(SDL_SCANCODE_ESCAPE);
	play.Step("the menu", [&] { return Menu(play, "m.open") == "true"; });
	play.ClickButton("game menu", "kxgui.views.gamemenu", "save");
	play.Step("the save page, the folder read", [&] {
		return Menu(play, "m.page") == "save" && play.Lua("require('kxgui.views.mainmenu').listed ~= nil") == "true";
	});
	play.Do("no file \"late\" when the page read the folder", [&] {
		play.Check(play.Lua("require('kxgui.views.mainmenu').listed.late == nil") == "true", "the folder had no \"late\"");
	});
	play.Frames(5);
	play.Do("a file \"late\" comes into the folder", [&] {
		std::ofstream(SavePath("late"), std::ios::binary) << kLate;
		play.Check(ReadFile(SavePath("late")) == kLate, "the file is written");
	});

	play.ClickButton("game menu", "kxgui.views.gamemenu", "savename");
	play.Step("the name field has the keyboard", [] { return ImGui::GetIO().WantTextInput; });
	play.Key(SDL_SCANCODE_A, KMOD_LCTRL);
	play.Do("type late", [] { TypeText("late"); });
	play.Step("the name typed", [&] { return Menu(play, "m.saveName") == "late"; });
	play.ClickButton("game menu", "kxgui.views.gamemenu", "write");
	play.Step("the click is taken: asked or saved", [&] { return Menu(play, "m.replace ~= nil or m.message ~= nil") == "true"; });
	play.Do("the first click asks and leaves the file", [&] {
		play.Check(Menu(play, "m.replace") == "late", "the click asks before replacing \"late\": replace " + Menu(play, "m.replace") + ", message " + Menu(play, "m.message"));
		play.Check(ReadFile(SavePath("late")) == kLate, "the first click left the file as it was");
		play.Check(Menu(play, "m.message") == "nil", "nothing saved yet: " + Menu(play, "m.message"));
	});
	play.ClickButton("game menu", "kxgui.views.gamemenu", "write");
	play.Step("saved on the second click", [&] { return Menu(play, "m.message and m.message:match('^Saved: ') ~= nil") == "true"; });
	play.Do("the file replaced by a save", [&] {
		const std::string now = ReadFile(SavePath("late"));
		play.Check(now.size() > 2 && now[0] == '\x1f' && now[1] == '\x8b', "\"late\" is now a saved game (gzip)");
	});
	play.Run();
}

TEST(Scenario, GameMenuAsksBeforeReplacingAFileThatCameLater)
{
	Scenario::RunScenario("GameMenuAsksBeforeReplacingAFileThatCameLater");
}
