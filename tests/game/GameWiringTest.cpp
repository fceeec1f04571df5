// The game's wiring of the libraries below it: the saved bodies' loaders, the world view's ship
// cameras, the system map over the sector map's selection, and the player's situation as the
// ambient sounds read it.

#include "GameShellFixture.h"
#include "../ship/CameraTestSupport.h"

#include "core/SavedGameCorruptException.h"
#include "core/files/GameConfig.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "galaxy/TransferPlanner.h"
#include "game/Game.h"
#include "game/GameAmbientSounds.h"
#include "game/GameBodies.h"
#include "game/GameShipHooks.h"
#include "game/GameViews.h"
#include "game/PlayerShipView.h"
#include "graphics/dummy/RendererDummy.h"
#include "ship/Player.h"
#include "ship/Ship.h"
#include "input/InputManager.h"
#include "galaxy/systemmap/SystemMapViewport.h"
#include "sound/AmbientSounds.h"
#include "support/GalaxyTestEnv.h"
#include "support/GameServices.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "views/SectorView.h"
#include "views/SystemView.h"
#include "views/ViewCamera.h"
#include "views/WorldView.h"
#include "world/Body.h"
#include "world/Frame.h"
#include "world/Space.h"
#include "world/TerrainBody.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace {

	class GameWiring : public GameShell {
	protected:
		void SetUp() override
		{
			GalaxyTest::EnsureEnv();
			GameShell::SetUp();
			GalaxyGenerator::Init("legacy", -1);
			BaseSphere::Init(&m_sphereRenderer);
			services.StartSettings(dir.Path());
		}
		void TearDown() override
		{
			Kx::planner = nullptr;
			Kx::input = nullptr;
			services.input.reset();
			Kx::config = nullptr;
			Frame::DeleteFrames();
			GameContext::Set(nullptr);
			BaseSphere::Uninit();
			GameShell::TearDown();
		}

		Graphics::RendererDummy m_sphereRenderer;
		TestSupport::GameServices services; // the settings part only
	};

	// The first rocky planet with air in the test sector's systems, or nothing.
	RefCountedPtr<SystemBody> PlanetWithAir()
	{
		RefCountedPtr<Galaxy> galaxy = GalaxyGenerator::Create();
		RefCountedPtr<const Sector> sector = galaxy->GetSectorCache()->GetCached(SystemPath(-17, 23, 2));
		for (uint32_t i = 0; i < sector->m_systems.size(); ++i) {
			RefCountedPtr<StarSystem> system = galaxy->GetStarSystemCache()->GetCached(SystemPath(-17, 23, 2, i));
			for (const auto &b : system->GetBodies())
				if (b->GetSuperType() == SystemBody::SUPERTYPE_ROCKY_PLANET && b->atmosDensity > fixed(1, 10))
					return b;
		}
		return RefCountedPtr<SystemBody>();
	}

} // namespace

TEST(GameBodies, RegistersTheLoaderOfEverySavedBodyKind)
{
	// A record without components passes the loader look-up only when a loader is registered: the
	// failure then names the missing components instead.
	auto found = [](PhysicsObjectType type) {
		const Json record = { { "body_type", int32_t(type) } };
		try {
			std::unique_ptr<Body>(Body::FromJson(record, nullptr));
		} catch (const SavedGameCorruptException &e) {
			return std::string(e.what()).find("builds no body") == std::string::npos;
		}
		return true;
	};
	const PhysicsObjectType kinds[] = { PhysicsObjectType::STAR, PhysicsObjectType::PLANET,
		PhysicsObjectType::CARGOBODY, PhysicsObjectType::SHIP, PhysicsObjectType::HYPERSPACECLOUD,
		PhysicsObjectType::PROJECTILE, PhysicsObjectType::PLAYER, PhysicsObjectType::MISSILE };
	for (PhysicsObjectType type : kinds) {
		Body::UnregisterLoader(type);
		EXPECT_FALSE(found(type)) << int(type);
	}
	GameBodies::RegisterLoaders();
	for (PhysicsObjectType type : kinds) {
		EXPECT_TRUE(found(type)) << int(type);
		Body::UnregisterLoader(type);
	}
}

TEST_F(GameWiring, TheWorldViewLooksThroughThePlayersShipCameras)
{
	const FrameId root = Frame::CreateFrame(kNoFrame, "root", Frame::FLAG_DEFAULT, 1e30);
	CameraTest::TestShip ship;
	ship.SetFrame(root);
	ship.Place(vector3d(100.0, 200.0, 300.0), matrix3x3d::Identity());
	GameContext context;
	context.player = &ship;
	GameContext::Set(&context);
	{
		GameViews views;
		views.Init(nullptr);
		auto *world = dynamic_cast<WorldView *>(views.Get(GameViews::Index::World));
		ASSERT_NE(world, nullptr);
		auto *cameras = dynamic_cast<PlayerShipView *>(world->GetShipViewController());
		ASSERT_NE(cameras, nullptr);

		// The cockpit first: the ship hides from its own camera, which stands in the ship's frame
		// at the ship.
		EXPECT_FALSE(cameras->IsExteriorView());
		EXPECT_EQ(cameras->GetInternalCameraMode(), 0);
		cameras->Activated();
		cameras->Update();
		EXPECT_TRUE(ship.GetFlags() & Body::FLAG_HIDDEN_FROM_CAMERA);
		const CameraContext *placement = world->GetCameraContext();
		EXPECT_EQ(placement->GetCameraFrame(), root);
		EXPECT_NEAR((placement->GetCameraPosition() - ship.GetPosition()).Length(), 0.0, 1.0);

		// The external camera: exterior, no internal mode, the ship drawn, saved with the view.
		cameras->GetShipView().SetCamType(1);
		EXPECT_TRUE(cameras->IsExteriorView());
		EXPECT_EQ(cameras->GetInternalCameraMode(), -1);
		EXPECT_FALSE(ship.GetFlags() & Body::FLAG_HIDDEN_FROM_CAMERA);
		Json doc = Json::object();
		world->SaveToJson(doc);
		EXPECT_EQ(doc["world_view"]["cam_type"], 1);

		// The ambient sounds see the same cameras and hear their changes.
		GameAmbientSounds situation(world);
		EXPECT_TRUE(situation.IsExteriorView());
		sigc::signal<void> *changed = situation.GetCameraChangedSignal();
		ASSERT_EQ(changed, &cameras->GetShipView().onChangeCamType);
		const size_t before = changed->size();
		AmbientSounds::Init(&situation);
		EXPECT_EQ(changed->size(), before + 1);
		AmbientSounds::Uninit();
		EXPECT_EQ(changed->size(), before);
		cameras->Deactivated();
	}
	// Without a player there are no ship cameras, and the sounds take the cockpit.
	context.player = nullptr;
	{
		GameViews views;
		views.Init(nullptr);
		auto *world = dynamic_cast<WorldView *>(views.Get(GameViews::Index::World));
		ASSERT_NE(world, nullptr);
		EXPECT_EQ(world->GetShipViewController(), nullptr);
		GameAmbientSounds situation(world);
		EXPECT_FALSE(situation.IsExteriorView());
		EXPECT_EQ(situation.GetCameraChangedSignal(), nullptr);
	}
	ship.SetFrame(kNoFrame);
}

// The player's thruster loops hear the running game's ship view as the game's start-up wires
// them: quieter from the cockpit, full from outside, and from outside while no game runs.
TEST_F(GameWiring, ThePlayerHearsTheRunningGamesShipView)
{
	GameShipHooks::Install();
	struct Uninstall {
		~Uninstall() { GameShipHooks::Uninstall(); }
	} uninstall;
	const auto &playerHearsExterior = Player::GetHooks().isExteriorView;
	ASSERT_TRUE(playerHearsExterior);
	EXPECT_TRUE(playerHearsExterior());
	{
		Game game(SystemPath(-17, 23, 2, 0, 0), 0.0, "kanara");
		Kx::game = &game;
		auto *cameras = dynamic_cast<PlayerShipView *>(game.GetViews()->GetWorldView()->GetShipViewController());
		ASSERT_NE(cameras, nullptr);
		cameras->GetShipView().SetCamType(0);
		EXPECT_FALSE(cameras->IsExteriorView());
		EXPECT_FALSE(playerHearsExterior());
		cameras->GetShipView().SetCamType(1);
		EXPECT_TRUE(cameras->IsExteriorView());
		EXPECT_TRUE(playerHearsExterior());
		Kx::game = nullptr;
	}
	EXPECT_TRUE(playerHearsExterior());
}

TEST_F(GameWiring, TheSystemMapShowsTheSectorMapsSelection)
{
	const SystemPath start(-17, 23, 2, 0, 0);
	Game game(start, 0.0, "kanara");
	auto *map = dynamic_cast<SystemView *>(game.GetViews()->Get(GameViews::Index::System));
	ASSERT_NE(map, nullptr);
	EXPECT_EQ(game.GetViews()->FindByName("SystemView"), map);
	EXPECT_EQ(map->GetPlanner(), &services.planner);
	auto *sector = dynamic_cast<SectorView *>(game.GetViews()->Get(GameViews::Index::Sector));
	ASSERT_NE(sector, nullptr);

	RefCountedPtr<const Sector> cached = game.GetGalaxy()->GetSectorCache()->GetCached(start);
	ASSERT_GT(cached->m_systems.size(), 1u) << "the test sector has a second system";
	const SystemPath other(-17, 23, 2, 1);
	map->SetSystemSelectionMode(SystemView::SELECTED_SYSTEM);
	sector->SetSelected(other);
	map->Update();
	ASSERT_TRUE(map->GetViewport()->GetSystem());
	EXPECT_TRUE(map->GetViewport()->GetSystem()->GetPath().IsSameSystem(other));
	EXPECT_FALSE(map->IsViewingCurrentSystem());

	sector->SetSelected(start);
	map->Update();
	EXPECT_TRUE(map->GetViewport()->GetSystem()->GetPath().IsSameSystem(start));
	EXPECT_TRUE(map->IsViewingCurrentSystem());
}

// The system map hears from the player's world that a body left it, as the game's start-up wires
// it: a selected ship taken out of the world is forgotten at once, and stays forgotten when it
// comes back (a ship leaves through hyperspace and comes out where the player follows it).
TEST_F(GameWiring, TheSystemMapForgetsABodyThatLeftThePlayersWorld)
{
	GameShipHooks::Install();
	struct Uninstall {
		~Uninstall() { GameShipHooks::Uninstall(); }
	} uninstall;
	Game game(SystemPath(-17, 23, 2, 0, 0), 0.0, "kanara");
	Kx::game = &game;
	struct NoGame {
		~NoGame() { Kx::game = nullptr; }
	} noGame;
	auto *map = dynamic_cast<SystemView *>(game.GetViews()->Get(GameViews::Index::System));
	ASSERT_NE(map, nullptr);
	Space *space = game.GetSpace();
	ASSERT_NE(space, nullptr);
	auto *ship = new Ship("kanara");
	ship->SetFrame(game.GetPlayerShip()->GetFrame());
	ship->SetPosition(game.GetPlayerShip()->GetPosition() + vector3d(0.0, 5000.0, 0.0));
	space->AddBody(ship);

	const Projectable selected(Projectable::OBJECT, Projectable::SHIP, ship);
	map->SelectObject(selected);
	ASSERT_TRUE(map->GetViewport()->SelectedObject().IsSameObject(selected));
	space->RemoveBody(ship);
	space->UpdateBodies();
	EXPECT_EQ(map->GetViewport()->SelectedObject().type, Projectable::NONE);
	space->AddBody(ship);
	map->ForgetGone();
	EXPECT_EQ(map->GetViewport()->SelectedObject().type, Projectable::NONE);
	space->KillBody(ship);
	space->UpdateBodies();
}

TEST_F(GameWiring, TheAmbientSoundsReadThePlayersFrameAndAir)
{
	RefCountedPtr<SystemBody> sbody = PlanetWithAir();
	ASSERT_TRUE(sbody) << "the test sector has a planet with air";
	Game game(sbody->GetPath(), 0.0, "kanara");
	Body *planet = game.GetStartBody();
	ASSERT_TRUE(planet && planet->IsType(PhysicsObjectType::PLANET));
	// The planet's rotating frame: the child of its frame that belongs to it.
	FrameId rot = kNoFrame;
	for (FrameId child : Frame::GetFrame(planet->GetFrame())->GetChildren())
		if (Frame::GetFrame(child)->IsRotating())
			rot = child;
	if (rot == kNoFrame && Frame::GetFrame(planet->GetFrame())->IsRotating())
		rot = planet->GetFrame();
	ASSERT_NE(rot, kNoFrame);
	const double radius = static_cast<const TerrainBody *>(planet)->GetRadius();

	CameraTest::TestShip ship;
	ship.SetFrame(rot);
	ship.Place(vector3d(0.0, radius * 1.001, 0.0), matrix3x3d::Identity());
	ship.SetVelocity(vector3d(0.0, 0.0, 250.0));
	game.player = &ship;
	GameAmbientSounds situation(dynamic_cast<WorldView *>(game.GetViews()->Get(GameViews::Index::World)));

	EXPECT_EQ(situation.GetFlightState(), AmbientSounds::FlightState::Flying);
	EXPECT_FALSE(situation.IsHyperspace());
	EXPECT_EQ(situation.GetSystemSeed(), game.GetSpace()->GetStarSystem()->GetSeed());
	EXPECT_FALSE(situation.GetDockedStationBody());
	EXPECT_EQ(situation.GetPlayerFrame(), rot);
	EXPECT_EQ(situation.GetPlayerPosition(), vector3d(0.0, radius * 1.001, 0.0));
	EXPECT_EQ(situation.GetPlayerVelocity(), vector3d(0.0, 0.0, 250.0));
	EXPECT_TRUE(situation.IsRotatingFrame(rot));
	EXPECT_EQ(situation.GetParentFrame(rot), Frame::GetFrame(rot)->GetParent());
	EXPECT_EQ(situation.GetParentFrame(game.GetSpace()->GetRootFrame()), AmbientSounds::kNoFrame);
	EXPECT_TRUE(situation.IsFrameBodyPlanet(rot));
	const std::optional<AmbientSounds::BodyInfo> info = situation.GetFrameSystemBody(rot);
	ASSERT_TRUE(info);
	EXPECT_EQ(info->seed, sbody->seed);
	EXPECT_EQ(info->type, int32_t(sbody->type));
	EXPECT_EQ(info->atmosDensity, sbody->atmosDensity);
	EXPECT_EQ(info->life, sbody->life);
	EXPECT_EQ(info->mass, sbody->mass);
	// Air just above the ground, none far out, none around the star's frame.
	EXPECT_GT(situation.GetAtmosphericDensity(rot, radius * 1.001), 0.0);
	EXPECT_EQ(situation.GetAtmosphericDensity(rot, radius * 100.0), 0.0);
	EXPECT_FALSE(situation.IsFrameBodyPlanet(game.GetSpace()->GetRootFrame()));
	EXPECT_EQ(situation.GetAtmosphericDensity(game.GetSpace()->GetRootFrame(), radius), 0.0);
	// Gone frames are no frames.
	EXPECT_EQ(situation.GetParentFrame(AmbientSounds::kNoFrame), AmbientSounds::kNoFrame);
	EXPECT_FALSE(situation.GetFrameSystemBody(AmbientSounds::kNoFrame));

	game.player = nullptr;
	ship.SetFrame(kNoFrame);
	EXPECT_EQ(situation.GetPlayerFrame(), AmbientSounds::kNoFrame);
}
