// The object viewer (Ctrl+F10) draws every kind of navigation target alone and lit: the station
// the new game starts at, a gas giant, the star, a ship flying near and a rocky planet. The pilot
// picks each target while the viewer is open, as the viewer follows the navigation target.

#include "ScenarioPlay.h"

#include "game/Game.h"
#include "game/GameViews.h"
#include "game/Kx.h"
#include "ship/Player.h"
#include "views/ObjectViewerView.h"
#include "terrain/GeoSphere.h"
#include "terrain/Terrain.h"
#include "world/Body.h"
#include "world/TerrainBody.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include <algorithm>
#include <memory>
#include <vector>

using Scenario::Image;
using Scenario::Play;

namespace {
	// The Lua that finds the body of each kind in the start system (a ship is spawned near the
	// player first) and keeps it in a global of the scenario.
	struct Target {
		const char *kind;
		const char *find;
	};
	const Target kTargets[] = {
		{ "station", "return Game.player:GetDockedWith()" },
		{ "gas giant", "for _, b in ipairs(Space.GetBodies()) do if b.type == 'PLANET_GAS_GIANT' then return b end end" },
		{ "star", "for _, b in ipairs(Space.GetBodies()) do if b.superType == 'STAR' then return b end end" },
		{ "ship", "return viewerShip" },
		{ "planet", "for _, b in ipairs(Space.GetBodies()) do if b.type == 'PLANET_TERRESTRIAL' then return b end end" },
	};

	// The rows of the game's readouts drawn over every view: the HUD's panel (where the ship is,
	// speed, gear, target, time rate) reaches row 120.
	constexpr int kReadouts = 130;

	const ObjectViewerView *Viewer()
	{
		return Kx::game ? dynamic_cast<const ObjectViewerView *>(Kx::game->GetObjectViewerView()) : nullptr;
	}

	// What the view shows of the target: its pixels, and how their brightness spreads (a target
	// drawn in one flat colour has its darkest tenth as bright as its brightest).
	struct Lighting {
		int lit = 0;
		int colours = 0;
		int darkTenth = 0; // brightness below which a tenth of the target's pixels lie
		int brightTenth = 0; // brightness above which a tenth lie
	};

	// Whether a terrain body's sphere has split its patches as deep as the viewer's camera asks
	// (other bodies have nothing to split). Before, the patches the world view left show: a band
	// of fine patches across coarse ones, stepped at their borders.
	bool DetailComplete(const Body *body)
	{
		const TerrainBody *terrain = dynamic_cast<const TerrainBody *>(body);
		const GeoSphere *sphere = terrain ? dynamic_cast<const GeoSphere *>(terrain->GetBaseSphere()) : nullptr;
		return !sphere || sphere->IsDetailComplete();
	}

	// The top of the strip whose first rows hold the viewer's lines (the bottom of the frame
	// before the strip was first drawn).
	int LinesTop(const Image &image)
	{
		const ImGuiWindow *w = ImGui::FindWindowByName(ObjectViewerView::kInfoWindow);
		return w ? int(w->Pos.y) : image.height;
	}

	// Pixels of the target that change between two frames of the still viewer: a picture still
	// being refined (patches split after the shot, a seam between depths that closes) changes.
	int Changing(const Image &shot, const Image &later)
	{
		return shot.Differing(later, 0, kReadouts, shot.width * 4 / 5, shot.height * 3 / 4);
	}
	bool Steady(const Image &shot, const Image &later)
	{
		return Changing(shot, later) < shot.width * shot.height / 1000;
	}

	Lighting Measure(const Image &image)
	{
		Lighting m;
		// The view without the game's readouts at the top, the panel at the right and the strip of
		// the viewer's lines along the bottom.
		const int top = kReadouts, right = image.width * 4 / 5, bottom = std::min(image.height * 4 / 5, LinesTop(image));
		m.lit = image.Lit(0, top, right, bottom, 24);
		m.colours = image.Colours(0, top, right, bottom);
		std::vector<int> levels;
		image.Count(0, top, right, bottom, [&](const uint8_t *p) {
			const int v = std::max({ p[0], p[1], p[2] });
			if (v > 24)
				levels.push_back(v);
			return false;
		});
		if (!levels.empty()) {
			std::sort(levels.begin(), levels.end());
			m.darkTenth = levels[levels.size() / 10];
			m.brightTenth = levels[levels.size() * 9 / 10];
		}
		return m;
	}

	bool Fills(const Image &image, const Lighting &m)
	{
		return m.lit > image.width * image.height / 20;
	}
	bool Shaded(const Lighting &m)
	{
		return m.colours > 12;
	}
} // namespace

TEST(ScenarioChild, DISABLED_ObjectViewerDrawsEveryTarget)
{
	Play play("ObjectViewerDrawsEveryTarget");
	play.NewGameFromMenu();
	play.Do("a ship flies near", [&] {
		const std::string label = play.Lua("local Space = require 'Space' local Game = require 'Game' "
										   "viewerShip = Space.SpawnShipNear('kanara', Game.player, 1, 1) "
										   "return viewerShip:GetLabel()");
		play.Check(label.rfind("error", 0) != 0 && !label.empty(), "a ship is spawned near the player: " + label);
	});
	// The viewer opens on a navigation target: the station the ship lies docked at.
	play.Do("the station targeted", [&] {
		play.Lua("local Game = require 'Game' Game.player:SetNavTarget(Game.player:GetDockedWith())");
	});
	play.KeyDown(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
	play.Key(SDL_SCANCODE_F10, KMOD_LCTRL);
	play.KeyDown(SDL_SCANCODE_LCTRL, false);
	play.Step("the object viewer shows", [] { return Kx::currentView == Kx::game->GetObjectViewerView(); });

	int index = 1;
	for (const Target &target : kTargets) {
		const std::string kind = target.kind;
		const std::string file = "0" + std::to_string(index++) + "-" + kind;
		auto body = std::make_shared<const Body *>(nullptr);
		play.Do("target the " + kind, [&play, &target, kind, body] {
			const std::string chosen = play.Lua(std::string("local Space = require 'Space' local Game = require 'Game' "
															"viewerTarget = (function() ") +
				target.find + " end)() Game.player:SetNavTarget(viewerTarget) return viewerTarget:GetLabel()");
			*body = Kx::player->GetNavTarget();
			play.Check(*body != nullptr, "the " + kind + " is the navigation target: " + chosen);
		});
		play.Step("the viewer takes the " + kind, [body] { return Viewer() && Viewer()->GetLastTarget() == *body; });
		// Terrain and textures of a body are made by background jobs: its look is waited for, and
		// taken as it is when it never comes (the checks below then fail).
		auto shown = std::make_shared<Image>();
		play.Step(
			"the " + kind + " is drawn",
			[&play, shown, file, body] {
				*shown = play.Shot(file);
				return Measure(*shown).lit > shown->width * shown->height / 20 && DetailComplete(*body);
			},
			{}, 900);
		play.Frames(3);
		play.Do("the " + kind + " stays as shot", [&play, shown, kind, file] {
			const Image later = play.Shot(file + "-later");
			play.Checked(kind + " pixels changed 3 frames after the shot", Changing(*shown, later));
			play.Check(Steady(*shown, later), "the " + kind + " was shot complete, no seam still closing: " + std::to_string(Changing(*shown, later)) + " pixels changed");
		});
		play.Do("the " + kind + " lit", [&play, shown, kind, body] {
			const Image &image = *shown;
			const Lighting m = Measure(image);
			const int area = image.width * image.height;
			play.Checked(kind + " lit pixels", m.lit);
			play.Checked(kind + " colours", m.colours);
			play.Check(Fills(image, m), "the " + kind + " fills the view: " + std::to_string(m.lit) + " of " + std::to_string(area) + " pixels");
			play.Check(Shaded(m), "the " + kind + " is shaded, not flat: " + std::to_string(m.colours) + " colours");
			// Lit by the one light, faces turned from it are darker than those turned to it (a star
			// shines by itself, brightest at its centre).
			play.Check(m.darkTenth * 10 < m.brightTenth * 7,
				"the " + kind + " is lit and shaded: brightness " + std::to_string(m.darkTenth) + " to " +
					std::to_string(m.brightTenth));
			const ObjectViewerView *viewer = Viewer();
			play.Check(viewer && viewer->GetViewingDist() >= 2.0f * float((*body)->GetClipRadius()) * 0.99f,
				"the viewer stands back two clip radii from the " + kind);
		});
	}
	// Without a target the viewer shows an empty black scene.
	play.Do("no target", [&] { play.Lua("local Game = require 'Game' Game.player:SetNavTarget(nil)"); });
	play.Step("the viewer lets the target go", [] { return Viewer() && !Viewer()->GetLastTarget(); });
	play.Frames(2);
	play.Do("an empty black scene", [&] {
		const Image empty = play.Shot("06-no-target");
		play.Check(empty.Lit(0, kReadouts, empty.width, empty.height, 24) < empty.width * empty.height / 200,
			"nothing drawn without a target");
		// The checks on the targets fail on the scene without one.
		const Lighting m = Measure(empty);
		play.Checked("lit pixels without a target", m.lit);
		play.Checked("colours without a target", m.colours);
		play.Check(!Fills(empty, m), "the fill check fails without a target: " + std::to_string(m.lit) + " pixels");
		play.Check(!Shaded(m), "the shading check fails without a target: " + std::to_string(m.colours) + " colours");
	});
	play.Run({ "ScrWidth=640", "ScrHeight=480" });
}

TEST(Scenario, ObjectViewerDrawsEveryTarget)
{
	Scenario::RunScenario("ObjectViewerDrawsEveryTarget");
}
