// The system map view without a window: which system it shows, what it adds to the map (ships,
// clouds, the player, the player's and the planner's orbits), the positions of ships and frames
// at a map time, and the starport radius.

#include "SystemViewSupport.h"
#include "core/Random.h"
#include "galaxy/systemmap/SystemMapViewport.h"

#include <cmath>
#include <functional>

using namespace SystemViewTest;

namespace {
	class SystemViewTestF : public Fixture {};

	size_t CountObjects(const std::vector<Projectable> &list, int32_t type, int32_t base)
	{
		size_t n = 0;
		for (const Projectable &p : list)
			n += p.type == type && p.base == base;
		return n;
	}

	const SystemMapViewport::OrbitEntry *OrbitOf(const SystemMapViewport &map, int32_t base)
	{
		const Projectable *p = FindObject(map.GetObjects(), Projectable::ORBIT, base);
		return p ? &map.GetOrbits()[size_t(p->orbitIdx)] : nullptr;
	}
} // namespace

TEST_F(SystemViewTestF, TheCurrentSystemShowsShipsThePlayerItsOrbitAndThePlan)
{
	SystemView view(&game, nullptr, nullptr);
	EXPECT_EQ(view.GetName(), "SystemView");
	EXPECT_EQ(view.GetSystemSelectionMode(), SystemView::SELECTED_SYSTEM);
	ASSERT_EQ(view.GetShips().size(), 1u); // listed at construction, the player left out
	EXPECT_EQ(view.GetShips()[0].first, ship);
	SystemMapViewport *map = view.GetViewport();
	map->SetVisibility("SHIPS_ORBITS");

	view.Update();
	EXPECT_TRUE(view.IsViewingCurrentSystem());
	ASSERT_TRUE(map->GetSystem());
	EXPECT_TRUE(map->GetSystem()->GetPath().IsSameSystem(system->GetPath()));
	EXPECT_DOUBLE_EQ(map->referenceTime, 1000.0);

	const Projectable *me = FindObject(map->GetObjects(), Projectable::OBJECT, Projectable::PLAYER, player);
	ASSERT_NE(me, nullptr);
	// At the game time the player stands where it is.
	EXPECT_NEAR(me->worldpos.x, 1.49598e11, 1.0);
	EXPECT_NEAR(me->worldpos.z, 0.0, 1.0);
	ASSERT_NE(FindObject(map->GetObjects(), Projectable::OBJECT, Projectable::SHIP, ship), nullptr);
	const SystemMapViewport::OrbitEntry *mine = OrbitOf(*map, Projectable::PLAYER);
	ASSERT_NE(mine, nullptr);
	EXPECT_EQ(mine->color, map->colors[SystemMapViewport::PLAYER_ORBIT]);
	EXPECT_NEAR(mine->orbit.GetSemiMajorAxis(), 1.49598e11, 1e3); // circular at 1 AU
	const SystemMapViewport::OrbitEntry *theirs = OrbitOf(*map, Projectable::SHIP);
	ASSERT_NE(theirs, nullptr);
	EXPECT_EQ(theirs->color, map->colors[SystemMapViewport::SHIP_ORBIT]);
	EXPECT_EQ(theirs->parentRadius, 0.0);
	// Nothing planned: no planner orbit or marker.
	EXPECT_EQ(OrbitOf(*map, Projectable::PLANNER), nullptr);
	EXPECT_EQ(FindObject(map->GetObjects(), Projectable::OBJECT, Projectable::PLANNER), nullptr);

	// A burn of 1 km/s prograde now: the planned orbit, and its marker at the start position
	// (the map time is the game time).
	planner.AddDv(TransferPlanner::kPrograde, 1000.0);
	ASSERT_NE(planner.GetPosition(), vector3d(0.0));
	// The selected ship's orbit takes the selection colour.
	map->SelectedObject() = Projectable(Projectable::OBJECT, Projectable::SHIP, ship);
	view.Update();
	const SystemMapViewport::OrbitEntry *plan = OrbitOf(*map, Projectable::PLANNER);
	ASSERT_NE(plan, nullptr);
	EXPECT_EQ(plan->color, map->colors[SystemMapViewport::PLANNER_ORBIT]);
	EXPECT_GT(plan->orbit.GetSemiMajorAxis(), mine->orbit.GetSemiMajorAxis() * 1.01);
	const Projectable *marker = FindObject(map->GetObjects(), Projectable::OBJECT, Projectable::PLANNER);
	ASSERT_NE(marker, nullptr);
	EXPECT_NEAR(marker->worldpos.x, planner.GetPosition().x, 1.0);
	EXPECT_EQ(OrbitOf(*map, Projectable::SHIP)->color, map->colors[SystemMapViewport::SELECTED_SHIP_ORBIT]);

	// Docked: the player is shown without any orbit.
	game.parked.insert(player);
	view.Update();
	EXPECT_NE(FindObject(map->GetObjects(), Projectable::OBJECT, Projectable::PLAYER), nullptr);
	EXPECT_EQ(OrbitOf(*map, Projectable::PLAYER), nullptr);
	EXPECT_EQ(OrbitOf(*map, Projectable::PLANNER), nullptr);
}

TEST_F(SystemViewTestF, AnotherSystemShowsItsBodiesOnly)
{
	SystemView view(&game, nullptr, nullptr);
	view.GetViewport()->SetVisibility("SHIPS_ON");
	game.selected = other->GetPath();
	view.Update();
	EXPECT_FALSE(view.IsViewingCurrentSystem());
	ASSERT_TRUE(view.GetViewport()->GetSystem());
	EXPECT_TRUE(view.GetViewport()->GetSystem()->GetPath().IsSameSystem(other->GetPath()));
	const std::vector<Projectable> &objects = view.GetViewport()->GetObjects();
	EXPECT_EQ(CountObjects(objects, Projectable::OBJECT, Projectable::PLAYER), 0u);
	EXPECT_EQ(CountObjects(objects, Projectable::OBJECT, Projectable::SHIP), 0u);
	EXPECT_EQ(CountObjects(objects, Projectable::ORBIT, Projectable::PLAYER), 0u);

	// In hyperspace, the current-system mode shows where the jump began, without the player.
	view.SetSystemSelectionMode(SystemView::CURRENT_SYSTEM);
	context.hyperspace = true;
	view.Update();
	EXPECT_TRUE(view.IsViewingCurrentSystem());
	EXPECT_TRUE(view.GetViewport()->GetSystem()->GetPath().IsSameSystem(game.source));
	EXPECT_EQ(CountObjects(view.GetViewport()->GetObjects(), Projectable::OBJECT, Projectable::PLAYER), 0u);
	context.hyperspace = false;
	view.Update();
	EXPECT_TRUE(view.GetViewport()->GetSystem()->GetPath().IsSameSystem(system->GetPath()));
	EXPECT_EQ(CountObjects(view.GetViewport()->GetObjects(), Projectable::OBJECT, Projectable::PLAYER), 1u);
}

TEST_F(SystemViewTestF, CloudModesChooseArrivalsAndDepartures)
{
	TestShip *arrival = new TestShip(PhysicsObjectType::HYPERSPACECLOUD);
	TestShip *departure = new TestShip(PhysicsObjectType::HYPERSPACECLOUD);
	TestShip *empty = new TestShip(PhysicsObjectType::HYPERSPACECLOUD);
	for (TestShip *c : { arrival, departure, empty }) {
		c->SetFrame(root);
		space->AddBody(c);
	}
	game.clouds[arrival] = { true, true };
	game.clouds[departure] = { true, false };
	game.clouds[empty] = { false, true };
	SystemView view(&game, nullptr, nullptr);
	struct Case {
		const char *mode;
		size_t clouds;
		const Body *shown;
	};
	const Case cases[] = {
		{ "CLOUDS_ON", 2, nullptr },
		{ "CLOUDS_ARRIVAL", 1, arrival },
		{ "CLOUDS_DEPARTURE", 1, departure },
		{ "CLOUDS_OFF", 0, nullptr },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.mode);
		view.GetViewport()->SetVisibility(c.mode);
		view.Update();
		EXPECT_EQ(CountObjects(view.GetViewport()->GetObjects(), Projectable::OBJECT, Projectable::BODY), c.clouds);
		if (c.shown) {
			EXPECT_NE(FindObject(view.GetViewport()->GetObjects(), Projectable::OBJECT, Projectable::BODY, c.shown), nullptr);
		}
	}
	// Off: not even listed.
	EXPECT_TRUE(view.GetClouds().empty());
}

TEST_F(SystemViewTestF, AShipThatLeftSpaceIsNeitherViewedNorSelected)
{
	SystemView view(&game, nullptr, nullptr);
	SystemMapViewport *map = view.GetViewport();
	map->SetVisibility("SHIPS_ON");
	view.Update();
	map->SetViewedObject(Projectable(Projectable::OBJECT, Projectable::SHIP, ship));
	map->SelectedObject() = Projectable(Projectable::OBJECT, Projectable::SHIP, ship);
	view.Update();
	EXPECT_EQ(map->GetViewedObject().ref, ship);
	space->KillBody(ship);
	space->UpdateBodies();
	ship = nullptr;
	view.Update();
	EXPECT_TRUE(view.GetShips().empty());
	EXPECT_EQ(map->SelectedObject().type, Projectable::NONE);
	EXPECT_EQ(map->GetViewedObject().type, Projectable::NONE); // the viewpoint was reset
}

// Bodies the map holds, whatever their base: a deleted one is forgotten when it is deleted, before
// any update of the map (which is not updated while it is not shown); one taken out of Space alive
// (as a hyperspace departure takes a ship) by the next update, also as a plain body.
TEST_F(SystemViewTestF, ABodyThatLeftSpaceIsForgottenWhateverItsBase)
{
	SystemView view(&game, nullptr, nullptr);
	SystemMapViewport *map = view.GetViewport();
	map->SetVisibility("SHIPS_ON");
	view.Update(); // shows the system (which clears the selection)
	map->SelectedObject() = Projectable(Projectable::OBJECT, Projectable::BODY, ship);
	map->SetViewedObject(map->SelectedObject());
	view.Update();
	ASSERT_NE(FindObject(map->GetObjects(), Projectable::OBJECT, Projectable::SHIP, ship), nullptr);
	ASSERT_TRUE(map->SelectedObject().IsSameObject(Projectable(Projectable::OBJECT, Projectable::BODY, ship)));
	ASSERT_TRUE(map->GetViewedObject().IsSameObject(Projectable(Projectable::OBJECT, Projectable::BODY, ship)));

	space->KillBody(ship);
	space->UpdateBodies();
	EXPECT_EQ(map->SelectedObject().type, Projectable::NONE);
	EXPECT_EQ(map->GetViewedObject().type, Projectable::NONE);
	for (const Projectable &p : map->GetObjects())
		EXPECT_NE(p.ref, static_cast<void *>(ship));
	EXPECT_TRUE(view.GetShips().empty());
	ship = nullptr;

	auto *other = new TestShip(PhysicsObjectType::SHIP);
	other->SetFrame(space->GetRootFrame());
	other->SetPosition(vector3d(0.0, 1e9, 0.0));
	space->AddBody(other);
	map->SelectedObject() = Projectable(Projectable::OBJECT, Projectable::BODY, other);
	view.Update();
	ASSERT_TRUE(map->SelectedObject().IsSameObject(Projectable(Projectable::OBJECT, Projectable::BODY, other)));
	space->RemoveBody(other);
	space->UpdateBodies();
	view.Update();
	EXPECT_EQ(map->SelectedObject().type, Projectable::NONE);
	EXPECT_EQ(FindObject(map->GetObjects(), Projectable::OBJECT, Projectable::SHIP, other), nullptr);
	delete other;
}

// A system body of a star system nothing else holds (one a script made and dropped): the map keeps
// the body and its system alive for as long as it selects it or looks at it, in each way an owner
// or a script hands it over, and lets the system go once it holds it no more.
TEST_F(SystemViewTestF, ABodyOfASystemNothingElseHoldsLivesWhileTheMapHoldsIt)
{
	SystemView view(&game, nullptr, nullptr);
	SystemMapViewport *map = view.GetViewport();
	view.Update();
	StarSystemCache *cache = GetGalaxy()->GetStarSystemCache();
	SystemPath path;
	{
		const RefCountedPtr<StarSystem> third = FindSystem(other->GetPath().systemIndex + 1);
		ASSERT_TRUE(third);
		path = third->GetPath();
	}
	ASSERT_FALSE(cache->GetIfCached(path)) << "nothing else holds the third system";

	const auto bodyOfFreshSystem = [&] {
		const RefCountedPtr<StarSystem> s = cache->GetCached(path);
		return Projectable(Projectable::OBJECT, Projectable::SYSTEMBODY, s->GetRootBody());
	};
	const struct {
		const char *how;
		std::function<void()> hold;
		std::function<const Projectable &()> held;
		std::function<void()> release;
	} ways[] = {
		{ "selected as a script selects", [&] { view.SelectObject(bodyOfFreshSystem()); },
			[&]() -> const Projectable & { return map->SelectedObject(); }, [&] { map->ClearSelectedObject(); } },
		{ "selected as the editor selects", [&] { map->SelectedObject() = bodyOfFreshSystem(); },
			[&]() -> const Projectable & { return map->SelectedObject(); }, [&] { map->ClearSelectedObject(); } },
		{ "looked at, the selection cleared",
			[&] {
				view.SelectObject(bodyOfFreshSystem());
				view.ViewSelectedObject();
				map->ClearSelectedObject();
			},
			[&]() -> const Projectable & { return map->GetViewedObject(); }, [&] { map->ResetViewpoint(); } },
	};
	for (const auto &way : ways) {
		SCOPED_TRACE(way.how);
		way.hold();
		view.Update();
		const RefCountedPtr<StarSystem> alive = cache->GetIfCached(path);
		ASSERT_TRUE(alive) << "the map keeps the system";
		const Projectable &p = way.held();
		EXPECT_EQ(p.base, Projectable::SYSTEMBODY);
		EXPECT_EQ(p.GetSystemBody(), alive->GetRootBody());
		EXPECT_EQ(p.GetSystemBody()->GetStarSystem(), alive.Get());
		way.release();
		view.Update();
		EXPECT_EQ(alive->GetRefCount(), 1) << "only this test holds the system once the map let go";
	}
	EXPECT_FALSE(cache->GetIfCached(path));
}

// Frames bound to system bodies fixed at known places: the positions add up along the chain, a
// ship's orbit is taken from the game time, and a ship in a rotating frame turns with it.
TEST(SystemViewPositions, ShipsAndFramesAtAMapTimeAgainstHandValues)
{
	GalaxyTest::EnsureEnv();
	GameContext context;
	context.time = 500.0;
	GameContext::Set(&context);
	Random rng(1);
	RefCountedPtr<StarSystem::GeneratorAPI> sys(new StarSystem::GeneratorAPI(SystemPath(0, 0, 0, 0), nullptr, nullptr, rng));
	SystemBody *star = sys->NewBody();
	sys->SetRootBody(star);
	SystemBody *planet = sys->NewBody();
	planet->GetOrbitForEdit() = KeplerOrbit(vector3d(1e11, 0.0, 0.0));
	SystemBody *moon = sys->NewBody();
	moon->GetOrbitForEdit() = KeplerOrbit(vector3d(0.0, 4e8, 0.0));

	const FrameId rootFrame = Frame::CreateFrame(kNoFrame, "root", Frame::FLAG_DEFAULT, 1e30);
	const FrameId planetFrame = Frame::CreateFrame(rootFrame, "planet", Frame::FLAG_HAS_ROTATING_CHILD, 1e9);
	Frame::GetFrame(planetFrame)->SetBodies(planet, nullptr);
	const FrameId moonFrame = Frame::CreateFrame(planetFrame, "moon", Frame::FLAG_DEFAULT, 1e8);
	Frame::GetFrame(moonFrame)->SetBodies(moon, nullptr);
	const FrameId spin = Frame::CreateFrame(planetFrame, "planet spin", Frame::FLAG_ROTATING, 1e7);
	Frame::GetFrame(spin)->SetBodies(planet, nullptr);
	Frame::GetFrame(spin)->SetAngSpeed(M_PI / 200.0); // a quarter turn in 100 s

	EXPECT_EQ(SystemView::FramePositionAtTime(rootFrame, 600.0), vector3d(0.0));
	EXPECT_EQ(SystemView::FramePositionAtTime(moonFrame, 600.0), vector3d(1e11, 4e8, 0.0));

	{
		TestShip ship;
		ship.SetFrame(moonFrame);
		const KeplerOrbit fixed(vector3d(10.0, 20.0, 30.0));
		EXPECT_EQ(SystemView::ShipPositionAtTime(&ship, fixed, 600.0), vector3d(1e11 + 10.0, 4e8 + 20.0, 30.0));
	}
	{
		// A circular orbit of period P around the moon's mass: half a period on, the other side.
		TestShip ship;
		ship.SetFrame(moonFrame);
		const double mass = 7e22, radius = 2e6;
		const double speed = std::sqrt(KeplerOrbit::G * mass / radius);
		const KeplerOrbit orbit = KeplerOrbit::FromBodyState(vector3d(radius, 0.0, 0.0), vector3d(0.0, 0.0, -speed), mass);
		const double half = orbit.Period() / 2.0;
		const vector3d now = SystemView::ShipPositionAtTime(&ship, orbit, 500.0);
		const vector3d later = SystemView::ShipPositionAtTime(&ship, orbit, 500.0 + half);
		EXPECT_NEAR(now.x, 1e11 + radius, 1e-3 * radius);
		EXPECT_NEAR(later.x, 1e11 - radius, 1e-3 * radius);
		EXPECT_NEAR(later.y, 4e8, 1.0);
	}
	{
		// On the spinning surface at (100, 0, 0): 100 s later a quarter turn about y.
		TestShip ship;
		ship.SetFrame(spin);
		ship.SetPosition(vector3d(100.0, 5.0, 0.0));
		const vector3d later = SystemView::ShipPositionAtTime(&ship, KeplerOrbit(), 600.0);
		EXPECT_NEAR(later.x, 1e11 + 0.0, 1e-4);
		EXPECT_NEAR(later.y, 5.0, 1e-9);
		EXPECT_NEAR(later.z, -100.0, 1e-6);
	}
	Frame::DeleteFrames();
	GameContext::Set(nullptr);
}

// A surface starport's radius: the distance of the live body bound to its path from its frame's
// origin while the map shows the current system, else (another system, hyperspace) the radius of
// its parent. Any body with a parent stands in for the starport here: the rule does not look at
// the type.
TEST_F(SystemViewTestF, StarportRadiusOfTheLiveBodyElseOfTheParent)
{
	const SystemBody *port = nullptr;
	for (const RefCountedPtr<SystemBody> &b : system->GetBodies())
		if (b->GetParent() && b->GetParent()->GetRadius() > 0.0 && space->FindBodyForPath(b->GetPath())) {
			port = b.Get();
			break;
		}
	ASSERT_NE(port, nullptr);
	Body *live = space->FindBodyForPath(port->GetPath());
	live->SetPosition(vector3d(0.0, port->GetParent()->GetRadius() * 0.5 + 120.0, 0.0));
	const double parentRadius = port->GetParent()->GetRadius();

	SystemView view(&game, nullptr, nullptr);
	view.Update();
	ASSERT_TRUE(view.IsViewingCurrentSystem());
	EXPECT_DOUBLE_EQ(view.StarportRadius(port), parentRadius * 0.5 + 120.0);
	// The viewport asks through its query.
	EXPECT_DOUBLE_EQ(view.GetViewport()->starportRadiusQuery(port), parentRadius * 0.5 + 120.0);
	context.hyperspace = true;
	EXPECT_DOUBLE_EQ(view.StarportRadius(port), parentRadius);
	context.hyperspace = false;
	game.selected = other->GetPath();
	view.Update();
	EXPECT_DOUBLE_EQ(view.StarportRadius(port), parentRadius);
}
