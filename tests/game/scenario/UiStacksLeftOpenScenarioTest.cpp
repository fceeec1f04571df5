// A UI stack that a script leaves unbalanced in the game's own UI handler ("game"): a colour, a
// style variable, an id and a font left pushed, at the end of the window the script began them in
// and at the handler's top level, and a window begun and never ended. Each is ended where ImGui
// would check it, the recovery is logged ("ImGui error handler cleaned up", each step on a line),
// and the game goes on: the next frame runs the handler again. ImGui 1.86 asserts on each, which
// ended the program.

#include "ScenarioPlay.h"

#include "core/Log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Scenario::Play;

namespace {

	struct UiStackCase {
		const char *name;
		const char *lines; // the handler's, with ui = require('KxGui')
		std::vector<const char *> logged; // lines of the recovery's text
	};

	// In a window of the script's own, ended by the script; then the same at the handler's top
	// level (the frame's implicit window), where the handler's return ends it.
	const std::vector<UiStackCase> kUiStacksLeftOpen = {
		{ "a colour in a window",
			"ui.Begin('##w', {'NoSavedSettings'}) ui.PushStyleColor('Text', Color(255, 0, 0, 255)) ui.Text('x') ui.End()",
			{ "Recovered from missing PopStyleColor() in '##w' for ImGuiCol_Text" } },
		{ "a style variable in a window", "ui.Begin('##w', {'NoSavedSettings'}) ui.PushStyleVar('Alpha', 0.5) ui.Text('x') ui.End()",
			{ "Recovered from missing PopStyleVar() in '##w'" } },
		{ "an id in a window", "ui.Begin('##w', {'NoSavedSettings'}) ui.PushID('x') ui.Text('x') ui.End()",
			{ "Recovered from missing PopID() in '##w'" } },
		{ "a font in a window",
			"ui.Begin('##w', {'NoSavedSettings'}) UI_T.font = Engine.kxgui:PushFont('orvalline', 14) ui.Text('x') ui.End()",
			{ "Recovered from missing PopFont() in '##w'" } },
		{ "a window", "ui.Begin('##w', {'NoSavedSettings'}) ui.PushStyleColor('Text', Color(255, 0, 0, 255)) ui.Text('x')",
			{ "Recovered from missing PopStyleColor() in '##w' for ImGuiCol_Text\nRecovered from missing End() for '##w'" } },
		{ "a colour at the top level", "ui.PushStyleColor('Text', Color(255, 0, 0, 255))",
			{ "Recovered from missing PopStyleColor() in 'Debug##Default' for ImGuiCol_Text" } },
		{ "a style variable at the top level", "ui.PushStyleVar('Alpha', 0.5)", { "Recovered from missing PopStyleVar() in 'Debug##Default'" } },
		{ "an id at the top level", "ui.PushID('x')", { "Recovered from missing PopID() in 'Debug##Default'" } },
		{ "a font at the top level", "UI_T.font = Engine.kxgui:PushFont('orvalline', 14)",
			{ "Recovered from missing PopFont() in 'Debug##Default'" } },
	};

	// The game's handler, wrapped: it runs the job posted (once) after the game's own, and counts
	// the frames it ran in.
	const char *kUiStacksInstall = R"lua(
UI_T = { frames = 0 }
local ui = require('KxGui')
local game = ui.handlers.game
ui.handlers.game = function(dt)
	if game then game(dt) end
	UI_T.frames = UI_T.frames + 1
	local job = UI_T.job
	if job then
		UI_T.job = nil
		UI_T.ranAt = UI_T.frames
		job()
	end
end
)lua";

} // namespace

TEST(ScenarioChild, DISABLED_UiStacksLeftOpen)
{
	Play play("UiStacksLeftOpen");
	// The recovery texts logged since the case began.
	auto recovered = std::make_shared<std::string>();
	auto ended = std::make_shared<int>(0); // the cases whose every line was logged
	play.Do("the log is read", [recovered] {
		Log::GetLog().listeners.connect([recovered](DateTime, Log::Severity, std::string_view text) {
			if (text.find("ImGui error handler cleaned up:") != std::string_view::npos)
				recovered->append(text).append("\n");
		});
	});
	play.NewGameFromMenu();
	play.Do("the game's handler is wrapped", [&play] { play.Check(play.Lua(kUiStacksInstall + std::string("return 'ok'")) == "ok", "installed"); });
	play.Step(
		"the game's own handler ran, leaving nothing open", [&play] { return play.Lua("return UI_T.frames > 2") == "true"; },
		[&play, recovered] { play.Check(recovered->empty(), "no recovery: " + *recovered); });
	for (const UiStackCase &c : kUiStacksLeftOpen) {
		const std::string name = c.name;
		play.Do(name + " left open", [&play, recovered, c] {
			recovered->clear();
			play.Check(play.Lua(std::string("UI_T.ranAt, UI_T.font = nil, nil UI_T.job = function() local ui = require('KxGui') ") + c.lines +
						   " end return 'posted'") == "posted",
				"the job is posted");
		});
		play.Step(
			name + ": the handler ran it, and the next frame", [&play] { return play.Lua("return UI_T.ranAt ~= nil and UI_T.frames > UI_T.ranAt") == "true"; },
			[&play, recovered, ended, c, name] {
				if (std::string(c.lines).find("PushFont") != std::string::npos)
					play.Check(play.Lua("return UI_T.font") == "true", name + ": the font was pushed");
				bool all = true;
				for (const char *line : c.logged)
					all &= play.Check(recovered->find(line) != std::string::npos, name + ": logged '" + line + "': " + *recovered);
				*ended += all;
			});
	}
	play.Do("every case", [&play, ended] { play.Checked("left open, ended and logged", *ended); });
	play.Run();
}

TEST(UiStacksLeftOpen, AreEndedLoggedAndTheGameGoesOn)
{
	// RunScenario checks the exit status (0: no assertion ended it) and every step's checks.
	const Scenario::ScenarioRun run = Scenario::RunScenario("UiStacksLeftOpen");
	const std::string all = "CHECKED left open, ended and logged=" + std::to_string(kUiStacksLeftOpen.size());
	EXPECT_EQ(run.figures, std::vector<std::string> { all }) << run.output.substr(run.output.size() > 8000 ? run.output.size() - 8000 : 0);
}
