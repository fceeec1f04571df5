// The sector view and a jump: the new ship's class 2 drive gives the map its 8 light years (the
// range sphere, the labels of the settled systems within it, none beyond), the route planner finds
// the way to a neighbour, the ship jumps there while the map's marker travels with it, and a ship
// arriving from hyperspace becomes the pilot's target when its cloud lets it out.

#include "ScenarioPlay.h"

#include "game/Game.h"
#include "game/GameViews.h"
#include "game/Kx.h"
#include "ship/HyperspaceCloud.h"
#include "ship/Player.h"
#include "views/SectorView.h"
#include "world/Space.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <sstream>

using Scenario::Image;
using Scenario::Play;

namespace {
	SectorView *Map()
	{
		return Kx::game ? dynamic_cast<SectorView *>(Kx::game->GetViews()->FindByName("SectorView")) : nullptr;
	}

	// The star labels the map drew in its last frame: name and place on the screen.
	std::map<std::string, vector2f> StarLabels()
	{
		std::map<std::string, vector2f> out;
		for (const auto &label : Map()->GetMap()->GetLabelParams().labels)
			if (const auto *star = dynamic_cast<const SectorMap::StarLabel *>(label.get()))
				out[star->name] = star->position;
		return out;
	}

	// The names a Lua list of star systems gives, one a line.
	std::set<std::string> Names(const std::string &lines)
	{
		std::set<std::string> out;
		std::istringstream in(lines);
		for (std::string line; std::getline(in, line);)
			if (!line.empty())
				out.insert(line);
		return out;
	}

	std::string Join(const std::set<std::string> &names)
	{
		std::string out;
		for (const std::string &n : names)
			out += (out.empty() ? "" : ", ") + n;
		return out;
	}

	// Red label text in the box right of a star's place on the screen (the map's labels; the
	// white range sphere behind some of them is no label, nor is a world view's white stars).
	constexpr int kLabelPixels = 50;
	int LabelPixels(const Image &image, int x, int y)
	{
		return image.Count(x, y - 12, x + 90, y + 12, [](const uint8_t *p) { return p[0] > 150 && p[1] < 90 && p[2] < 90; });
	}

	// The player's marker: the middle of the pixels in its blue.
	struct Marker {
		int pixels = 0;
		float x = 0, y = 0;
	};
	Marker FindMarker(const Image &image)
	{
		Marker m;
		double sx = 0, sy = 0;
		for (int y = 90; y < image.height; ++y) // below the readings
			for (int x = 0; x < image.width; ++x) {
				const uint8_t *p = image.At(x, y);
				if (p[2] > 120 && p[2] > p[0] + 60 && p[2] > p[1] + 60) {
					++m.pixels;
					sx += x;
					sy += y;
				}
			}
		if (m.pixels) {
			m.x = float(sx / m.pixels);
			m.y = float(sy / m.pixels);
		}
		return m;
	}

	float Distance(const Marker &m, const vector2f &p) { return std::hypot(m.x - p.x, m.y - p.y); }

	const char *kNearby = "local s = '' for _, sys in ipairs(Game.system:GetNearbySystems(%d, function(sys) return sys.population > 0 end)) do "
						  "s = s .. sys.name .. '\\n' end return s";
	std::string Nearby(Play &play, int lightYears)
	{
		char code[512];
		std::snprintf(code, sizeof(code), kNearby, lightYears);
		return play.Lua(code);
	}
} // namespace

TEST(ScenarioChild, DISABLED_JumpsFromTheSectorView)
{
	Play play("JumpsFromTheSectorView");
	auto harbour = std::make_shared<vector2f>();
	auto fildresh = std::make_shared<vector2f>();
	auto third = std::make_shared<Marker>();
	auto ship = std::make_shared<Body *>(nullptr);
	auto beforeRelease = std::make_shared<Image>();
	play.SetDiagnosis([&] {
		return "view: " + play.Lua("Game.CurrentView()") + ", labels: " + std::to_string(Map() ? StarLabels().size() : 0) +
			", route: " + play.Lua("Game.sectorView and Game.sectorView:AutoRoute()");
	});
	auto world = std::make_shared<Image>();
	play.NewGameFromMenu();
	play.Do("the sector view", [&] {
		*world = play.Shot("00-world-view"); // the frame without the map, for its checks to fail on
		play.Check(play.Lua("Game.SetView('SectorView') return 'ok'") == "ok", "the view opens");
	});
	// The settled systems get their labels once the map has come to rest and read them.
	play.Step(
		"the map at rest, labelled", [] { return Map() && !Map()->GetMap()->IsMoving() && StarLabels().size() > 2; }, {},
		600);
	play.Frames(2);
	play.Do("the range of the class 2 drive", [&] {
		const Image image = play.Shot("01-sector-view");
		play.Check(std::abs(Map()->GetHyperspaceRange() - 8.0f) < 1e-4f,
			"the map has the drive's 8 ly: " + std::to_string(Map()->GetHyperspaceRange()));
		// Every settled system within reach is named on the map, none beyond it.
		const std::set<std::string> within = Names(Nearby(play, 8)), beyond = Names(Nearby(play, 12));
		const std::map<std::string, vector2f> labels = StarLabels();
		play.Check(within.size() >= 3 && within.count("Fildresh"), "settled neighbours within 8 ly: " + Join(within));
		for (const std::string &name : within) {
			const auto it = labels.find(name);
			if (!play.Check(it != labels.end(), name + " is labelled"))
				continue;
			const int x = int(it->second.x), y = int(it->second.y);
			const int drawn = play.Checked(name + " label pixels", LabelPixels(image, x, y));
			const int without = play.Checked(name + " label pixels without the map", LabelPixels(*world, x, y));
			play.Check(drawn > kLabelPixels, name + "'s label is drawn at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(drawn) + " pixels");
			play.Check(without <= kLabelPixels, name + "'s label check fails on the world view: " + std::to_string(without) + " pixels");
		}
		for (const std::string &name : beyond)
			play.Check(within.count(name) || !labels.count(name), name + ", out of reach, has no label");
		play.Check(beyond.size() > within.size(), "settled systems beyond reach: " + Join(beyond));
		play.Check(labels.count("Harbour") == 1, "Harbour, where the ship is, is labelled");
		*harbour = labels.count("Harbour") ? labels.at("Harbour") : vector2f();
		*fildresh = labels.count("Fildresh") ? labels.at("Fildresh") : vector2f();
		play.Checked("labels", double(labels.size()));
		play.Checked("Harbour label x", harbour->x);
		play.Checked("Harbour label y", harbour->y);
		play.Checked("Fildresh label x", fildresh->x);
		play.Checked("Fildresh label y", fildresh->y);
		// The sphere of the range, lit around the marker (the space between the stars is black).
		const int hx = int(harbour->x), hy = int(harbour->y);
		const auto sphere = [&](const Image &frame) { return frame.Lit(hx - 150, hy + 40, hx + 150, hy + 120, 60); };
		play.Check(play.Checked("range sphere lit pixels", sphere(image)) > 300 * 80 * 3 / 4, "the range sphere is drawn");
		play.Check(play.Checked("range sphere lit pixels without the map", sphere(*world)) <= 300 * 80 * 3 / 4,
			"the range sphere check fails on the world view");
		const Marker none = FindMarker(*world);
		play.Checked("marker pixels without the map", none.pixels);
		play.Check(!(none.pixels > 30 && Distance(none, *harbour) < 15), "the marker check fails on the world view");
		const Marker marker = FindMarker(image);
		play.Checked("marker pixels at Harbour", marker.pixels);
		play.Checked("marker from Harbour", Distance(marker, *harbour));
		play.Check(marker.pixels > 30 && Distance(marker, *harbour) < 15,
			"the marker is at Harbour: " + std::to_string(marker.x) + "," + std::to_string(marker.y));
	});
	play.Do("the route to Fildresh", [&] {
		const std::string planned = play.Lua(
			"for _, sys in ipairs(Game.system:GetNearbySystems(8)) do if sys.name == 'Fildresh' then Game.sectorView:SetSelectedPath(sys.path) end end "
			"return Game.sectorView:AutoRoute() .. ' ' .. Game.sectorView:GetRoute()[1]:GetStarSystem().name .. ' ' .. Game.sectorView:GetRouteSize()");
		play.Check(planned == "OKAY Fildresh 1", "the route planner finds the one jump: " + planned);
	});

	// Out of the station, the landing gear up (the drive will not jump with it down).
	play.Do("undock", [&] {
		play.Lua("Game.SetView('WorldView')");
		play.Check(play.Lua("Game.player:Undock()") == "true", "the station lets the ship go");
	});
	play.Key(SDL_SCANCODE_N);
	play.Step(
		"the gear is up", [&] { return play.Lua("Game.player:GetWheelState()") == "0"; }, {}, 1200);
	play.Do("the jump", [&] {
		play.Lua("Game.SetView('SectorView')");
		const std::string jump = play.Lua(
			"local to, drive = Game.sectorView:GetRoute()[1], Game.player:GetInstalledHyperdrive() "
			"return Game.player:InitiateHyperjumpTo(to, 1, drive:GetDuration(Game.player, Game.system:DistanceTo(to), 8), {})");
		play.Check(jump == "OK", "the drive takes the jump: " + jump);
	});
	play.Step(
		"in hyperspace", [] { return Kx::game->IsHyperspace(); }, {}, 600);
	play.Step(
		"a third of the way", [] { return Kx::game->GetHyperspaceProgress() > Kx::game->GetHyperspaceDuration() / 3; }, {},
		1200);
	play.Do("a third of the way frame", [&] { *third = FindMarker(play.Shot("02-a-third")); });
	play.Step(
		"two thirds of the way",
		[] { return Kx::game->GetHyperspaceProgress() > Kx::game->GetHyperspaceDuration() * 2 / 3; }, {}, 1200);
	play.Do("the marker travels", [&] {
		const Marker later = FindMarker(play.Shot("03-two-thirds"));
		play.Checked("marker from Harbour a third of the way", Distance(*third, *harbour));
		play.Checked("marker from Fildresh two thirds of the way", Distance(later, *fildresh));
		const float span = std::hypot(fildresh->x - harbour->x, fildresh->y - harbour->y);
		play.Check(span > 30, "Fildresh lies apart from Harbour on the screen");
		// Between the two systems, nearer Fildresh as the jump goes on.
		play.Check(third->pixels > 30 && Distance(*third, *harbour) > 4 && Distance(*third, *fildresh) < span,
			"a third of the way, the marker has left Harbour: " + std::to_string(third->x) + "," + std::to_string(third->y));
		play.Check(later.pixels > 30 && Distance(later, *fildresh) < Distance(*third, *fildresh) - 4,
			"two thirds of the way, it is nearer Fildresh: " + std::to_string(later.x) + "," + std::to_string(later.y));
	});
	play.Step(
		"arrived", [] { return !Kx::game->IsHyperspace() && Kx::player->GetFlightState() == ShipFlightState::FLYING; },
		{}, 1200);
	play.Frames(3);
	play.Do("arrival", [&] {
		play.Check(play.Lua("Game.system.name") == "Fildresh", "the ship is in Fildresh: " + play.Lua("Game.system.name"));
		const Marker marker = FindMarker(play.Shot("04-arrived"));
		play.Checked("marker from Fildresh on arrival", Distance(marker, *fildresh));
		// Around the selection's mark, which covers part of it.
		play.Check(marker.pixels > 30 && Distance(marker, *fildresh) < 25 && Distance(marker, *harbour) > 50,
			"the marker is at Fildresh: " + std::to_string(marker.x) + "," + std::to_string(marker.y));
		play.Check(StarLabels().count("Fildresh") == 1, "Fildresh is labelled");
	});

	// A ship on its way from Harbour, as a script sends one, close by; the pilot watches its cloud
	// (a followed body further than 10 km is let go).
	play.Do("a ship arrives", [&] {
		const std::string sent = play.Lua(
			"local from for _, sys in ipairs(Game.system:GetNearbySystems(8)) do if sys.name == 'Harbour' then from = sys.path end end "
			"scenarioShip = Space.SpawnShipNear('kanara', Game.player, 2, 5, { from, Game.time + 30 }) return scenarioShip:GetLabel()");
		play.Check(!sent.empty() && sent.rfind("error", 0) != 0, "a ship is on its way: " + sent);
		HyperspaceCloud *cloud = nullptr;
		for (Body *body : Kx::game->GetSpace()->GetBodies())
			if (body->IsType(PhysicsObjectType::HYPERSPACECLOUD) && static_cast<HyperspaceCloud *>(body)->GetShip())
				cloud = static_cast<HyperspaceCloud *>(body);
		if (!play.Check(cloud, "its cloud is in space"))
			return;
		*ship = cloud->GetShip();
		Kx::player->SetNavTarget(cloud);
		Kx::player->SetFollowTarget(cloud);
		play.Lua("Game.SetView('WorldView')");
	});
	play.Frames(3);
	play.Do("the cloud targeted", [&] { *beforeRelease = play.Shot("05-cloud-targeted"); });
	auto stillCloud = std::make_shared<Image>();
	play.Frames(2);
	play.Do("the cloud still targeted", [&] { *stillCloud = play.Shot("05-cloud-still-targeted"); });
	play.Key(SDL_SCANCODE_PAGEUP);
	play.Step(
		"the cloud lets the ship out",
		[&] { return play.Lua("scenarioShip:GetFlightState()") != "HYPERSPACE"; },
		{}, 1200);
	play.Frames(3);
	play.Do("the ship is the target", [&] {
		play.Check(Kx::player->GetCombatTarget() == *ship, "the arrived ship is the combat target");
		play.Check(Kx::player->GetFollowTarget() == *ship, "and, the cloud having been followed, the follow target");
		const Image image = play.Shot("06-ship-targeted");
		// The readings name the target: the ship instead of its cloud.
		// The start of the target's name on the readings' "Target:" line (the speed and distance
		// beside it change from frame to frame), against the frame with the cloud targeted; the
		// frame two later, the cloud still targeted, leaves it as it was.
		const auto nameChanged = [](const Image &a, const Image &b) { return a.Differing(b, 60, 74, 130, 92); };
		play.Check(play.Checked("target name pixels changed for the ship", nameChanged(image, *beforeRelease)) > 150, "the readings name the ship");
		play.Check(play.Checked("target name pixels changed, the cloud still targeted", nameChanged(*stillCloud, *beforeRelease)) <= 150,
			"the name check fails on a frame with the cloud still targeted");
		play.Check(play.Lua("Game.player:GetCombatTarget() == scenarioShip") == "true", "scripts see the same target");
	});
	play.Run({ "ScrWidth=800", "ScrHeight=600" });
}

TEST(Scenario, JumpsFromTheSectorView)
{
	Scenario::RunScenario("JumpsFromTheSectorView");
}
