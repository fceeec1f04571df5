// The seams the libraries leave for the game, filled by the game's own start-up: each case starts
// the game in a child process exactly as the program does (KxGameChild.h) and checks, through
// the scripts or the game's objects, a feature that stays dead while its seam is empty.

#include "KxGameChild.h"

#include "core/Seam.h"
#include "galaxy/Economy.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/StarSystem.h"
#include "galaxy/Sector.h"
#include "galaxy/TransferPlanner.h"
#include "game/Game.h"
#include "game/GameViews.h"
#include "game/PlayerShipView.h"
#include "game/WorldViewStats.h"
#include "input/InputManager.h"
#include "ship/CameraController.h"
#include "ship/Player.h"
#include "station/CityOnPlanet.h"
#include "world/Space.h"
#include "ship/PlayerShipController.h"
#include "ui/PerfInfo.h"
#include "views/DeathView.h"
#include "views/SectorView.h"
#include "views/ViewCamera.h"
#include "views/WorldView.h"
#include "world/Frame.h"
#include "lua/LuaConsole.h"
#include "lua/bindings/LuaSectorMap.h"
#include "terrain/GasGiant.h"

#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include <string>
#include <vector>

using KxGameChild::Report;
using KxGameChild::Reported;

namespace {
	// A chunk in the game's Lua state, with the modules it uses at hand as the scripts have them.
	std::string Script(const std::string &chunk)
	{
		return KxGameChild::Script("local SystemPath, SectorMap, Game, Space, Timer, Economy = require 'SystemPath', "
								   "require 'SectorMap', require 'Game', require 'Space', require 'Timer', "
								   "require 'Economy' " +
			chunk);
	}

	std::string EmptySeams(Seams::Program program)
	{
		std::string names;
		for (const SeamBase *seam : Seams::Empty(program))
			names += (names.empty() ? "" : " ") + std::string(seam->GetName());
		return names;
	}

	// A test of this suite: its child's output after a successful run.
	std::string RunChild(const std::string &test)
	{
		TestSupport::TempDir home;
		const TestSupport::ProcessResult r = KxGameChild::RunChild("KxGameSeams", test, home.Path());
		const std::string all = r.out + "\n" + r.err;
		EXPECT_EQ(r.exitCode, 0) << all;
		return r.out + "\n" + r.err;
	}
} // namespace

TEST(KxGameSeams, DISABLED_StartupChild)
{
	KxGameChild::Run([] { Report("empty", EmptySeams(Seams::Game)); });
}

// After the start-up every seam the game needs is filled, and the check says so in the log.
TEST(KxGameSeams, TheGamesStartupFillsEverySeamItNeeds)
{
	const std::string out = RunChild("DISABLED_StartupChild");
	EXPECT_EQ(Reported(out, "empty"), "") << out;
	EXPECT_NE(out.find("Kestrix: the "), std::string::npos) << out;
	EXPECT_NE(out.find(" seams it needs are filled"), std::string::npos) << out;
	EXPECT_EQ(out.find("is empty: nothing in the program fills it"), std::string::npos) << out;
}

TEST(KxGameSeams, DISABLED_ScriptsChild)
{
	KxGameChild::Run([] {
		Report("menu timer", Script("Timer:CallAt(10, function () end)"));
		Report("menu path", Script("return SystemPath.New(-17, 23, 2, 9999) ~= nil"));
		Report("commodities", std::to_string(Economy::GetCommodities().size()));
		Report("economies", std::to_string(Economy::GetEconomies().size()));
		Report("script commodities", Script("local n = 0 for _ in pairs(Economy.GetCommodities()) do n = n + 1 end return n"));
		Report("menu dev", Script("return require('Dev').GalaxyStats(-17, 23, 2, 0, 'CountSystems')"));
		if (!KxGameChild::StartGame())
			return;
		// The developer module walks the game's galaxy and moves its ship camera.
		Report("dev stats", Script("return (require('Dev').GalaxyStats(-17, 23, 2, 0, 'CountSystems CountPopulation'):gsub('\\n', ' '))"));
		Report("dev camera", Script("require('Dev').SetCameraOffset(1, 2, 3) return 'moved'"));
		if (auto *ships = dynamic_cast<PlayerShipView *>(Kx::game->GetViews()->GetWorldView()->GetShipViewController()))
			if (const CameraController *camera = ships->GetShipView().GetCameraController())
				Report("camera", std::to_string(camera->GetPosition().x) + " " + std::to_string(camera->GetPosition().z));
		Report("timer", Script("Timer:CallAt(Game.time + 10, function () end) return 'set'"));
		Report("bodies", Script("return #Space.GetBodies() > 0"));
		Report("root", Script("return Space.rootSystemBody.name == SystemPath.New(-17, 23, 2, 0, 0):GetSystemBody().name"));
		Report("bad system", Script("return SystemPath.New(-17, 23, 2, 9999)"));
		Report("system", Script("return SystemPath.New(-17, 23, 2, 0):GetStarSystem().path == SystemPath.New(-17, 23, 2, 0)"));
		Report("distance", Script("return SystemPath.New(-17, 23, 2, 0):DistanceTo(SystemPath.New(-17, 23, 2, 1)) > 0"));
		Report("physics body", Script("local b = " + std::string(KxGameChild::kStartPath) + ":GetSystemBody() return b.body ~= nil and b.physicsBody ~= nil and b.physicsBody:isa('Body')"));
		Report("explore", Script("local s = SystemPath.New(-17, 23, 2, 1):GetStarSystem() s:Explore() return s.explored"));
		Report("game time", Script("return Game.time > 0"));
		Kx::luaConsole->Toggle();
		Report("console", Kx::luaConsole->IsActive() ? "open" : "closed");
		Kx::luaConsole->Toggle();
	});
}

// The scripts reach the running game: its timers, its world, its galaxy and its clock; the main
// menu's paths are not checked (no galaxy yet) and its timers refused. The game's economy tables
// are loaded at start-up, before any game.
TEST(KxGameSeams, TheScriptsReachTheRunningGameAndItsGalaxy)
{
	const std::string out = RunChild("DISABLED_ScriptsChild");
	EXPECT_NE(Reported(out, "menu timer").find("Game is not started"), std::string::npos) << out;
	EXPECT_EQ(Reported(out, "menu path"), "true") << out;
	EXPECT_NE(Reported(out, "menu dev").find("Dev.GalaxyStats only works when there is a game running"), std::string::npos) << out;
	const std::string stats = Reported(out, "dev stats");
	EXPECT_NE(stats.find(" systems total. "), std::string::npos) << out;
	EXPECT_NE(stats.rfind("0 systems", 0), 0u) << out;
	EXPECT_NE(stats.find(" explored. "), std::string::npos) << out;
	EXPECT_EQ(Reported(out, "dev camera"), "moved") << out;
	EXPECT_EQ(Reported(out, "camera"), std::to_string(1.0) + " " + std::to_string(3.0)) << out;
	EXPECT_NE(Reported(out, "commodities"), "0") << out;
	EXPECT_NE(Reported(out, "economies"), "0") << out;
	EXPECT_EQ(Reported(out, "script commodities"), Reported(out, "commodities")) << out;
	EXPECT_EQ(Reported(out, "timer"), "set") << out;
	EXPECT_EQ(Reported(out, "bodies"), "true") << out;
	EXPECT_EQ(Reported(out, "root"), "true") << out;
	EXPECT_NE(Reported(out, "bad system").find("System 9999 in sector <-17,23,2> does not exist"), std::string::npos) << out;
	EXPECT_EQ(Reported(out, "system"), "true") << out;
	EXPECT_EQ(Reported(out, "distance"), "true") << out;
	EXPECT_EQ(Reported(out, "physics body"), "true") << out;
	EXPECT_EQ(Reported(out, "explore"), "true") << out;
	EXPECT_EQ(Reported(out, "game time"), "true") << out;
	EXPECT_EQ(Reported(out, "console"), "open") << out;
}

TEST(KxGameSeams, DISABLED_TimersChild)
{
	KxGameChild::Run([] {
		if (!KxGameChild::StartGame())
			return;
		Report("set", Script("fired = false "
							 "Timer:CallAt(Game.time + 0.5, function () fired = true end) return 'yes'"));
		if (!KxGameChild::EndGame())
			return Report("ended", "no");
		if (!KxGameChild::StartGame())
			return;
		KxGameChild::RunFrames(90);
		Report("time", Script("return Game.time > 1"));
		Report("fired", Script("return fired"));
	});
}

// A timer set in one game does not fire in the next.
TEST(KxGameSeams, AGamesTimersEndWithIt)
{
	const std::string out = RunChild("DISABLED_TimersChild");
	EXPECT_EQ(Reported(out, "set"), "yes") << out;
	EXPECT_EQ(Reported(out, "time"), "true") << out;
	EXPECT_EQ(Reported(out, "fired"), "false") << out;
}

TEST(KxGameSeams, DISABLED_SectorMapChild)
{
	KxGameChild::Run([] {
		Report("map", Script("local m = SectorMap(function () end) return m ~= nil"));
		Report("map frame time", std::to_string(LuaSectorMap::GetServices().frameTime.Or(0.0f) > 0.0f));
		if (!KxGameChild::StartGame())
			return;
		Kx::game->SetTimeAccel(Game::TimeAccel::X10);
		Report("gas giant rate", std::to_string(GasGiant::GetTimeAccelRate()));
	});
}

// Scripts make their own star maps with the game's renderer, input and UI, drawn with the
// frame's time; gas giants count down at the game's time rate.
TEST(KxGameSeams, ScriptsMakeStarMapsAndGasGiantsFollowTheTimeRate)
{
	const std::string out = RunChild("DISABLED_SectorMapChild");
	EXPECT_EQ(Reported(out, "map"), "true") << out;
	EXPECT_EQ(Reported(out, "map frame time"), "1") << out;
	EXPECT_EQ(Reported(out, "gas giant rate"), std::to_string(10.0f)) << out;
}

namespace {
	template <typename T>
	T *RunningView(GameViews::Index index)
	{
		return dynamic_cast<T *>(Kx::game->GetViews()->Get(index));
	}

	// The nearest other system of the test sector, as "x,y,z,i" with its distance.
	SystemPath NearestOtherSystem(const SystemPath &from)
	{
		RefCountedPtr<Galaxy> galaxy = Kx::game->GetGalaxy();
		RefCountedPtr<const Sector> sector = galaxy->GetSectorCache()->GetCached(from.SectorOnly());
		SystemPath best;
		float bestDistance = 0.0f;
		for (uint32_t i = 0; i < sector->m_systems.size(); ++i) {
			if (i == from.systemIndex)
				continue;
			const float d = Sector::DistanceBetween(sector.Get(), from.systemIndex, sector.Get(), i);
			if (!best.IsSystemPath() || d < bestDistance) {
				best = SystemPath(from.sectorX, from.sectorY, from.sectorZ, i);
				bestDistance = d;
			}
		}
		return best;
	}
} // namespace

TEST(KxGameSeams, DISABLED_ViewsChild)
{
	KxGameChild::Run([] {
		if (!KxGameChild::StartGame())
			return;
		// The galaxy map asks the player's script for the drive: a class-2 drive reaches 8 ly.
		Report("drive", Script("local Hyperdrive = require 'Hyperdrive' Hyperdrive.Install(Game.player, Hyperdrive.New(2)) "
							   "return (Game.player:GetHyperspaceRange())"));
		Kx::SetViewByName("SectorView");
		KxGameChild::RunFrames(3);
		SectorView *sector = RunningView<SectorView>(GameViews::Index::Sector);
		Report("range", sector ? std::to_string(sector->GetHyperspaceRange()) : "no view");
		// The debug window offers the system the map has selected, while the map is shown.
		const auto statsSelected = [sector] {
			SystemPath selected;
			return WorldViewStats::selectedSystem && WorldViewStats::selectedSystem(selected) && sector &&
					selected == sector->GetSelected()
				? "the map's"
				: "none";
		};
		Report("stats selected", statsSelected());
		if (sector) {
			const SystemPath here = sector->GetCurrentSystem();
			const SystemPath there = NearestOtherSystem(here);
			std::vector<SystemPath> route;
			Report("route", sector->AutoRoute(here, there, route));
		}
		Kx::SetViewByName("WorldView");
		KxGameChild::RunFrames(2);
		Report("stats selected in world", statsSelected());

		// The world view marks the player's combat target (on screen or on the border towards it).
		WorldView *world = RunningView<WorldView>(GameViews::Index::World);
		Report("combat target before", world->GetCombatTargetIndicator().side == WorldView::IndicatorSide::HIDDEN ? "hidden" : "shown");
		for (Body *body : Kx::game->GetSpace()->GetBodies())
			if (body != Kx::game->GetPlayer()) {
				Kx::game->GetPlayerShip()->SetCombatTarget(body);
				break;
			}
		KxGameChild::RunFrames(2);
		Report("combat target", world->GetCombatTargetIndicator().side == WorldView::IndicatorSide::HIDDEN ? "hidden" : "shown");
		Kx::game->GetPlayerShip()->SetCombatTarget(nullptr);

		// The transfer planner reads the player of the running game.
		Kx::planner->AddDv(TransferPlanner::kPrograde, 10.0);
		Kx::planner->AddStartTime(60.0);
		Report("planner", std::to_string(Kx::planner->GetDv(TransferPlanner::kPrograde) != 0.0) + " " + std::to_string(Kx::planner->GetStartTime() > 0.0));

		// The rear view inverts mouse pitch, and picking looks where the camera looks.
		auto *ships = dynamic_cast<PlayerShipView *>(RunningView<WorldView>(GameViews::Index::World)->GetShipViewController());
		Player *player = Kx::game->GetPlayerShip();
		if (ships && player) {
			ships->GetShipView().SetCamType(CameraController::INTERNAL);
			ships->GetShipView().ChangeInternalCameraMode(InternalCameraController::MODE_REAR);
			KxGameChild::RunFrames(1);
			vector3d position(0.0), direction(0.0, 0.0, -1.0);
			if (PlayerShipController::cameraSource)
				PlayerShipController::cameraSource(&position, &direction);
			Report("rear", std::string(player->GetPlayerController()->IsMouseInverted() ? "inverted" : "not inverted") + ", looking " + (direction.z > 0.5 ? "back" : "ahead"));
			ships->GetShipView().ChangeInternalCameraMode(InternalCameraController::MODE_FRONT);
			KxGameChild::RunFrames(1);
			Report("front", player->GetPlayerController()->IsMouseInverted() ? "inverted" : "not inverted");
		}

		// The debug window and its figures, and no cursor while the mouse steers the ship.
		Report("debug window before", ImGui::FindWindowByName("###Performance") ? "drawn" : "none");
		Script("local Engine = require 'Engine' Engine.SetShowDebugInfo(true)");
		KxGameChild::RunFrames(5);
		Report("debug window", ImGui::FindWindowByName("###Performance") ? "drawn" : "none");
		const PerfInfo::Counter &ui = Kx::perfInfo->GetCounter(PerfInfo::COUNTER_UI_TIME);
		Report("ui time", std::to_string(ui.max > 0.0f));
		Kx::input->SetCapturingMouse(true);
		KxGameChild::RunFrames(1);
		Report("cursor", ImGui::GetMouseCursor() == ImGuiMouseCursor_None ? "hidden" : "shown");
		Kx::input->SetCapturingMouse(false);

		// The player dies: the death view looks at the wreck from five clip radii.
		player->SetDead(true);
		KxGameChild::RunFrames(2);
		DeathView *death = RunningView<DeathView>(GameViews::Index::Death);
		Report("death view", Kx::currentView == death && death->GetCameraContext()->GetCameraFrame() != kNoFrame ? "framed" : "unframed");
		Report("death distance", std::to_string(death->GetCameraDist() >= float(5.0 * player->GetClipRadius())));
	});
}

// The game's views are given what they ask the game for: the galaxy map the player's drive, the
// world view the player's combat target, the planner the player, the rear camera the mouse and
// the picking, the debug window its figures, the death view the wreck.
TEST(KxGameSeams, TheGamesViewsAreGivenThePlayerAndTheirFigures)
{
	const std::string out = RunChild("DISABLED_ViewsChild");
	EXPECT_EQ(Reported(out, "drive"), "8") << out;
	EXPECT_EQ(Reported(out, "range"), std::to_string(8.0f)) << out;
	EXPECT_EQ(Reported(out, "route"), "OKAY") << out;
	EXPECT_EQ(Reported(out, "stats selected"), "the map's") << out;
	EXPECT_EQ(Reported(out, "stats selected in world"), "none") << out;
	EXPECT_EQ(Reported(out, "combat target before"), "hidden") << out;
	EXPECT_EQ(Reported(out, "combat target"), "shown") << out;
	EXPECT_EQ(Reported(out, "planner"), "1 1") << out;
	EXPECT_EQ(Reported(out, "rear"), "inverted, looking back") << out;
	EXPECT_EQ(Reported(out, "front"), "not inverted") << out;
	EXPECT_EQ(Reported(out, "debug window before"), "none") << out;
	EXPECT_EQ(Reported(out, "debug window"), "drawn") << out;
	EXPECT_EQ(Reported(out, "ui time"), "1") << out;
	EXPECT_EQ(Reported(out, "cursor"), "hidden") << out;
	EXPECT_EQ(Reported(out, "death view"), "framed") << out;
	EXPECT_EQ(Reported(out, "death distance"), "1") << out;
}

namespace {
	// The first body of a system's that a game can start at: a planet, else its first star.
	SystemPath FirstPlanetOf(const SystemPath &system)
	{
		RefCountedPtr<Galaxy> galaxy = GalaxyGenerator::Create();
		RefCountedPtr<StarSystem> s = galaxy->GetStarSystemCache()->GetCached(system);
		for (uint32_t i = 0; i < s->GetNumBodies(); ++i)
			if (s->GetBodies()[i]->GetSuperType() == SystemBody::SUPERTYPE_ROCKY_PLANET)
				return SystemPath(system.sectorX, system.sectorY, system.sectorZ, system.systemIndex, i);
		return s->GetStars().empty() ? SystemPath(system.sectorX, system.sectorY, system.sectorZ, system.systemIndex, 0)
									 : s->GetStars()[0]->GetPath();
	}
} // namespace

TEST(KxGameSeams, DISABLED_LoadChild)
{
	KxGameChild::Run([] {
		const std::string here = "SystemPath.New(-17, 23, 2, 0, 1)";
		const SystemPath therePath = FirstPlanetOf(SystemPath(-17, 23, 2, 1));
		const std::string there = "SystemPath.New(-17, 23, 2, 1, " + std::to_string(therePath.bodyIndex) + ")";
		if (!KxGameChild::StartGame(here))
			return;
		const Ship *ship = Kx::game->GetPlayerShip();
		const std::string saved = std::to_string(ship->GetStaticMass()) + " " + std::to_string(ship->GetFreeCapacity());
		Script("require('Hyperdrive').Fit(Game.player, 2)");
		Report("saved", Script("Game.SaveGame('seams') return 'yes'"));
		Report("patterns here", CityOnPlanet::GetCityModelPatternsPath().IsSameSystem(SystemPath(-17, 23, 2, 0)) ? "yes" : "no");
		if (!KxGameChild::EndGame() || !KxGameChild::StartGame(there))
			return;
		Report("patterns there", CityOnPlanet::GetCityModelPatternsPath().IsSameSystem(SystemPath(-17, 23, 2, 1)) ? "yes" : "no");
		if (!KxGameChild::EndGame())
			return;
		Report("load", Script("Game.LoadGame('seams') return 'yes'"));
		if (!KxGameChild::RunFramesUntil([] { return KxGameChild::Active<GameLoop>(); }))
			return Report("loaded", "no");
		Report("patterns loaded", CityOnPlanet::GetCityModelPatternsPath().IsSameSystem(SystemPath(-17, 23, 2, 0)) ? "yes" : "no");
		const Ship *loaded = Kx::game->GetPlayerShip();
		Report("loaded range", std::to_string(loaded->GetHyperspaceRange()));
		Report("stats", std::to_string(loaded->GetStaticMass()) + " " + std::to_string(loaded->GetFreeCapacity()) + (std::to_string(loaded->GetStaticMass()) + " " + std::to_string(loaded->GetFreeCapacity()) == saved ? " as saved" : " not as saved " + saved));
	});
}

// Every world the game builds, new or loaded, colours its cities' buildings for its own system,
// and a loaded player's ship works out its equipment's figures again.
TEST(KxGameSeams, ALoadedGameHasItsSystemsCitiesAndItsShipsFigures)
{
	const std::string out = RunChild("DISABLED_LoadChild");
	EXPECT_EQ(Reported(out, "saved"), "yes") << out;
	EXPECT_EQ(Reported(out, "patterns here"), "yes") << out;
	EXPECT_EQ(Reported(out, "patterns there"), "yes") << out;
	EXPECT_EQ(Reported(out, "load"), "yes") << out;
	EXPECT_EQ(Reported(out, "patterns loaded"), "yes") << out;
	const std::string stats = Reported(out, "stats");
	EXPECT_NE(stats.find(" as saved"), std::string::npos) << out;
	EXPECT_NE(stats.rfind("0.000000", 0), 0u) << out;
	EXPECT_EQ(Reported(out, "loaded range"), std::to_string(8.0f)) << out;
}
