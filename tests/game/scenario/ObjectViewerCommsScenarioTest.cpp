// The object viewer's own lines (the viewing distance, the object) and the comms log's last lines
// both stay readable at 1280x720: with four lines in the log, which the pilot's keys put there,
// neither window covers the other's text.

#include "ScenarioPlay.h"

#include "game/Game.h"
#include "game/Kx.h"
#include "views/ObjectViewerView.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include <memory>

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

	// The rows of the object viewer's text: its two lines inside the window's padding.
	ImRect InfoLines()
	{
		ImGuiWindow *w = ImGui::FindWindowByName(ObjectViewerView::kInfoWindow);
		if (!w || !w->WasActive)
			return ImRect();
		const ImVec2 at = w->DC.CursorStartPos;
		return ImRect(at, ImVec2(w->Rect().Max.x, at.y + 2.0f * ImGui::GetTextLineHeightWithSpacing()));
	}

	std::string Text(const ImRect &r)
	{
		return std::to_string(int(r.Min.x)) + "," + std::to_string(int(r.Min.y)) + " to " + std::to_string(int(r.Max.x)) + "," +
			std::to_string(int(r.Max.y));
	}
} // namespace

TEST(ScenarioChild, DISABLED_ObjectViewerLinesClearOfTheCommsLog)
{
	Play play("ObjectViewerLinesClearOfTheCommsLog");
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
	play.Do("where the windows are", [&] {
		*info = InfoLines();
		*comms = WindowRect("##comms");
		play.Check(info->GetArea() > 0 && comms->GetArea() > 0, "both windows are drawn: " + Text(*info) + " and " + Text(*comms));
		play.Check(!info->Overlaps(*comms), "the comms log leaves the viewer's lines free: " + Text(*info) + " and " + Text(*comms));
		play.Check(with->Lit(int(info->Min.x), int(info->Min.y), int(info->Max.x), int(info->Max.y), 150) > 100,
			"the viewer's lines are written");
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
	});
	play.Run({ "ScrWidth=1280", "ScrHeight=720" });
}

TEST(Scenario, ObjectViewerLinesClearOfTheCommsLog)
{
	Scenario::RunScenario("ObjectViewerLinesClearOfTheCommsLog");
}
