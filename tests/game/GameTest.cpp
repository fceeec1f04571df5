/*
 * Tests starting a game, the views it owns, the limits on time acceleration and the services that
 * UI scripts call. The tests that build a real game share a fixture that adds a galaxy generator
 * and a dummy sphere renderer to the Lua shell, and there a game lives on the stack, ending with
 * its block. The view table and the time limits are checked in plain tests, without Lua or a
 * galaxy. Paths in sector (-17, 23, 2) serve as start locations throughout.
 */
#include "GameShellFixture.h"

#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "game/Game.h"
#include "game/GameViews.h"
#include "graphics/dummy/RendererDummy.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "ui/ScriptServices.h"
#include "support/GalaxyTestEnv.h"
#include "views/DeathView.h"
#include "views/ObjectViewerView.h"
#include "views/SectorView.h"
#include "views/View.h"
#include "views/WorldView.h"
#include "world/Frame.h"

#include <nlohmann/json.hpp>

namespace {

	class GameStart : public GameShell {
	protected:
		void SetUp() override
		{
			GalaxyTest::EnsureEnv();
			GameShell::SetUp();
			GalaxyGenerator::Init("legacy", -1);
			// The world builds planet and star spheres for the start system.
			BaseSphere::Init(&m_sphereRenderer);
		}
		void TearDown() override
		{
			// What the world built goes first, while Lua and the data sources still exist; the
			// base class takes those down last, in the reverse of the order in SetUp.
			Frame::DeleteFrames();
			BaseSphere::Uninit();
			GameShell::TearDown();
		}

		// BaseSphere::Init is given this object's address. As a fixture member it lives until
		// after TearDown, and so past BaseSphere::Uninit.
		Graphics::RendererDummy m_sphereRenderer;

		// The message of the start failure at path; "" when the game started.
		static std::string StartFailure(const SystemPath &path)
		{
			// A game that does start is destroyed at the end of the try block, before the empty
			// string is returned. Only InvalidGameStartLocation is turned into text; another
			// exception escapes and fails the test.
			try {
				Game game(path, 0.0, "kanara");
			} catch (const InvalidGameStartLocation &e) {
				return e.what();
			}
			return "";
		}
	};

} // namespace

TEST_F(GameStart, BadPathsNameWhatIsMissing)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyGenerator::Create();
	ASSERT_TRUE(galaxy);
	RefCountedPtr<Sector> sector = galaxy->GetSectorCache()->GetCached(SystemPath(-17, 23, 2));
	// System 0 of this sector is fetched below, so the sector needs at least one system.
	ASSERT_FALSE(sector->m_systems.empty());
	const uint32_t count = uint32_t(sector->m_systems.size());
	RefCountedPtr<StarSystem> system = galaxy->GetStarSystemCache()->GetCached(SystemPath(-17, 23, 2, 0));
	const uint32_t bodies = uint32_t(system->GetNumBodies());
	// Starports get no body until the stations library makes them.
	uint32_t starport = 0;
	// Index 0 doubles as "none found": the loop stops at the first starport with a higher index,
	// and the assertion after it rejects 0.
	for (uint32_t i = 0; i < bodies && !starport; ++i) {
		if (system->GetBodies()[i]->GetSuperType() == SystemBody::SUPERTYPE_STARPORT)
			starport = i;
	}
	ASSERT_NE(starport, 0u) << "the test system has a starport";

	struct Case {
		SystemPath path;
		std::string message;
	};
	// Indices count from 0, so count and bodies are each one past the last valid index: with 4
	// systems, system 4 is the first that does not exist.
	const Case cases[] = {
		{ SystemPath(-17, 23, 2), "SystemPath is not a body path" },
		{ SystemPath(-17, 23, 2, 0), "SystemPath is not a body path" },
		{ SystemPath(-17, 23, 2, count, 0), "System " + std::to_string(count) + " in sector <-17,23,2> does not exist" },
		{ SystemPath(-17, 23, 2, 0, bodies),
			"Body " + std::to_string(bodies) + " in system <-17,23,2 : 0 ('" + system->GetName() + "')> does not exist" },
		// A body the system has, but the world made no body for it: refused with the path named,
		// never a game built round a missing body.
		{ SystemPath(-17, 23, 2, 0, starport),
			"No body for path <-17,23,2 : 0 : " + std::to_string(starport) + "> in its system" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(StartFailure(c.path), c.message);
		EXPECT_EQ(Kx::game, nullptr);
	}
	EXPECT_TRUE(TakeEvents().empty()); // nothing announced for a game that never started
}

TEST_F(GameStart, TheSectorViewIsTheGalaxyMapAtTheStartSystem)
{
	const SystemPath start(-17, 23, 2, 0, 0);
	Game game(start, 0.0, "kanara");
	auto *view = dynamic_cast<SectorView *>(game.GetViews()->Get(GameViews::Index::Sector));
	ASSERT_NE(view, nullptr);
	EXPECT_EQ(game.GetViews()->FindByName("SectorView"), view);
	EXPECT_EQ(view->GetCurrentSystem(), start.SystemOnly());
	// The start path names body 0, but the selection need only be some body of the same system.
	EXPECT_TRUE(view->GetSelected().IsBodyPath());
	EXPECT_TRUE(view->GetSelected().IsSameSystem(start));
	EXPECT_EQ(view->GetHyperspaceTarget(), view->GetSelected());
	// Saved into the game's document under its own key.
	Json saved = Json::object();
	view->SaveToJson(saved);
	EXPECT_EQ(saved["sector_view"]["current"]["system_path"]["sector_x"], -17);
}

TEST(GameViews, SevenViewsAndTheSixNamesScriptsUse)
{
	GameViews views;
	// The views are created here with no game behind them.
	views.Init(nullptr);
	const std::pair<GameViews::Index, const char *> expected[] = {
		{ GameViews::Index::Sector, "SectorView" },
		{ GameViews::Index::System, "SystemView" },
		{ GameViews::Index::World, "WorldView" },
		{ GameViews::Index::Death, "DeathView" },
		{ GameViews::Index::Station, "StationView" },
		{ GameViews::Index::Info, "InfoView" },
	};
	for (const auto &[index, name] : expected) {
		ASSERT_NE(views.Get(index), nullptr) << name;
		EXPECT_EQ(views.Get(index)->GetName(), name);
		EXPECT_EQ(views.FindByName(name), views.Get(index));
	}
	ASSERT_NE(views.Get(GameViews::Index::ObjectViewer), nullptr);
	EXPECT_EQ(views.Get(GameViews::Index::ObjectViewer)->GetName(), "ObjectViewerView");
	// The object viewer can be reached by index only, and the lookup minds case: "worldview" does
	// not find "WorldView".
	for (const char *other : { "ObjectViewerView", "MapView", "", "worldview" })
		EXPECT_EQ(views.FindByName(other), nullptr) << other;
	// The views with classes of their own are those classes.
	EXPECT_NE(dynamic_cast<WorldView *>(views.Get(GameViews::Index::World)), nullptr);
	EXPECT_NE(dynamic_cast<DeathView *>(views.Get(GameViews::Index::Death)), nullptr);
	EXPECT_NE(dynamic_cast<ObjectViewerView *>(views.Get(GameViews::Index::ObjectViewer)), nullptr);
}

TEST(GameTimeAccel, LimitsBySituation)
{
	using TA = Game::TimeAccel;
	using F = TimeAccelSituation::Flight;
	using A = TimeAccelSituation::Alert;
	struct Case {
		const char *what;
		TA requested;
		bool force;
		TimeAccelSituation situation;
		TA expected;
		// The request can be changed by the call. Docking returns X10 and also lowers a request of
		// X1000 to X10, while a close planet returns X10 and leaves the request at X10000.
		TA requestAfter;
	};
	const std::vector<TimeAccelSituation::Near> planetClose { { 5000.0, 6000000.0 } };
	const std::vector<TimeAccelSituation::Near> starFar { { 2000000000.0, 700000000.0 } };
	// Several rows set limits against each other. Docked ignores both a spin of 5.0 and the close
	// planet. Unforced, a ship nearby gives X10 even with a body at 999 m, which alone would give
	// X1, yet a spin of 3.0 still brings it down to X1. Forcing passes over the nearby ship, the
	// spin and the planet, but not a ship that is firing.
	const Case cases[] = {
		{ "docking caps at 10x and lowers the request", TA::X1000, true, { F::Docking, A::None, false, 0.0, {} }, TA::X10, TA::X10 },
		{ "jumping caps at 10x", TA::X100, false, { F::Jumping, A::None, false, 0.0, {} }, TA::X10, TA::X10 },
		{ "docked takes the request", TA::X10000, false, { F::Docked, A::None, false, 5.0, planetClose }, TA::X10000,
			TA::X10000 },
		{ "hyperspace", TA::X1, false, { F::Hyperspace, A::None, false, 0.0, {} }, TA::Hyperspace, TA::Hyperspace },
		{ "close to a planet", TA::X10000, false, { F::Flying, A::None, false, 0.0, planetClose }, TA::X10, TA::X10000 },
		{ "near a star", TA::X10000, false, { F::Flying, A::None, false, 0.0, starFar }, TA::X1000, TA::X10000 },
		{ "within 1000 m", TA::X100, false, { F::Flying, A::None, false, 0.0, { { 999.0, 1.0 } } }, TA::X1, TA::X100 },
		{ "spinning at 0.5 rad/s", TA::X10000, false, { F::Flying, A::None, false, 0.5, {} }, TA::X10, TA::X10000 },
		{ "spin ignored under autopilot", TA::X10000, false, { F::Flying, A::None, true, 0.5, {} }, TA::X10000,
			TA::X10000 },
		{ "forced, a ship firing nearby", TA::X10000, true, { F::Flying, A::ShipFiring, false, 0.0, {} }, TA::X1,
			TA::X10000 },
		{ "forced, a ship only nearby", TA::X10000, true, { F::Flying, A::ShipNearby, false, 3.0, planetClose },
			TA::X10000, TA::X10000 },
		{ "a ship nearby: 10x, the spin still counts", TA::X10000, false, { F::Flying, A::ShipNearby, false, 3.0, {} },
			TA::X1, TA::X10000 },
		{ "a ship nearby: proximity does not count", TA::X10000, false,
			{ F::Flying, A::ShipNearby, false, 0.0, { { 999.0, 1.0 } } }, TA::X10, TA::X10000 },
	};
	for (const Case &c : cases) {
		// The cases are const, so the call gets copies it may write to.
		TA requested = c.requested;
		bool force = c.force;
		EXPECT_EQ(Game::LimitTimeAccel(requested, force, c.situation), c.expected) << c.what;
		EXPECT_EQ(requested, c.requestAfter) << c.what;
	}
}

TEST_F(GameStart, ScriptsReachTheWorldViewsLabelsAndBodyProjections)
{
	Kx::InstallServices();
	KxGui::ScriptServices &services = KxGui::GetScriptServices();
	ASSERT_TRUE(services.shouldShowLabels);
	EXPECT_TRUE(services.shouldShowLabels()); // no game: labels on
	// Without a game pcall returns false, so the Lua assert holds and Run answers with an empty
	// string.
	EXPECT_EQ(Run("assert(not pcall(require('KxGui').GetProjectedBodies))"), ""); // no game: an error
	{
		// The block ends the game before the services are uninstalled.
		Game game(SystemPath(-17, 23, 2, 0, 0), 0.0, "kanara");
		WorldView *world = game.GetViews()->GetWorldView();
		ASSERT_NE(world, nullptr);
		EXPECT_EQ(world, game.GetViews()->Get(GameViews::Index::World));
		// The world view's HUD mode decides the labels.
		Kx::currentView = world;
		Kx::drawGUI = true;
		// One toggle hides the labels and the third shows them again; the state after the second
		// is not checked. The mode must leave Kx::drawGUI as it was set.
		world->OnToggleHudMode();
		EXPECT_FALSE(services.shouldShowLabels());
		world->OnToggleHudMode();
		world->OnToggleHudMode();
		EXPECT_TRUE(services.shouldShowLabels());
		EXPECT_TRUE(Kx::drawGUI);
		// The projections reach the game and its player's ship.
		EXPECT_EQ(Run(R"(
			local ok, targets = pcall(require('KxGui').GetTargetsNearby, 100)
			assert(ok and type(targets) == 'table', tostring(targets)))"),
			"");
		// The view comes from this game's views, so the global pointer is cleared before the game
		// is destroyed.
		Kx::currentView = nullptr;
	}
	Kx::UninstallServices();
	EXPECT_FALSE(KxGui::GetScriptServices().projectedBodies);
}
