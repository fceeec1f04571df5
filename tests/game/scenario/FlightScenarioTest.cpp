// Flight: undocked from the start station, the autopilot flies the ship to the planet below while
// the pilot raises and lowers the time acceleration with the game's keys; there the nose is
// turned to the planet, Ctrl+I opens the debug window, whose world view tab tells where the
// ship is, and Ctrl+F10 shows the planet, the navigation target, in the object viewer.

#include "ScenarioFrames.h"
#include "ScenarioPlay.h"

#include "game/Game.h"
#include "game/GameViews.h"
#include "game/Kx.h"
#include "ship/Player.h"
#include "ui/PerfInfo.h"
#include "views/ObjectViewerView.h"
#include "views/WorldView.h"
#include "world/Frame.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <memory>

using Scenario::Image;
using Scenario::Play;
using Scenario::ReadingsDrawn;

namespace {
	// The time acceleration and the one asked for, as the scripts name them ("1000x 10000x").
	std::string Accel(Play &play)
	{
		return play.Lua("Game.GetTimeAcceleration() .. ' ' .. Game.GetRequestedTimeAcceleration()");
	}

	void PressTimes(Play &play, SDL_Scancode key, int times)
	{
		for (int i = 0; i < times; ++i)
			play.Key(key);
	}

	// The debug window's tab of that name (what its tooltip says), with the bar it is in.
	const ImGuiTabItem *DebugTab(const std::string &name, ImGuiTabBar **barOut)
	{
		ImGuiContext &g = *GImGui;
		for (int i = 0; i < g.TabBars.GetMapSize(); ++i)
			if (ImGuiTabBar *bar = g.TabBars.TryGetMapData(i))
				for (const ImGuiTabItem &tab : bar->Tabs)
					if (std::string(bar->GetTabName(&tab)).find("###" + name) != std::string::npos) {
						*barOut = bar;
						return &tab;
					}
		return nullptr;
	}

	// The debug window's own background, the interface's plain dark grey (24, 26, 31).
	bool DebugPanel(const uint8_t *p)
	{
		return std::abs(p[0] - 24) <= 4 && std::abs(p[1] - 26) <= 4 && std::abs(p[2] - 31) <= 4;
	}

	// The debug style's field colour (33, 36, 43), which its scroll bars have too.
	bool DebugField(const uint8_t *p)
	{
		return std::abs(p[0] - 33) <= 2 && std::abs(p[1] - 36) <= 2 && std::abs(p[2] - 43) <= 2;
	}
	// The inside of a check box of the debug window: its field colour six pixels off on every
	// side too (a scroll bar is narrower).
	int BoxPixels(const Image &image, int x0, int y0, int x1, int y1)
	{
		const int row = image.width * 3;
		return image.Count(std::max(6, x0), std::max(6, y0), std::min(image.width - 6, x1), std::min(image.height - 6, y1),
			[&](const uint8_t *p) {
				return DebugField(p) && DebugField(p - 18) && DebugField(p + 18) && DebugField(p - 6 * row) && DebugField(p + 6 * row);
			});
	}

	// The world view tab's body: its two terrain switches and its lines of text.
	struct TabPixels {
		int boxes = 0, text = 0;
		std::string Text() const { return std::to_string(boxes) + " box pixels, " + std::to_string(text) + " text pixels"; }
	};
	TabPixels MeasureTab(const Image &image, int x0, int y0, int x1, int y1)
	{
		return { BoxPixels(image, x0, y0, x1, y1), image.Lit(x0, y0, x1, y1, 180) };
	}
	bool WorldTabDrawn(const TabPixels &t)
	{
		return t.boxes > 100 && t.text > 300;
	}

	const ImGuiWindow *DebugWindow() { return ImGui::FindWindowByName("###Performance"); }

	// Pixels of stars between radii r0 and r1 about the middle of the view: lit points brighter by
	// far than the sky three pixels off on each side (a lit disc, a glow or a hull is lit over more).
	int Stars(const Image &image, double r0, double r1)
	{
		const int cx = image.width / 2, cy = image.height / 2, reach = int(std::ceil(r1)), row = image.width * 3;
		const auto level = [](const uint8_t *p) { return int(std::max({ p[0], p[1], p[2] })); };
		return image.Count(std::max(3, cx - reach), std::max(3, cy - reach), std::min(image.width - 3, cx + reach),
			std::min(image.height - 3, cy + reach), [&](const uint8_t *p) {
				const size_t at = size_t(p - image.rgb.data()) / 3;
				const double dx = double(int(at % size_t(image.width)) - cx), dy = double(int(at / size_t(image.width)) - cy);
				const double d = std::sqrt(dx * dx + dy * dy);
				const int v = level(p);
				return d >= r0 && d < r1 && v > 60 && v >= level(p - 9) + 25 && v >= level(p + 9) + 25 &&
					v >= level(p - 3 * row) + 25 && v >= level(p + 3 * row) + 25;
			});
	}

	// A dark disc of that radius across the middle of the view, hiding the stars that shine in a
	// ring just outside it (past its air's glow): the stars inside are a tenth as dense at most.
	// A view of open sky has stars inside too; a black frame has none in the ring.
	struct DiscStars {
		int inside = 0, ring = 0;
		std::string Text() const { return std::to_string(inside) + " star pixels on the disc, " + std::to_string(ring) + " in the ring"; }
	};
	DiscStars MeasureDisc(const Image &image, double radius)
	{
		return { Stars(image, 0.0, 0.8 * radius), Stars(image, 1.2 * radius, 1.6 * radius) };
	}
	bool DiscHidesTheStars(const DiscStars &s)
	{
		// The ring's area is 1.75 times the inner disc's.
		return s.ring >= 300 && s.inside * 10 * 175 <= s.ring * 100;
	}

	// The planet's radius on the screen, in pixels, seen from the ship at that distance from its
	// centre through the world view's projection.
	double DiscRadius(double radius, double distance)
	{
		const auto *world = dynamic_cast<const WorldView *>(Kx::game->GetViews()->Get(GameViews::Index::World));
		const double t = std::tan(std::asin(radius / distance));
		return std::abs(world->CameraSpaceToScreenSpace(vector3d(t, 0.0, -1.0)).x - world->CameraSpaceToScreenSpace(vector3d(0.0, 0.0, -1.0)).x);
	}

	// The object viewer's editor down the right of the view: the fields of its values, in the
	// interface's field colour (28, 44, 70), and the labels over them.
	struct EditorPixels {
		int fields = 0, text = 0;
		std::string Text() const { return std::to_string(fields) + " field pixels, " + std::to_string(text) + " text pixels"; }
	};
	EditorPixels MeasureEditor(const Image &image)
	{
		const auto field = [](const uint8_t *p) { return std::abs(p[0] - 28) <= 4 && std::abs(p[1] - 44) <= 4 && std::abs(p[2] - 70) <= 4; };
		return { image.Count(650, 0, 800, 580, field), image.Lit(650, 0, 800, 580, 180) };
	}
	bool EditorDrawn(const EditorPixels &e)
	{
		return e.fields > 5000 && e.text > 1000;
	}

	// The readings' text that changed between two frames: pixels of the panel's lines that are
	// written on one and not on the other (the view behind shows through the panel only dimly).
	int ReadingsTextChanged(const Image &a, const Image &b)
	{
		if (a.width != b.width || a.height != b.height)
			return a.width * a.height;
		const auto written = [](const uint8_t *p) { return std::max({ p[0], p[1], p[2] }) > 180; };
		return a.Count(8, 8, 200, 130, [&](const uint8_t *p) { return written(p) != written(&b.rgb[size_t(p - a.rgb.data())]); });
	}

	// The readings show a change between two frames: drawn on both (their panel and lines, which
	// only they draw there) and their text changed. Changed pixels alone also count the readings
	// of one frame against a black one, or one without them.
	bool ReadingsShowAChange(const Image &a, const Image &b)
	{
		return Scenario::ReadingsDrawn(Scenario::MeasureReadings(a)) && Scenario::ReadingsDrawn(Scenario::MeasureReadings(b)) &&
			ReadingsTextChanged(a, b) > 20;
	}
} // namespace

TEST(ScenarioChild, DISABLED_FliesToThePlanetUnderAutopilot)
{
	Play play("FliesToThePlanetUnderAutopilot");
	auto docked = std::make_shared<Image>();
	auto fast = std::make_shared<Image>();
	auto facing = std::make_shared<Image>();
	auto rendererTab = std::make_shared<Image>();
	auto worldTab = std::make_shared<Image>();
	auto openedAt = std::make_shared<int>(0);
	auto quayRadius = std::make_shared<double>(0.0);
	auto fastest = std::make_shared<GameContext::TimeAccel>(GameContext::TimeAccel::Paused);
	play.NewGameFromMenu();
	play.Frames(3);
	play.Do("the view from the dock", [&] { *docked = play.Shot("01-docked"); });
	// Docked, the game runs as fast as asked: three steps up, two down.
	PressTimes(play, SDL_SCANCODE_PAGEUP, 3);
	play.Step("three steps up", [&] { return Accel(play) == "1000x 1000x"; });
	play.Frames(2);
	play.Do("1000x frame", [&] { *fast = play.Shot("02-docked-1000x"); });
	play.Frames(10);
	auto stillFast = std::make_shared<Image>();
	play.Do("1000x frame again", [&] { *stillFast = play.Shot("02-docked-1000x-again"); });
	PressTimes(play, SDL_SCANCODE_PAGEDOWN, 2);
	play.Step("two steps down", [&] { return Accel(play) == "10x 10x"; });
	play.Frames(2);
	play.Do("10x frame", [&] {
		const Image slow = play.Shot("03-docked-10x");
		// The readings at the top left name the acceleration; docked, nothing else there changes.
		const int changed = ReadingsTextChanged(*fast, slow), before = ReadingsTextChanged(*docked, *fast);
		const int still = ReadingsTextChanged(*fast, *stillFast);
		play.Checked("readings changed at 1000x", before);
		play.Checked("readings changed at 10x", changed);
		play.Checked("readings changed while 1000x stayed", still);
		const bool drawnDocked = ReadingsDrawn(play, "docked", *docked), drawnFast = ReadingsDrawn(play, "at 1000x", *fast),
				   drawnSlow = ReadingsDrawn(play, "at 10x", slow);
		play.Check(drawnDocked && drawnFast && drawnSlow, "the readings are drawn on the frames of each acceleration");
		play.Check(ReadingsShowAChange(*docked, *fast) && ReadingsShowAChange(*fast, slow),
			"the readings show each acceleration: " + std::to_string(before) + " and " + std::to_string(changed) + " pixels changed");
		play.Check(still <= 20 && !ReadingsShowAChange(*fast, *stillFast),
			"the change check fails on two frames of one acceleration: " + std::to_string(still) + " pixels changed");
		// A black frame, and the 10x frame with the readings' corner blacked out.
		Image black = slow, noReadings = slow;
		std::fill(black.rgb.begin(), black.rgb.end(), uint8_t(0));
		for (int y = 0; y < std::min(150, noReadings.height); ++y)
			std::fill_n(noReadings.rgb.begin() + std::ptrdiff_t((size_t(y) * noReadings.width) * 3), std::min(280, noReadings.width) * 3,
				uint8_t(0));
		play.Checked("readings changed from 1000x to a black frame", ReadingsTextChanged(*fast, black));
		play.Checked("readings changed from 1000x to a frame without them", ReadingsTextChanged(*fast, noReadings));
		play.Check(!ReadingsShowAChange(*fast, black) && !ReadingsShowAChange(black, slow),
			"the change check fails when one of the frames is black");
		play.Check(!ReadingsShowAChange(*fast, noReadings) && !ReadingsShowAChange(noReadings, slow),
			"the change check fails when one of the frames has no readings");
	});

	play.Do("undock and engage the autopilot to Quay", [&] {
		play.Check(play.Lua("Game.player:Undock()") == "true", "the station lets the ship go");
		play.Check(Accel(play) == "1x 1x", "leaving the station brings the game to 1x: " + Accel(play));
		const std::string flying = play.Lua(
			"local quay for _, b in ipairs(Space.GetBodies()) do if b:GetLabel() == 'Quay' then quay = b end end "
			"Game.player:SetNavTarget(quay) Game.player:SetFlightControlState('CONTROL_AUTOPILOT') "
			"Game.player:AIFlyTo(quay) return Game.player:GetCurrentAICommand()");
		play.Check(flying == "CMD_FLYTO", "the autopilot flies to Quay: " + flying);
		*quayRadius = std::atof(play.Lua("Game.player:GetNavTarget():GetPhysicalRadius()").c_str());
		play.Check(*quayRadius > 1e6, "Quay is a planet: " + std::to_string(*quayRadius) + " m");
	});
	// Up four steps: the game allows what the nearness of the station, then of the planet, lets.
	PressTimes(play, SDL_SCANCODE_PAGEUP, 4);
	play.Do("asked for the most", [&] {
		play.Check(play.Lua("Game.GetRequestedTimeAcceleration()") == "10000x", "four steps up from 1x: " + Accel(play));
	});
	play.Step(
		"the autopilot has brought the ship to Quay",
		[&] {
			*fastest = std::max(*fastest, Kx::game->GetTimeAccel());
			return play.Lua("Game.player:GetCurrentAICommand()") == "nil";
		},
		{}, 6000);
	play.Do("arrived", [&] {
		play.Checked("frames of the flight", play.GetWaited());
		play.Check(*fastest >= GameContext::TimeAccel::X1000, "the flight went at 1000x or faster once clear of the station");
		const double d = std::atof(play.Lua("Game.player:DistanceTo(Game.player:GetNavTarget())").c_str());
		play.Checked("distance from Quay in radii", d / *quayRadius);
		// The autopilot stops a planet's flight four radii from its centre.
		play.Check(d > 3.5 * *quayRadius && d < 4.5 * *quayRadius,
			"the ship waits four radii from Quay: " + std::to_string(d / *quayRadius) + " radii");
		play.Check(Accel(play) == "1x 1x", "the autopilot's end brings the game to 1x: " + Accel(play));
		play.Check(play.Lua("Game.player:SetFlightControlState('CONTROL_FIXHEADING_RADIALLY_INWARD') return 'ok'") == "ok",
			"the nose is turned to the planet");
	});
	play.Step(
		"facing Quay",
		[&] {
			const vector3d nose = -Kx::player->GetOrient().VectorZ(), down = -Kx::player->GetPosition().Normalized();
			return nose.Dot(down) > 0.9999 && Kx::player->GetAngVelocity().Length() < 1e-3;
		},
		{}, 1200);
	play.Frames(2);
	play.Do("the planet ahead", [&] {
		*facing = play.Shot("04-facing-quay");
		const double radius = DiscRadius(*quayRadius, std::atof(play.Lua("Game.player:DistanceTo(Game.player:GetNavTarget())").c_str()));
		play.Checked("planet's radius on the screen", std::round(radius));
		// Seen from its night side the planet is a dark disc across the middle of the view, with
		// the stars round it; from the dock the stars shine there, and a black frame has none.
		const DiscStars facingQuay = MeasureDisc(*facing, radius), fromTheDock = MeasureDisc(*docked, radius);
		Image black = *facing;
		std::fill(black.rgb.begin(), black.rgb.end(), uint8_t(0));
		play.Checked("star pixels on the disc", facingQuay.inside);
		play.Checked("star pixels round the disc", facingQuay.ring);
		play.Checked("star pixels on the disc from the dock", fromTheDock.inside);
		play.Check(DiscHidesTheStars(facingQuay), "the planet hides the stars at the centre: " + facingQuay.Text());
		play.Check(!DiscHidesTheStars(fromTheDock), "the disc check fails on the view from the dock: " + fromTheDock.Text());
		play.Check(!DiscHidesTheStars(MeasureDisc(black, radius)), "the disc check fails on a black frame");
		play.Check(!Kx::showDebugInfo && !DebugWindow(), "no debug window yet");
		*openedAt = play.GetFrame();
	});

	// The rates are counted over a second of the wall clock: as many frames as the machine draws
	// in it. The game stands still meanwhile (F12), so that what follows sees the same world
	// however many frames that second took.
	play.Key(SDL_SCANCODE_F12);
	play.Step("paused", [&] { return Accel(play) == "paused paused"; });

	// Ctrl+I, as a pilot types it.
	play.KeyDown(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
	play.Key(SDL_SCANCODE_I, KMOD_LCTRL);
	play.KeyDown(SDL_SCANCODE_LCTRL, false);
	play.Step("the debug window shows", [] { return Kx::showDebugInfo && DebugWindow() && DebugWindow()->Active; });
	play.Do("the debug window", [&] {
		*rendererTab = play.Shot("05-debug-window");
		// The figures are taken over the window's body, below its tab bar: the lines above show
		// this machine's own timings. Its rates are not counted yet, so the renderer's figures
		// below are the same on any machine.
		const ImGuiWindow *w = DebugWindow();
		ImGuiTabBar *bar = nullptr;
		const bool tabs = DebugTab("WorldView Stats", &bar) != nullptr;
		play.Check(tabs, "the window has its tabs");
		const int x0 = int(w->Pos.x), x1 = int(w->Pos.x + w->Size.x), y1 = int(w->Pos.y + w->Size.y);
		const int y0 = tabs ? int(bar->BarRect.Max.y) + 2 : int(w->Pos.y);
		play.Check(play.Checked("debug window pixels over the view", rendererTab->Differing(*facing, x0, y0, x1, y1)) > (x1 - x0) * (y1 - y0) / 4,
			"the window is drawn over the view");
		// Its panel where it stands, and not there on the frame before it opened.
		const int area = (x1 - x0) * (y1 - y0);
		const int panel = play.Checked("debug window panel pixels", rendererTab->Count(x0, y0, x1, y1, DebugPanel));
		const int before = facing->Count(x0, y0, x1, y1, DebugPanel);
		play.Check(panel > area / 2, "the window's panel is drawn: " + std::to_string(panel) + " of " + std::to_string(area) + " pixels");
		play.Check(before < area / 2, "the panel check fails on the frame before the window: " + std::to_string(before) + " pixels");
	});
	play.Step(
		"the first rates", [] { return Kx::perfInfo->GetFramesPerSecond() > 0.0f; }, {}, 100000);
	play.Do("the rates", [&] {
		// Counted from its opening: never more frames a second than were drawn since.
		const float fps = Kx::perfInfo->GetFramesPerSecond();
		play.Check(fps <= float(play.GetFrame() - *openedAt), "the first rate counts the frames since the window opened: " + std::to_string(fps) + " fps after " + std::to_string(play.GetFrame() - *openedAt) + " frames");
		for (int counter : { PerfInfo::COUNTER_FRAME_TIME, PerfInfo::COUNTER_UPDATE_TIME, PerfInfo::COUNTER_UI_TIME })
			play.Check(Kx::perfInfo->GetCounter(counter).recentAverage > 0.0f,
				std::string("the game feeds the counter ") + Kx::perfInfo->GetCounter(counter).name);
	});
	play.Key(SDL_SCANCODE_F12);
	play.Step("the game goes on", [&] { return Accel(play) == "1x 1x"; });
	play.Click("the world view tab", [](float &x, float &y) {
		ImGuiTabBar *bar = nullptr;
		const ImGuiTabItem *tab = DebugTab("WorldView Stats", &bar);
		if (!tab)
			return false;
		x = bar->BarRect.Min.x + tab->Offset - bar->ScrollingAnim + tab->Width / 2;
		y = (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2;
		return true;
	});
	play.Frames(3);
	play.Do("the world view tab", [&] {
		ImGuiTabBar *bar = nullptr;
		const ImGuiTabItem *tab = DebugTab("WorldView Stats", &bar);
		play.Check(tab && bar->SelectedTabId == tab->ID, "the world view tab is chosen");
		const Image &image = *worldTab = play.Shot("06-world-view-tab");
		// Its body replaces the renderer's figures below the tab bar, lines of text on the window.
		const ImGuiWindow *w = DebugWindow();
		const int x0 = int(w->Pos.x), x1 = int(w->Pos.x + w->Size.x);
		const int y0 = bar ? int(bar->BarRect.Max.y) + 2 : 0, y1 = int(w->Pos.y + w->Size.y);
		// The tab's own: its terrain switches' boxes with its lines of text, which the renderer's
		// tab (lines and buttons) has not.
		const TabPixels body = MeasureTab(image, x0, y0, x1, y1), before = MeasureTab(*rendererTab, x0, y0, x1, y1);
		play.Checked("world view tab box pixels", body.boxes);
		play.Checked("world view tab text pixels", body.text);
		play.Check(WorldTabDrawn(body), "the tab's body is drawn, lines of text and its switches: " + body.Text());
		play.Check(!WorldTabDrawn(before), "the tab check fails on the renderer's tab: " + before.Text());
	});

	// Ctrl+F10 shows the navigation target in the object viewer, and takes the pilot back.
	auto ctrlF10 = [&] {
		play.KeyDown(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
		play.Key(SDL_SCANCODE_F10, KMOD_LCTRL);
		play.KeyDown(SDL_SCANCODE_LCTRL, false);
	};
	ctrlF10();
	play.Step("the object viewer shows", [] { return Kx::game && Kx::currentView == Kx::game->GetObjectViewerView(); });
	play.Frames(2);
	play.Do("the object viewer", [&] {
		const auto *viewer = dynamic_cast<const ObjectViewerView *>(Kx::game->GetObjectViewerView());
		const Body *target = Kx::player->GetNavTarget();
		play.Check(viewer && target && viewer->GetLastTarget() == target, "the viewer shows the player's navigation target");
		play.Check(viewer && target && viewer->GetViewingDist() > 1.5f * float(target->GetClipRadius()),
			"the viewer stands back from Quay");
		// The viewer's own panel (the planet's terrain settings) runs down the right of the screen:
		// its labels over the fields of the values.
		const Image shown = play.Shot("07-object-viewer");
		const EditorPixels editor = MeasureEditor(shown), before = MeasureEditor(*worldTab);
		play.Checked("object viewer field pixels", editor.fields);
		play.Checked("object viewer text pixels", editor.text);
		play.Check(EditorDrawn(editor), "the viewer draws its panel of the planet's settings: " + editor.Text());
		play.Check(!EditorDrawn(before), "the panel check fails on the frame before the viewer: " + before.Text());
	});
	ctrlF10();
	play.Step("back in the world view", [] { return Kx::currentView == Kx::game->GetViews()->Get(GameViews::Index::World); });
	play.Run({ "ScrWidth=800", "ScrHeight=600" });
}

TEST(Scenario, FliesToThePlanetUnderAutopilot)
{
	Scenario::RunScenario("FliesToThePlanetUnderAutopilot");
}
