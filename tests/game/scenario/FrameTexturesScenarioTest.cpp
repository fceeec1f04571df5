// The textures a frame's draw lists name live until the frame is rendered, in a running game. The
// game's UI handler is replaced by one that runs a job inside a window of its own, one job a frame;
// after that frame's render (the steps run after it) the interface says how many textures the frame
// held and how many of its draw commands named a texture it did not hold (Instance::Render checks
// each command before the renderer reads it). Each job draws an image whose owner goes before the
// render: a portrait made, drawn and collected; a spinner and a sector map kept and drawn twice at
// two sizes (the second draw rebuilds the render target the first one queued), and one of each made,
// drawn, let go and collected; the sector view's own map drawn twice at two sizes. Without the hold
// each of those frames names a texture it does not hold, freed (or, its address taken again, another
// one) by the render. A script's id whose face was collected, with no texture made since, is refused
// by every function that takes a texture, which a live image's id passes.

#include "ScenarioPlay.h"

#include "game/GameLoop.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "ui/Instance.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

using Scenario::Play;

namespace {

	// The handler: one job a frame (FTX.job), inside a window, its answer in FTX.answer.
	const char *kFrameTexturesHandler = R"(FTX = { frames = 0 }
local ui = require('KxGui')
ui.handlers.game = function()
	local job = FTX.job
	if not job then return end
	FTX.job = nil
	ui.SetNextWindowPos(Vector2(0, 0), 'Always')
	ui.SetNextWindowSize(Vector2(700, 500), 'Always')
	ui.Begin('FTX-window', 0)
	local ok, answer = pcall(job, ui)
	ui.End()
	FTX.answer = ok and (answer or 'done') or ('error: ' .. tostring(answer))
end
return 'ok')";

	// The functions that take a texture, each called with the id given; a live image's id and a
	// collected face's in turn. Their answers, one line each: "<name> live=<ok or error> dead=<ok
	// or error>", sorted.
	const char *kFrameTexturesRefusals = R"(FTX.job = function(ui)
	local V, white = Vector2, Color(255, 255, 255, 255)
	local live = require('KxGui.Modules.Image').New('icons/badge.png').id
	local weak = setmetatable({}, { __mode = 'v' })
	weak[1] = require('KxGui.Modules.Face').New(nil, 7)
	local dead = weak[1].textureId
	collectgarbage() collectgarbage()
	if weak[1] ~= nil then return 'the face was not collected' end
	local calls = {
		Image = function(t) ui.Image(t, V(16, 16), V(0, 0), V(1, 1), white) end,
		ImageButton = function(t) ui.ImageButton('FTX-b', t, V(16, 16), V(0, 0), V(1, 1), 0, white, white) end,
		ButtonImageSized = function(t) ui.ButtonImageSized(t, V(20, 20), V(16, 16), V(0, 0), V(1, 1), 2, white, white) end,
		AddImage = function(t) ui.AddImage(t, V(0, 0), V(16, 16), V(0, 0), V(1, 1), white) end,
		AddImageQuad = function(t) ui.AddImageQuad(t, V(0, 0), V(16, 0), V(16, 16), V(0, 16), V(0, 0), V(1, 0), V(1, 1), V(0, 1), white) end,
		RadialMenu = function(t) ui.RadialMenu(V(50, 50), 'FTX-radial', 0, { { id = t, uv0 = V(0, 0), uv1 = V(1, 1) } }, { white }, { 'x' }, 32, 4) end,
	}
	local lines = {}
	for name, call in pairs(calls) do
		local okLive, live_ = pcall(call, live)
		local okDead, dead_ = pcall(call, dead)
		lines[#lines + 1] = name .. ' live=' .. (okLive and 'ok' or tostring(live_)) .. ' dead=' .. (okDead and 'ok' or tostring(dead_))
	end
	table.sort(lines)
	return table.concat(lines, '\n')
end
return 'ok')";

	struct FrameCase {
		const char *name;
		const char *job; // the body of FTX.job(ui); returns what it arranged
		const char *arranged; // its answer when the arrangement happened
		size_t textures; // the textures the frame draws, beyond the empty frame's
	};
	const FrameCase kFrameCases[] = {
		{ "a portrait made, drawn and collected",
			"local weak = setmetatable({}, { __mode = 'v' }) "
			"weak[1] = require('KxGui.Modules.Face').New(nil, 5) "
			"ui.Image(weak[1].textureId, Vector2(96, 96), Vector2(0, 0), Vector2(1, 1), Color(255, 255, 255, 255)) "
			"collectgarbage() collectgarbage() "
			"return weak[1] == nil and 'collected' or 'kept'",
			"collected", 1 },
		{ "a kept spinner drawn at two sizes, and one made, drawn and collected",
			"local S = require('KxGui.Modules.ModelSpinner') "
			"FTX.spinner = FTX.spinner or S() FTX.spinner:setModel('kestrel') "
			"FTX.spinner:setSize(Vector2(96, 96)) FTX.spinner:draw() FTX.spinner:setSize(Vector2(128, 128)) FTX.spinner:draw() "
			"local weak = setmetatable({}, { __mode = 'v' }) "
			"weak[1] = S() weak[1]:setModel('kestrel') weak[1]:setSize(Vector2(64, 64)) weak[1]:draw() "
			"collectgarbage() collectgarbage() "
			"return weak[1] == nil and 'collected' or 'kept'",
			"collected", 3 },
		{ "a kept sector map drawn at two sizes, and one made, drawn and collected",
			"local SM = require('SectorMap') FTX.map = FTX.map or SM(function() end) "
			"FTX.map:SetSize(Vector2(200, 150)) FTX.map:Draw() FTX.map:SetSize(Vector2(240, 180)) FTX.map:Draw() "
			"local weak = setmetatable({}, { __mode = 'v' }) "
			"weak[1] = SM(function() end) weak[1]:SetSize(Vector2(100, 80)) weak[1]:Draw() "
			"collectgarbage() collectgarbage() "
			"return weak[1] == nil and 'collected' or 'kept'",
			"collected", 3 },
		{ "the sector view's map drawn at two sizes",
			"local m = Game.sectorView:GetMap() "
			"m:SetSize(Vector2(200, 150)) m:Draw() m:SetSize(Vector2(240, 180)) m:Draw() "
			"return 'drawn'",
			"drawn", 2 },
	};

	// Posts a job for the next frame and waits for its answer; then reads what the render found.
	void RunJob(Play &play, const std::string &what, const std::string &post, std::shared_ptr<std::string> answer,
		std::function<void()> after)
	{
		play.Do(what + ": posted", [&play, what, post] {
			play.Check(play.Lua("FTX.answer = nil " + post) == "ok", what + ": the job is posted");
		});
		play.Step(
			what + ": drawn and rendered", [&play] { return play.Lua("return FTX.answer ~= nil") == "true"; },
			[&play, answer, after] {
				*answer = play.Lua("return FTX.answer");
				after();
			},
			60);
	}

} // namespace

TEST(ScenarioChild, DISABLED_FrameTexturesLiveUntilTheRender)
{
	Play play("FrameTexturesLiveUntilTheRender");
	play.Step(
		"main menu", [] { return Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); }, {}, 3000);
	play.NewGameFromMenu();
	play.Do("the handler", [&play] { play.Check(play.Lua(kFrameTexturesHandler) == "ok", "the handler is installed"); });

	// The empty frame: what the frame holds besides the jobs' images (nothing else is drawn).
	auto baseline = std::make_shared<size_t>(0);
	auto unheld = std::make_shared<size_t>(0);
	auto answer = std::make_shared<std::string>();
	RunJob(play, "an empty frame", "FTX.job = function() return 'empty' end return 'ok'", answer, [&play, baseline, unheld, answer] {
		play.Check(*answer == "empty", "the empty job ran: " + *answer);
		*baseline = Kx::ui->GetNumLastFrameTextures();
		*unheld = Kx::ui->GetNumUnheldTextureDraws();
		play.Check(*unheld == 0, "no frame so far named a texture it did not hold: " + std::to_string(*unheld));
	});

	for (const FrameCase &c : kFrameCases) {
		const std::string what = c.name;
		RunJob(play, what, std::string("FTX.job = function(ui) ") + c.job + " end return 'ok'", answer,
			[&play, what, c, baseline, unheld, answer] {
				play.Check(*answer == c.arranged, what + ": arranged (" + *answer + ")");
				const size_t held = Kx::ui->GetNumLastFrameTextures();
				play.Check(held == *baseline + c.textures, what + ": the frame held " + std::to_string(held) + " textures, the empty one " + std::to_string(*baseline) + ", expected " + std::to_string(c.textures) + " more");
				const size_t now = Kx::ui->GetNumUnheldTextureDraws();
				play.Check(now == *unheld, what + ": every draw command of the rendered frame named a texture it held (" + std::to_string(now - *unheld) + " did not)");
				*unheld = now;
			});
	}

	RunJob(play, "a collected face's id", kFrameTexturesRefusals, answer, [&play, answer] {
		std::map<std::string, std::string> lines;
		std::istringstream in(*answer);
		for (std::string line; std::getline(in, line);)
			lines[line.substr(0, line.find(' '))] = line;
		const char *const functions[] = { "AddImage", "AddImageQuad", "ButtonImageSized", "Image", "ImageButton", "RadialMenu" };
		play.Check(lines.size() == std::size(functions), "every function answered: " + *answer);
		for (const char *f : functions) {
			const std::string &line = lines[f];
			play.Check(line.find(" live=ok ") != std::string::npos, std::string(f) + " takes a live image's id: " + line);
			const std::string refusal = std::string("KxGui.") + f + ": the texture id ";
			play.Check(line.find(" dead=") != std::string::npos && line.find(refusal) != std::string::npos &&
					line.find("names no live texture") != std::string::npos,
				std::string(f) + " refuses the collected face's id, naming itself: " + line);
		}
	});
	play.Run();
}

TEST(Scenario, FrameTexturesLiveUntilTheRender)
{
	Scenario::RunScenario("FrameTexturesLiveUntilTheRender");
}
