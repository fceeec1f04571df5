// The object viewer's own lines (the viewing distance and the object, the system path) and the
// comms log's last lines both stay readable at 1280x720 and at 640x480: with four lines in the
// log, which the pilot's keys put there, the log stands clear of the viewer's lines. The viewer's
// window is a strip without a background reaching the bottom right corner, so its lines are
// measured, not its rectangle.

#include "ScenarioPlay.h"

#include "game/Game.h"
#include "game/Kx.h"
#include "ship/Player.h"
#include "views/ObjectViewerView.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include <algorithm>
#include <memory>
#include <string>

using Scenario::Image;
using Scenario::Play;

namespace {
	std::string Place(Play &play)
	{
		return play.Lua("local h = require('kxgui.views.hud') local r = h.Readings() return r and h.PlaceText(r)");
	}

	// A window's rectangle as drawn in the last frame (empty when it was not).
	ImRect WindowRect(const char *name)
	{
		ImGuiWindow *w = ImGui::FindWindowByName(name);
		if (!w || !w->WasActive)
			return ImRect();
		return w->Rect();
	}

	// What the object viewer's lines took in the last frame: from where its window's content
	// starts to as far right and down as its text reached.
	ImRect InfoLines()
	{
		ImGuiWindow *w = ImGui::FindWindowByName(ObjectViewerView::kInfoWindow);
		if (!w || !w->WasActive)
			return ImRect();
		return ImRect(w->DC.CursorStartPos, w->DC.CursorMaxPos);
	}

	std::string Text(const ImRect &r)
	{
		return std::to_string(int(r.Min.x)) + "," + std::to_string(int(r.Min.y)) + " to " + std::to_string(int(r.Max.x)) + "," +
			std::to_string(int(r.Max.y));
	}

	// The strokes of white text in the rectangle: bright pixels with a dark one two pixels to the
	// left or right. A lit hull or a glow is bright over many pixels in a row; a star is a point.
	int Strokes(const Image &image, const ImRect &r)
	{
		const auto bright = [](const uint8_t *p) { return std::min({ p[0], p[1], p[2] }) > 170; };
		const auto dark = [](const uint8_t *p) { return std::max({ p[0], p[1], p[2] }) < 80; };
		const int x0 = std::max(2, int(r.Min.x)), x1 = std::min(image.width - 2, int(r.Max.x));
		return image.Count(x0, int(r.Min.y), x1, int(r.Max.y), [&](const uint8_t *p) {
			return bright(p) && (dark(p - 6) || dark(p + 6));
		});
	}

	// The viewer's two lines hold some forty characters: a few hundred strokes.
	bool LinesWritten(const Image &image, const ImRect &lines)
	{
		return Strokes(image, lines) > 150;
	}

	void LinesClearOfTheCommsLog(const std::string &name, int width, int height)
	{
		Play play(name);
		play.NewGameFromMenu();
		// Four lines in the comms log, from the pilot's keys.
		play.Key(SDL_SCANCODE_F5);
		play.Step("in flight", [&] { return Place(play) == "In flight near Quay Station"; });
		play.Key(SDL_SCANCODE_H);
		play.Key(SDL_SCANCODE_F6);
		play.Step("the target menu", [&] { return play.Lua("(require('kxgui.views.pilot').menu or {}).id") == "target"; });
		play.Key(SDL_SCANCODE_F6);
		play.Step("the station targeted", [&] { return play.Lua("Game.player:GetNavTarget() and Game.player:GetNavTarget():GetLabel()") == "Quay Station"; });
		play.Key(SDL_SCANCODE_H);
		play.Step("four lines in the log", [&] { return play.Lua("#require('modules.CommsLog').Last(4)") == "4"; });
		// Held still, so that two frames differ only in what the test changes.
		play.Key(SDL_SCANCODE_F12);
		play.Step("paused", [] { return Kx::game->GetTimeAccel() == Game::TimeAccel::Paused; });

		play.KeyDown(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
		play.Key(SDL_SCANCODE_F10, KMOD_LCTRL);
		play.KeyDown(SDL_SCANCODE_LCTRL, false);
		play.Step("the object viewer", [] { return Kx::game && Kx::currentView == Kx::game->GetObjectViewerView(); });
		auto with = std::make_shared<Image>();
		play.Step("the view stands still", [&] {
			const Image now = play.Shot("01-viewer-and-comms");
			const bool still = with->width == now.width && now.Differing(*with, 0, 0, now.width, now.height) <= 4;
			*with = now;
			return still;
		});
		auto info = std::make_shared<ImRect>();
		auto comms = std::make_shared<ImRect>();
		play.Do("where the lines are", [&] {
			*info = InfoLines();
			*comms = WindowRect("##comms");
			play.Check(with->width == width && with->height == height, "the frame is " + std::to_string(with->width) + "x" + std::to_string(with->height));
			play.Check(info->GetHeight() > ImGui::GetTextLineHeight() * 1.5f && comms->GetArea() > 0,
				"both are drawn, the viewer's two lines and the log: " + Text(*info) + " and " + Text(*comms));
			play.Check(!info->Overlaps(*comms), "the comms log leaves the viewer's lines free: " + Text(*info) + " and " + Text(*comms));
			play.Check(LinesWritten(*with, *info), "the viewer's lines are written: " + std::to_string(Strokes(*with, *info)) + " strokes");
			play.Checked("strokes of the viewer's lines", Strokes(*with, *info));
			// The comms log hidden: the viewer's lines stay as they were, the log's place changes.
			play.Lua("require('kxgui.views.hud').commsLines = 0");
		});
		play.Frames(2);
		play.Do("the frame without the comms log", [&] {
			const Image without = play.Shot("02-viewer-alone");
			play.Lua("require('kxgui.views.hud').commsLines = 4");
			const int inInfo = with->Differing(without, int(info->Min.x), int(info->Min.y), int(info->Max.x), int(info->Max.y));
			const int inComms = with->Differing(without, int(comms->Min.x), int(comms->Min.y), int(comms->Max.x), int(comms->Max.y));
			play.Checked("comms log pixels", inComms);
			play.Check(inComms > 200, "the comms log is drawn: " + std::to_string(inComms) + " pixels");
			play.Check(inInfo == 0, "nothing of the comms log over the viewer's lines: " + std::to_string(inInfo) + " pixels");
			// Without a target the viewer writes no lines: the check on them fails there.
			play.Lua("Game.player:SetNavTarget(nil)");
		});
		play.Step("no target", [] { return !Kx::player->GetNavTarget(); });
		play.Frames(2);
		play.Do("the frame without the viewer's lines", [&] {
			const Image bare = play.Shot("03-no-target");
			play.Check(!InfoLines().GetArea(), "no lines without a target");
			play.Checked("strokes without the viewer's lines", Strokes(bare, *info));
			play.Check(!LinesWritten(bare, *info), "the lines check fails without them: " + std::to_string(Strokes(bare, *info)) + " strokes");
		});
		play.Run({ "ScrWidth=" + std::to_string(width), "ScrHeight=" + std::to_string(height) });
	}
} // namespace

TEST(ScenarioChild, DISABLED_ObjectViewerLinesClearOfTheCommsLogAt1280x720)
{
	LinesClearOfTheCommsLog("ObjectViewerLinesClearOfTheCommsLogAt1280x720", 1280, 720);
}

TEST(ScenarioChild, DISABLED_ObjectViewerLinesClearOfTheCommsLogAt640x480)
{
	LinesClearOfTheCommsLog("ObjectViewerLinesClearOfTheCommsLogAt640x480", 640, 480);
}

TEST(Scenario, ObjectViewerLinesClearOfTheCommsLogAt1280x720)
{
	Scenario::RunScenario("ObjectViewerLinesClearOfTheCommsLogAt1280x720");
}

TEST(Scenario, ObjectViewerLinesClearOfTheCommsLogAt640x480)
{
	Scenario::RunScenario("ObjectViewerLinesClearOfTheCommsLogAt640x480");
}
