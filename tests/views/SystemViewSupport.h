/*
 * Builds the world a system map view test runs in and answers the questions the view and the
 * transfer planner ask about it. Fixture::SetUp goes from the game context to a generated system,
 * its Space and two orbiting ships, and then points the fakes at them. The fakes hold plain
 * fields, so a test changes what the view sees by writing to them and updating the view again. The
 * galaxy is shared by the whole test process, while the rest is made anew for each test.
 */
#pragma once
// What the system map view's tests share: a generated system made a live Space, a player and
// another ship in it, and the game session faked behind SystemView::Game.

#include "support/GalaxyTestEnv.h"
#include "galaxy/Galaxy.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "galaxy/TransferPlanner.h"
#include "galaxy/systemmap/Projectable.h"
#include "graphics/dummy/RendererDummy.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "views/SystemView.h"
#include "world/DynamicBody.h"
#include "world/Frame.h"
#include "world/GameContext.h"
#include "world/Space.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace SystemViewTest {

	// The type is a constructor argument, so the same class can also stand in for a hyperspace
	// cloud.
	class TestShip : public DynamicBody {
	public:
		explicit TestShip(PhysicsObjectType type = PhysicsObjectType::SHIP) :
			m_type(type) {}
		PhysicsObjectType GetType() const override { return m_type; }
		void Render(Graphics::Renderer *, const Camera *, const vector3d &, const matrix4x4d &) override {}

	private:
		PhysicsObjectType m_type;
	};

	class FakeGame : public SystemView::Game {
	public:
		SystemPath GetSelectedSystem() const override { return selected; }
		SystemPath GetHyperspaceSource() const override { return source; }
		TransferPlanner *GetPlanner() const override { return planner; }
		// Ships fly unless listed here, so an empty set means that none is docked.
		bool IsFlying(const Body *ship) const override { return !parked.count(ship); }
		std::optional<CloudInfo> GetCloud(const Body *body) const override
		{
			auto it = clouds.find(body);
			if (it == clouds.end())
				return std::nullopt;
			return it->second;
		}

		SystemPath selected;
		SystemPath source;
		TransferPlanner *planner = nullptr;
		std::set<const Body *> parked;
		std::map<const Body *, CloudInfo> clouds;
	};

	// The planner's view of the test's player.
	class PlannerWorld : public TransferPlanner::World {
	public:
		// Position and velocity are read from the body at each call, so the planner follows a
		// player that was moved after SetUp.
		std::optional<PlayerState> GetPlayerState() const override
		{
			if (!player)
				return std::nullopt;
			return PlayerState { player->GetPosition(), player->GetVelocity(), sbody };
		}
		double GetGameTime() const override { return GameContext::Get().GetTime(); }
		const DynamicBody *player = nullptr;
		const SystemBody *sbody = nullptr;
	};

	inline RefCountedPtr<Galaxy> GetGalaxy()
	{
		// Statics are initialised in order, so the workers exist before the galaxy is made. They
		// are never deleted and thus outlive the galaxy at exit.
		static GalaxyTest::Workers *workers = new GalaxyTest::Workers(2);
		static RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
		(void)workers;
		return galaxy;
	}

	// A generated system with a few bodies, and another one.
	inline RefCountedPtr<StarSystem> FindSystem(uint32_t from)
	{
		// Tries 20 consecutive indices of one sector, 0 to 19 when from is 0, and gives a null
		// pointer if none has three bodies.
		for (uint32_t i = from; i < from + 20; ++i) {
			RefCountedPtr<StarSystem> s = GetGalaxy()->GetStarSystemCache()->GetCached(SystemPath(5, 5, 0, i));
			if (s && s->GetBodies().size() >= 3)
				return s;
		}
		return RefCountedPtr<StarSystem>();
	}

	// The current system as a live Space, the player flying 1 AU from the root on a circular
	// orbit, another ship beside it and the planner set up for the player.
	class Fixture : public ::testing::Test {
	protected:
		void SetUp() override
		{
			GalaxyTest::EnsureEnv();
			context.galaxy = GetGalaxy().Get();
			context.time = 1000.0;
			context.frameTime = 0.0f;
			// The planets' spheres are made with a renderer that draws nothing.
			context.renderer = &dummy;
			BaseSphere::Init(&dummy);
			GameContext::Set(&context);
			system = FindSystem(0);
			ASSERT_TRUE(system);
			// Starting one past the first hit guarantees a different system: a hit at 3 searches 4
			// to 23.
			other = FindSystem(system->GetPath().systemIndex + 1);
			ASSERT_TRUE(other);
			space = std::make_unique<Space>(&context, GetGalaxy(), system->GetPath());
			context.space = space.get();

			root = space->GetRootFrame();
			const SystemBody *rootBody = Frame::GetFrame(root)->GetSystemBody();
			ASSERT_NE(rootBody, nullptr);
			const double mass = rootBody->GetMass();
			const double r = 1.49598e11;
			player = new TestShip(PhysicsObjectType::SHIP);
			player->SetFrame(root);
			player->SetPosition(vector3d(r, 0.0, 0.0));
			// Circular orbit speed is sqrt(G * mass / r), at right angles to the radius; around
			// one solar mass that is about 29.8 km/s.
			player->SetVelocity(vector3d(0.0, 0.0, -std::sqrt(KeplerOrbit::G * mass / r)));
			space->AddBody(player);
			context.player = player;

			ship = new TestShip(PhysicsObjectType::SHIP);
			ship->SetFrame(root);
			ship->SetPosition(vector3d(0.0, 0.0, 2.0 * r));
			// At twice the distance the speed drops by sqrt(2); the ship circles in the same sense
			// as the player.
			ship->SetVelocity(vector3d(std::sqrt(KeplerOrbit::G * mass / (2.0 * r)), 0.0, 0.0));
			space->AddBody(ship);

			plannerWorld.player = player;
			plannerWorld.sbody = rootBody;
			planner.SetWorld(&plannerWorld);
			game.planner = &planner;
			game.selected = system->GetPath();
			game.source = other->GetPath();
		}
		// Also runs after a failed assertion in SetUp, when space may still be null. The context
		// drops its pointers before Space goes, and the frames outlast the bodies placed in them.
		void TearDown() override
		{
			context.player = nullptr;
			context.space = nullptr;
			space.reset();
			Frame::DeleteFrames();
			BaseSphere::Uninit();
			GameContext::Set(nullptr);
		}

		Graphics::RendererDummy dummy;
		GameContext context;
		RefCountedPtr<StarSystem> system, other;
		std::unique_ptr<Space> space;
		FrameId root = kNoFrame;
		TestShip *player = nullptr; // owned by Space
		TestShip *ship = nullptr;
		PlannerWorld plannerWorld;
		TransferPlanner planner;
		FakeGame game;
	};

	// A null ref matches any object. The result points into the list, so it is valid only until
	// the list is rebuilt.
	inline const Projectable *FindObject(const std::vector<Projectable> &list, int32_t type, int32_t base,
		const void *ref = nullptr)
	{
		for (const Projectable &p : list)
			if (p.type == type && p.base == base && (!ref || p.ref == ref))
				return &p;
		return nullptr;
	}

} // namespace SystemViewTest
