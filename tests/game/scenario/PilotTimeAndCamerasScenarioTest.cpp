// The pause and the world view's cameras on the pilot's keys: a game saved in flight and loaded
// from the main menu starts paused, the HUD names the key that goes on, and that key (as the
// README tells) sets the game going; F4 steps through the cameras, each outside one with the ship
// framed in the middle of the view, and comma and full stop move it a step farther or closer
// without losing the ship or entering its hull.

#include "ScenarioFrames.h"
#include "ScenarioPlay.h"

#include "game/Game.h"
#include "game/GameLoop.h"
#include "game/GameViews.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "game/PlayerShipView.h"
#include "ship/Player.h"
#include "ship/ShipViewController.h"
#include "views/View.h"
#include "views/WorldView.h"
#include "world/Body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

using Scenario::Image;
using Scenario::Play;
using Scenario::ReadingsDrawn;

namespace {
	std::string Hud(Play &play, const std::string &what)
	{
		return play.Lua("local h = require('kxgui.views.hud') local r = h.Readings() return r and " + what);
	}
	std::string Time(Play &play) { return Hud(play, "h.TimeText(r)"); }
	std::string Place(Play &play) { return Hud(play, "h.PlaceText(r)"); }

	// The README's game section.
	std::string ReadmeGameSection()
	{
		std::ifstream in(std::string(KX_SOURCE_DIR) + "/README.md");
		std::string text;
		bool inside = false;
		for (std::string line; std::getline(in, line);) {
			if (line.rfind("## ", 0) == 0)
				inside = line == "## Playing the game (developers)";
			else if (inside)
				text += line + "\n";
		}
		return text;
	}

	ShipViewController *Cameras()
	{
		if (!Kx::game || !Kx::game->GetViews())
			return nullptr;
		auto *world = dynamic_cast<WorldView *>(Kx::game->GetViews()->Get(GameViews::Index::World));
		auto *ships = world ? dynamic_cast<PlayerShipView *>(world->GetShipViewController()) : nullptr;
		return ships ? &ships->GetShipView() : nullptr;
	}

	// The outside camera's distance now and the one it moves to (0 for the internal camera).
	double Distance(bool target = false)
	{
		ShipViewController *c = Cameras();
		if (!c)
			return 0.0;
		switch (c->GetCamType()) {
		case CameraController::EXTERNAL:
			return target ? c->GetExternalCameraController()->GetTargetDistance() : c->GetExternalCameraController()->GetDistance();
		case CameraController::SIDEREAL:
			return target ? c->GetSiderealCameraController()->GetTargetDistance() : c->GetSiderealCameraController()->GetDistance();
		case CameraController::FLYBY:
			return target ? c->GetFlyByCameraController()->GetTargetDistance() : c->GetFlyByCameraController()->GetDistance();
		default:
			return 0.0;
		}
	}

	// Where two frames differ: the count, and the box that holds all but the outer hundredth of
	// the pixels on each side (the ship's light falls on a few stray pixels far from it).
	struct Difference {
		int width = 0, height = 0;
		int count = 0;
		int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
	};
	Difference Differ(const Image &a, const Image &b, int threshold = 30)
	{
		Difference d;
		d.width = a.width;
		d.height = a.height;
		std::vector<int> xs, ys;
		for (int y = 0; y < a.height && a.height == b.height && a.width == b.width; ++y)
			for (int x = 0; x < a.width; ++x) {
				const uint8_t *p = a.At(x, y), *q = b.At(x, y);
				if (std::abs(p[0] - q[0]) > threshold || std::abs(p[1] - q[1]) > threshold || std::abs(p[2] - q[2]) > threshold) {
					xs.push_back(x);
					ys.push_back(y);
				}
			}
		d.count = int(xs.size());
		if (xs.empty())
			return d;
		std::sort(xs.begin(), xs.end());
		std::sort(ys.begin(), ys.end());
		const size_t cut = xs.size() / 100;
		d.x0 = xs[cut];
		d.x1 = xs[xs.size() - 1 - cut];
		d.y0 = ys[cut];
		d.y1 = ys[ys.size() - 1 - cut];
		return d;
	}

	void CtrlKey(Play &play, SDL_Scancode code)
	{
		play.KeyDown(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
		play.Key(code, KMOD_LCTRL);
		play.KeyDown(SDL_SCANCODE_LCTRL, false);
	}
} // namespace

TEST(ScenarioChild, DISABLED_LoadedFlightResumesOnTheKey)
{
	Play play("LoadedFlightResumesOnTheKey");
	play.SetDiagnosis([&] { return "place: " + Place(play) + ", time: " + Time(play) + ", game time: " + play.Lua("Game.time"); });
	play.Do("the README tells that a loaded game starts paused, and the key", [&] {
		const std::string section = ReadmeGameSection();
		play.Check(section.find("| F12, Pause |") != std::string::npos, "the key table has the pause key");
		play.Check(section.find("A loaded game starts paused") != std::string::npos && section.find("F12 goes on") != std::string::npos,
			"the README says a loaded game starts paused and which key goes on");
	});
	play.NewGameFromMenu();
	play.Key(SDL_SCANCODE_F5);
	play.Step("in flight", [&] { return Place(play) == "In flight near Quay Station"; });
	play.Frames(30);
	CtrlKey(play, SDL_SCANCODE_F9);
	play.Step("saved in flight", [&] {
		return play.Lua("(require('modules.CommsLog').Last(1)[1] or {}).message").find("_quicksave") != std::string::npos;
	});
	play.Do("end the game", [&] { play.Lua("Game.EndGame()"); });
	play.Step("the main menu", [] { return !Kx::game && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); });
	play.Step("its buttons drawn", [&] { return play.Lua("require('kxgui.views.mainmenu').buttons.load ~= nil") == "true"; });
	auto menu = std::make_shared<Image>();
	play.Do("the main menu's frame, without the HUD", [&] { *menu = play.Shot("00-main-menu"); });
	play.ClickMenu("load");
	play.Step("the save is listed", [&] { return play.Lua("require('kxgui.views.mainmenu').buttons.save1 ~= nil") == "true"; });
	play.ClickMenu("save1");
	play.Step("the game is loaded", [] { return Kx::game && Kx::player && dynamic_cast<GameLoop *>(Kx::app->GetActiveLifecycle()); });

	auto time = std::make_shared<double>();
	play.Step("loaded in flight", [&] { return Place(play) == "In flight near Quay Station"; });
	play.Do("paused", [&] { *time = Kx::game->GetTime(); });
	play.Frames(30);
	play.Do("the loaded game stands still, and the HUD names the key", [&] {
		play.Check(Kx::game->GetTime() == *time, "the game time stands: " + std::to_string(Kx::game->GetTime() - *time) + " s went by");
		play.Check(Time(play) == "Time: paused (F12 or Pause: go on)", "the HUD names the key: " + Time(play));
		const Image image = play.Shot("01-loaded-paused");
		play.Check(ReadingsDrawn(play, "loaded paused", image), "the HUD is drawn");
		play.Check(!ReadingsDrawn(play, "on the main menu", *menu), "the HUD check fails on the main menu without it");
	});
	play.Key(SDL_SCANCODE_F12);
	play.Step("the game goes on", [&] { return Time(play) == "Time: 1x"; });
	play.Frames(30);
	play.Do("time runs", [&] {
		play.Check(play.Checked("seconds after the key", Kx::game->GetTime() - *time) > 0.25, "the game time runs again");
	});
	// Paused and going on again by the key, in flight as well.
	play.Key(SDL_SCANCODE_F12);
	play.Step("paused by the key", [&] { return Time(play) == "Time: paused (F12 or Pause: go on)"; });
	play.Do("the time then", [&] { *time = Kx::game->GetTime(); });
	play.Frames(10);
	play.Do("stands", [&] { play.Check(Kx::game->GetTime() == *time, "the game time stands while paused"); });
	play.Key(SDL_SCANCODE_PAUSE);
	play.Step("Pause goes on too", [&] { return Time(play) == "Time: 1x"; });
	play.Run();
}

TEST(Scenario, LoadedFlightResumesOnTheKey)
{
	Scenario::RunScenario("LoadedFlightResumesOnTheKey");
}

TEST(ScenarioChild, DISABLED_OutsideCamerasFrameTheShip)
{
	Play play("OutsideCamerasFrameTheShip");
	play.SetDiagnosis([&] {
		return "camera: " + play.Lua("Game.GetWorldCamType()") + ", distance: " + std::to_string(Distance()) + " to " +
			std::to_string(Distance(true)) + ", place: " + Place(play);
	});
	play.NewGameFromMenu();
	play.Key(SDL_SCANCODE_F5);
	play.Step("in flight", [&] { return Place(play) == "In flight near Quay Station"; });
	// Away from the station, so that no wall stands between the ship and an outside camera.
	play.KeyDown(SDL_SCANCODE_W);
	play.Step(
		"W: thrust forward, away from the station",
		[&] { return std::atof(play.Lua("Game.player:DistanceTo(Game.player.frameBody)").c_str()) > 1500.0; }, {}, 3000);
	play.KeyDown(SDL_SCANCODE_W, false);
	// Held still, so that two frames differ only in what the test changes.
	play.Key(SDL_SCANCODE_F12);
	play.Step("paused", [] { return Kx::game->GetTimeAccel() == Game::TimeAccel::Paused; });

	// The ship's pixels: the view with the ship against the same view without it, and the view
	// with it again, which must match the first (nothing else moved).
	auto measure = [&play](const std::string &name, const std::shared_ptr<Difference> &out) {
		auto with = std::make_shared<Image>();
		auto flags = std::make_shared<uint32_t>();
		// The outside camera swings after the ship's attitude for a while: the view is taken once
		// it no longer moves from one frame to the next.
		play.Step(name + ": the view stands still", [&play, with, name] {
			const Image now = play.Shot(name);
			const bool still = with->width == now.width && Differ(*with, now).count <= 4;
			*with = now;
			return still;
		});
		play.Do(name + ": the ship hidden", [flags] {
			*flags = Kx::player->GetFlags();
			Kx::player->SetFlag(Body::FLAG_HIDDEN_FROM_CAMERA, true);
		});
		play.Frames(2);
		auto without = std::make_shared<Image>();
		play.Do(name + ": without the ship", [&play, without, name, flags] {
			*without = play.Shot(name + "-without");
			Kx::player->SetFlag(Body::FLAG_HIDDEN_FROM_CAMERA, (*flags & Body::FLAG_HIDDEN_FROM_CAMERA) != 0);
		});
		play.Frames(2);
		play.Do(name + ": the ship's pixels", [&play, with, without, out, name] {
			const Image again = play.Shot(name + "-again");
			*out = Differ(*with, *without);
			const Difference still = Differ(*with, again);
			play.Checked(name + " ship pixels", out->count);
			play.Check(still.count * 20 < out->count + 20, name + ": the view stood still: " + std::to_string(still.count) + " pixels moved");
		});
	};
	// In view: more than the part of the view given, none on the frame's edge, around the middle.
	auto framed = [&play](const std::string &name, const std::shared_ptr<Difference> &d, int part) {
		play.Do(name + ": the ship is framed", [&play, d, name, part] {
			const int w = d->width, h = d->height, minPixels = w * h / part;
			play.Check(d->count > minPixels, name + ": the ship fills the view: " + std::to_string(d->count) + " pixels");
			play.Check(d->x0 > 0 && d->y0 > 0 && d->x1 < w - 1 && d->y1 < h - 1,
				name + ": the whole ship is in the view: " + std::to_string(d->x0) + "," + std::to_string(d->y0) + " to " +
					std::to_string(d->x1) + "," + std::to_string(d->y1));
			const int cx = (d->x0 + d->x1) / 2, cy = (d->y0 + d->y1) / 2;
			play.Check(std::abs(cx - w / 2) < w / 4 && std::abs(cy - h / 2) < h / 4,
				name + ": the ship is in the middle: " + std::to_string(cx) + "," + std::to_string(cy));
		});
	};
	// Settled: the camera at the distance it was sent to.
	auto settled = [&play](const std::string &name) {
		play.Step(name + ": the camera settles", [] { return Distance() > 0.0 && std::abs(Distance() - Distance(true)) < 1e-3 * Distance(true); });
		play.Frames(2);
	};

	auto internal = std::make_shared<Difference>();
	measure("01-internal", internal);
	play.Do("the cockpit view does not show the ship", [&] {
		play.Check(internal->count < internal->width * internal->height / 500, "no ship in the cockpit view: " + std::to_string(internal->count));
	});

	const char *const kOutside[] = { "external", "sidereal", "flyby" };
	int shot = 2;
	for (const char *camera : kOutside) {
		const std::string name = "0" + std::to_string(shot++) + "-" + camera;
		play.Key(SDL_SCANCODE_F4);
		play.Step(name + ": F4 switches", [&play, camera] { return play.Lua("Game.GetWorldCamType()") == camera; });
		settled(name);
		auto d = std::make_shared<Difference>();
		measure(name, d);
		// A ship a few pixels across is not framed: an eightieth of the view at least.
		framed(name, d, 80);
		if (std::string(camera) != "external")
			continue;

		// A step closer: the ship larger and still whole, the camera outside the hull.
		play.Key(SDL_SCANCODE_PERIOD);
		play.Step(name + ": a step closer", [] { return Distance(true) < Distance() * 0.9; });
		settled(name + "-closer");
		auto closer = std::make_shared<Difference>();
		measure(name + "-closer", closer);
		framed(name + "-closer", closer, 80);
		play.Do(name + ": closer, outside the hull", [&play, d, closer, name] {
			play.Check(closer->count > d->count * 3 / 2, name + ": closer, the ship is larger: " + std::to_string(closer->count) + " against " + std::to_string(d->count));
			play.Check(Distance() >= 2.0 * Kx::player->GetClipRadius() * 0.999, name + ": the camera stays outside the ship: " + std::to_string(Distance()) + " m from a ship of clip radius " + std::to_string(Kx::player->GetClipRadius()));
		});
		// The nearest step: another key press goes no closer.
		play.Key(SDL_SCANCODE_PERIOD);
		play.Key(SDL_SCANCODE_PERIOD);
		play.Frames(4);
		play.Do(name + ": no nearer than the nearest step", [&play, name] {
			play.Check(Distance(true) >= 2.0 * Kx::player->GetClipRadius() * 0.999, name + ": the nearest step keeps two clip radii");
		});
		// Steps farther: smaller, still framed.
		for (int i = 0; i < 3; ++i)
			play.Key(SDL_SCANCODE_COMMA);
		play.Step(name + ": steps farther", [] { return Distance(true) > 5.0 * Kx::player->GetClipRadius(); });
		settled(name + "-farther");
		auto farther = std::make_shared<Difference>();
		measure(name + "-farther", farther);
		framed(name + "-farther", farther, 400);
		play.Do(name + ": farther, smaller", [&play, d, farther, name] {
			play.Check(farther->count < d->count, name + ": farther, the ship is smaller: " + std::to_string(farther->count));
		});
	}
	play.Key(SDL_SCANCODE_F4);
	play.Step("F4 back to the cockpit", [&] { return play.Lua("Game.GetWorldCamType()") == "internal"; });
	play.Run();
}

TEST(Scenario, OutsideCamerasFrameTheShip)
{
	Scenario::RunScenario("OutsideCamerasFrameTheShip");
}
