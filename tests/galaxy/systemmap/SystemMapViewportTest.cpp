// The system map's maths without drawing: camera defaults and easing, the clock, visibility
// keywords, the object list of the orrery, the atlas layout and the grouping of projected objects.

#include "MapTestSystem.h"
#include "galaxy/systemmap/SystemMapViewport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

using BT = SystemBodyType;

namespace {
	constexpr double kAu = 1.49598e11;

	int CountType(const std::vector<Projectable> &list, int type)
	{
		int n = 0;
		for (const Projectable &p : list)
			n += p.type == type;
		return n;
	}

	const Projectable *Find(const std::vector<Projectable> &list, int type, const SystemBody *body)
	{
		for (const Projectable &p : list)
			if (p.type == type && p.ref == body) return &p;
		return nullptr;
	}

	// An object of the owner's (base BODY: ref is any address, as grouping only compares it).
	Projectable At(int type, float x, float y, float depth = 0.0f, void *ref = nullptr)
	{
		Projectable p(type, Projectable::BODY, ref);
		p.screenpos = vector3f(x, y, depth);
		return p;
	}
} // namespace

TEST(SystemMapViewport, FreshViewportShowsTheOrreryAtOneAstronomicalUnit)
{
	SystemMapViewport map(nullptr);
	EXPECT_EQ(map.displayMode, SystemMapViewport::MODE_ORRERY);
	EXPECT_FLOAT_EQ(map.GetPitch(), 50.0f);
	EXPECT_FLOAT_EQ(map.GetYaw(), 0.0f);
	EXPECT_FLOAT_EQ(map.GetOrreryZoom(), float(1.0 / kAu));
	EXPECT_NEAR(map.GetZoom() / kAu, 1.0, 1e-6);
	EXPECT_EQ(map.GetGridMode(), SystemMapViewport::GRID_OFF);
	EXPECT_EQ(map.GetShipMode(), SystemMapViewport::SHIPS_OFF);
	EXPECT_EQ(map.GetLagrangeMode(), SystemMapViewport::LAG_OFF);
	EXPECT_EQ(map.GetCloudMode(), SystemMapViewport::CLOUDS_ON);
	EXPECT_EQ(map.SelectedObject().type, Projectable::NONE);
	EXPECT_EQ(map.SelectedObject().orbitIdx, -1);
	EXPECT_TRUE(map.IsRealTime());
	for (const Color &c : map.colors)
		EXPECT_EQ(c, Color(0, 0, 0, 255));
	map.displayMode = SystemMapViewport::MODE_ATLAS;
	EXPECT_FLOAT_EQ(map.GetZoom(), 1.0f);
}

TEST(SystemMapViewport, EasingStepsTowardsTheTargetAndNeverOvershoots)
{
	const struct {
		double v, target, dt, k, expected;
	} cases[] = {
		{ 0.0, 1.0, 0.05, 1.0, 0.55 }, // 0.05 × (10 × 1 + 1)
		{ 1.0, 0.0, 0.05, 1.0, 0.45 }, // the constant pulls the other way too
		{ 0.0, 1.0, 0.5, 1.0, 1.0 }, // 5.5 would overshoot: lands on the target
		{ 0.0, 1.0, 5.0, 1.0, 1.0 }, // the frame time counts at most 1 s
		{ 0.0, 100.0, 0.01, 0.0, 10.0 },
		{ 3.0, 3.0, 0.5, 1.0, 3.0 }, // at the target nothing moves
	};
	for (const auto &c : cases) {
		double v = c.v;
		SystemMapViewport::Ease(v, c.target, c.dt, c.k);
		EXPECT_NEAR(v, c.expected, 1e-12) << c.v << " -> " << c.target << " dt " << c.dt;
		float f = float(c.v);
		SystemMapViewport::Ease(f, float(c.target), float(c.dt), float(c.k));
		EXPECT_NEAR(f, float(c.expected), 1e-5f);
	}
}

TEST(SystemMapViewport, VisibilityKeywordsAreExactAndUnknownOnesAreLogged)
{
	SystemMapViewport map(nullptr);
	const struct {
		const char *keyword;
		int grid, lag, ships, clouds;
	} cases[] = {
		{ "GRID_ON", 0, 2, 2, 0 },
		{ "GRID_AND_LEGS", 1, 2, 2, 0 },
		{ "LAG_ICON", 1, 0, 2, 0 },
		{ "LAG_ICONTEXT", 1, 1, 2, 0 },
		{ "SHIPS_ON", 1, 1, 0, 0 },
		{ "SHIPS_ORBITS", 1, 1, 1, 0 },
		{ "CLOUDS_ARRIVAL", 1, 1, 1, 1 },
		{ "CLOUDS_DEPARTURE", 1, 1, 1, 2 },
		{ "CLOUDS_OFF", 1, 1, 1, 3 },
		{ "grid_off", 1, 1, 1, 3 }, // lower case is not a keyword
		{ "GRID_OFF", 2, 1, 1, 3 },
		{ "LAG_OFF", 2, 2, 1, 3 },
		{ "SHIPS_OFF", 2, 2, 2, 3 },
		{ "CLOUDS_ON", 2, 2, 2, 0 },
		{ "", 2, 2, 2, 0 },
	};
	TestSupport::LogCapture log;
	for (const auto &c : cases) {
		map.SetVisibility(c.keyword);
		EXPECT_EQ(map.GetGridMode(), c.grid) << c.keyword;
		EXPECT_EQ(map.GetLagrangeMode(), c.lag) << c.keyword;
		EXPECT_EQ(map.GetShipMode(), c.ships) << c.keyword;
		EXPECT_EQ(map.GetCloudMode(), c.clouds) << c.keyword;
	}
	EXPECT_EQ(log.Count("Unknown visibility: grid_off"), 1);
	EXPECT_EQ(log.Count("Unknown visibility:"), 2);
}

TEST(SystemMapViewport, ShipsOffClearsAShipSelectionAndResetsAShipView)
{
	int ship = 0;
	SystemMapViewport map(nullptr);
	Projectable shipObj(Projectable::OBJECT, Projectable::SHIP, &ship, vector3d(5.0, 0.0, 0.0));

	// Only selected: the selection goes, the view stays.
	map.SelectedObject() = shipObj;
	Projectable body(Projectable::OBJECT, Projectable::SYSTEMBODY, nullptr, vector3d(1.0, 2.0, 3.0));
	map.SetViewedObject(body);
	map.SetVisibility("SHIPS_OFF");
	EXPECT_EQ(map.SelectedObject().type, Projectable::NONE);
	EXPECT_EQ(map.GetViewedObject().type, Projectable::OBJECT);

	// Viewed: the viewpoint is reset, which empties the viewed object.
	map.SetViewedObject(shipObj);
	map.SetVisibility("SHIPS_OFF");
	EXPECT_EQ(map.GetViewedObject().type, Projectable::NONE);
	EXPECT_EQ(map.GetViewedObject().worldpos.x, 0.0);
}

TEST(SystemMapViewport, MapTimeFollowsTheReferenceOrRunsAtTheStep)
{
	SystemMapViewport map(nullptr);
	map.referenceTime = 1000.0;
	map.Update(0.5f);
	EXPECT_EQ(map.mapTime, 1000.0);

	// One day backwards per second.
	map.AccelerateTime(-86400.0f);
	EXPECT_FALSE(map.IsRealTime());
	map.Update(1.0f);
	map.Update(0.5f);
	EXPECT_DOUBLE_EQ(map.mapTime, 1000.0 - 1.5 * 86400.0);
	// A step of 0 holds the clock.
	map.AccelerateTime(0.0f);
	map.Update(2.0f);
	EXPECT_DOUBLE_EQ(map.mapTime, 1000.0 - 1.5 * 86400.0);

	map.SetRealTime();
	map.referenceTime = 5.0;
	map.Update(0.1f);
	EXPECT_EQ(map.mapTime, 5.0);
	// Resetting the viewpoint takes the reference time and a step of 1.
	map.referenceTime = 7.0;
	map.ResetViewpoint();
	EXPECT_EQ(map.mapTime, 7.0);
	EXPECT_EQ(map.GetTimeStep(), 1.0);
}

TEST(SystemMapViewport, ZoomAndRotateModesExcludeEachOther)
{
	SystemMapViewport map(nullptr);
	map.SetZoomMode(true);
	EXPECT_TRUE(map.GetZoomMode());
	map.SetRotateMode(true);
	EXPECT_TRUE(map.GetRotateMode());
	EXPECT_FALSE(map.GetZoomMode());
	map.SetZoomMode(true);
	EXPECT_FALSE(map.GetRotateMode());
	map.SetZoomMode(false);
	EXPECT_FALSE(map.GetZoomMode());
	EXPECT_FALSE(map.GetRotateMode());
}

TEST(SystemMapViewport, OrreryObjectListHoldsBodiesOrbitsAndStarports)
{
	MapTest::SystemBuilder b;
	SystemBody *bary = b.Add(BT::TYPE_GRAVPOINT, nullptr, fixed(), fixed(2, 1));
	SystemBody *star = b.Add(BT::TYPE_STAR_G, bary, fixed(1, 1), fixed(1, 1), fixed(1, 10));
	SystemBody *star2 = b.Add(BT::TYPE_STAR_K, bary, fixed(1, 1), fixed(1, 1), fixed(1, 10));
	SystemBody *planet = b.Add(BT::TYPE_PLANET_TERRESTRIAL, star, fixed(1, 1), fixed(1, 1), fixed(1, 1));
	SystemBody *port = b.Add(BT::TYPE_STARPORT_SURFACE, planet, fixed(), fixed());
	SystemBody *station = b.Add(BT::TYPE_STARPORT_ORBITAL, planet, fixed(), fixed(), fixed(1, 10000));
	(void)star2;

	SystemMapViewport map(nullptr);
	map.colors[SystemMapViewport::SYSTEMBODY_ORBIT] = Color(1, 2, 3, 4);
	map.SetSystem(RefCountedPtr<StarSystem>(b.system.Get()));
	map.referenceTime = 12345.0;
	map.Update(0.0f);

	// The barycentre is no object (unless asked for); every body but it is, and every body with an
	// orbit brings one ORBIT entry, centred on its parent's position, with a valid index.
	const std::vector<Projectable> &objs = map.GetObjects();
	EXPECT_EQ(Find(objs, Projectable::OBJECT, bary), nullptr);
	EXPECT_EQ(CountType(objs, Projectable::OBJECT), 5);
	EXPECT_EQ(CountType(objs, Projectable::ORBIT), 4); // two stars, the planet, the station
	EXPECT_EQ(map.GetOrbits().size(), 4u);
	for (const Projectable &p : objs)
		if (p.type == Projectable::ORBIT) {
			ASSERT_GE(p.orbitIdx, 0);
			ASSERT_LT(size_t(p.orbitIdx), map.GetOrbits().size());
			EXPECT_EQ(map.GetOrbits()[size_t(p.orbitIdx)].color, Color(1, 2, 3, 4));
		}
	const Projectable *starObj = Find(objs, Projectable::OBJECT, star);
	const Projectable *planetObj = Find(objs, Projectable::OBJECT, planet);
	const Projectable *planetOrbit = Find(objs, Projectable::ORBIT, planet);
	ASSERT_TRUE(starObj && planetObj && planetOrbit);
	EXPECT_EQ(planetOrbit->worldpos.x, starObj->worldpos.x);
	const vector3d expected = starObj->worldpos + planet->GetOrbit().OrbitalPosAtTime(12345.0);
	EXPECT_NEAR((planetObj->worldpos - expected).Length(), 0.0, 1.0);
	EXPECT_NE(Find(objs, Projectable::OBJECT, station), nullptr);

	// The surface starport stands on the planet's surface, or where the owner's query puts it.
	const Projectable *portObj = Find(objs, Projectable::OBJECT, port);
	ASSERT_NE(portObj, nullptr);
	EXPECT_NEAR((portObj->worldpos - planetObj->worldpos).Length(), planet->GetRadius(), 1e-3);
	map.starportRadiusQuery = [](const SystemBody *) { return 1000.0; };
	map.Update(0.0f);
	portObj = Find(map.GetObjects(), Projectable::OBJECT, port);
	planetObj = Find(map.GetObjects(), Projectable::OBJECT, planet);
	ASSERT_TRUE(portObj && planetObj);
	EXPECT_NEAR((portObj->worldpos - planetObj->worldpos).Length(), 1000.0, 1e-6);

	map.showBarycentres = true;
	map.Update(0.0f);
	EXPECT_NE(Find(map.GetObjects(), Projectable::OBJECT, bary), nullptr);

	// The atlas and an unexplored system list nothing; the next update empties the lists.
	map.displayMode = SystemMapViewport::MODE_ATLAS;
	map.Update(0.0f);
	EXPECT_TRUE(map.GetObjects().empty());
	map.displayMode = SystemMapViewport::MODE_ORRERY;
	b.system->SetExplored(StarSystem::eUNEXPLORED, 0.0);
	map.Update(0.0f);
	EXPECT_TRUE(map.GetObjects().empty());
	EXPECT_TRUE(map.GetOrbits().empty());
}

TEST(SystemMapViewport, AddedObjectsRefreshTheSelectedAndViewedPositions)
{
	int thing = 0;
	SystemMapViewport map(nullptr);
	map.SelectedObject() = Projectable(Projectable::OBJECT, Projectable::BODY, &thing);
	map.SetViewedObject(Projectable(Projectable::OBJECT, Projectable::BODY, &thing));
	map.AddProjected(Projectable(Projectable::OBJECT, Projectable::BODY, &thing, vector3d(4.0, 5.0, 6.0)));
	EXPECT_EQ(map.SelectedObject().worldpos.y, 5.0);
	EXPECT_EQ(map.GetViewedObject().worldpos.z, 6.0);
	// Another type of the same body is another object.
	map.AddProjected(Projectable(Projectable::L4, Projectable::BODY, &thing, vector3d(9.0, 9.0, 9.0)));
	EXPECT_EQ(map.SelectedObject().worldpos.y, 5.0);

	KeplerOrbit orbit;
	orbit.SetShapeAroundPrimary(kAu, 1.98892e30, 0.0);
	map.AddOrbit(orbit, Color(9, 9, 9, 9), 0.0, Projectable(Projectable::OBJECT, Projectable::SHIP, &thing));
	map.AddOrbit(orbit, Color(9, 9, 9, 9), 0.0, Projectable(Projectable::OBJECT, Projectable::SHIP, &thing));
	ASSERT_EQ(map.GetObjects().size(), 4u);
	EXPECT_EQ(map.GetObjects()[3].type, Projectable::ORBIT);
	EXPECT_EQ(map.GetObjects()[3].orbitIdx, 1);
	map.Update(0.0f);
	EXPECT_TRUE(map.GetObjects().empty());
}

TEST(SystemMapViewport, AtlasBodyRadiusGrowsSlowerThanTheBody)
{
	MapTest::SystemBuilder b;
	SystemBody *sun = b.Add(BT::TYPE_STAR_G, nullptr, fixed(1, 1), fixed(1, 1));
	SystemBody *earth = b.Add(BT::TYPE_PLANET_TERRESTRIAL, sun, fixed(1, 1), fixed(1, 1), fixed(1, 1));
	SystemBody *moon = b.Add(BT::TYPE_PLANET_TERRESTRIAL, earth, fixed(1, 4), fixed(1, 80), fixed(1, 400));
	SystemBody *bary = b.Add(BT::TYPE_GRAVPOINT, sun, fixed(), fixed(1, 1), fixed(5, 1));
	const double sunR = 6.955e8 / 6378135.0;
	EXPECT_NEAR(SystemMapViewport::AtlasBodyRadius(sun), std::pow(sunR, 1.0 / 3.8) * 2.5, 1e-4);
	EXPECT_NEAR(SystemMapViewport::AtlasBodyRadius(earth), 1.0, 1e-6);
	EXPECT_NEAR(SystemMapViewport::AtlasBodyRadius(moon), std::pow(0.25, 1.0 / 1.9) + (1.0 - std::pow(0.25, 4)) * 0.25, 1e-5);
	EXPECT_EQ(SystemMapViewport::AtlasBodyRadius(bary), 0.0f);
	EXPECT_FLOAT_EQ(SystemMapViewport::AtlasPlanetGap(1.0f), 1.33f);
	EXPECT_FLOAT_EQ(SystemMapViewport::AtlasPlanetGap(10.0f), 6.0f);
}

TEST(SystemMapViewport, AtlasLaysPlanetsInRowsMoonsInColumnsAndStarsOfPairsInAColumn)
{
	MapTest::SystemBuilder b;
	SystemBody *bary = b.Add(BT::TYPE_GRAVPOINT, nullptr, fixed(), fixed(2, 1));
	SystemBody *a = b.Add(BT::TYPE_STAR_G, bary, fixed(1, 1), fixed(1, 1), fixed(1, 1));
	SystemBody *c = b.Add(BT::TYPE_STAR_M, bary, fixed(1, 2), fixed(1, 2), fixed(1, 1));
	SystemBody *p1 = b.Add(BT::TYPE_PLANET_TERRESTRIAL, a, fixed(1, 1), fixed(1, 1), fixed(1, 1));
	SystemBody *p2 = b.Add(BT::TYPE_PLANET_GAS_GIANT, a, fixed(10, 1), fixed(300, 1), fixed(5, 1));
	SystemBody *m1 = b.Add(BT::TYPE_PLANET_TERRESTRIAL, p2, fixed(1, 4), fixed(1, 80), fixed(1, 100));
	b.Add(BT::TYPE_STARPORT_SURFACE, p1, fixed(), fixed());

	SystemMapViewport map(nullptr);
	map.SetSystem(RefCountedPtr<StarSystem>(b.system.Get()));
	const SystemMapViewport::AtlasLayout &root = map.GetAtlasLayout();
	ASSERT_EQ(root.body, bary);
	EXPECT_TRUE(root.direction);
	EXPECT_TRUE(root.barycentre);
	ASSERT_EQ(root.children.size(), 2u);
	const float ra = SystemMapViewport::AtlasBodyRadius(a), rc = SystemMapViewport::AtlasBodyRadius(c);
	// The barycentre takes its largest child's radius; the first star sits at its place.
	EXPECT_FLOAT_EQ(root.radius, std::max(ra, rc));

	const SystemMapViewport::AtlasLayout &la = root.children[0];
	const SystemMapViewport::AtlasLayout &lc = root.children[1];
	EXPECT_FALSE(la.direction); // a star of a column lays its planets in a row
	EXPECT_EQ(la.offset.x, 0.0f);
	EXPECT_EQ(la.offset.y, 0.0f);
	EXPECT_EQ(lc.offset.x, 0.0f);
	EXPECT_FLOAT_EQ(lc.offset.y, la.size.y + SystemMapViewport::AtlasPlanetGap(rc) + rc);

	// The surface starport is left out; the planets stand in a row right of their star.
	ASSERT_EQ(la.children.size(), 2u);
	const float r1 = SystemMapViewport::AtlasBodyRadius(p1), r2 = SystemMapViewport::AtlasBodyRadius(p2);
	EXPECT_TRUE(la.children[0].children.empty());
	EXPECT_FLOAT_EQ(la.children[0].offset.x, ra + SystemMapViewport::AtlasPlanetGap(r1) + r1);
	EXPECT_FLOAT_EQ(la.children[1].offset.x, la.children[0].offset.x + r1 + SystemMapViewport::AtlasPlanetGap(r2) + r2);
	EXPECT_EQ(la.children[1].offset.y, 0.0f);
	// The gas giant's moon hangs below it, in a column.
	const SystemMapViewport::AtlasLayout &lm = la.children[1].children.at(0);
	EXPECT_EQ(lm.body, m1);
	EXPECT_TRUE(la.children[1].direction);
	EXPECT_EQ(lm.offset.x, 0.0f);
	EXPECT_GT(lm.offset.y, r2);
	EXPECT_FLOAT_EQ(la.size.x, la.children[1].offset.x + r2);
	EXPECT_FLOAT_EQ(la.size.y, std::max(ra, lm.offset.y + lm.size.y));
}

TEST(SystemMapViewport, GroupingGathersCloseObjectsOfOneType)
{
	int a = 0, b = 0, player = 0;
	const vector2f gap(10.0f, 10.0f);
	// Two objects 5 pixels apart at equal depth: one group of two.
	std::vector<Projectable> list = { At(Projectable::OBJECT, 100, 100, 0, &a), At(Projectable::OBJECT, 105, 100, 0, &b) };
	auto groups = SystemMapViewport::GroupProjectables(list, {}, gap, 800.0f);
	ASSERT_EQ(groups.size(), 1u);
	EXPECT_EQ(groups[0].members, (std::vector<int32_t> { 0, 1 }));
	EXPECT_EQ(groups[0].flags, 0u);
	EXPECT_EQ(groups[0].screenpos.x, 100.0f);

	// With the player among them as special 0, the flags are 1 whichever comes first.
	for (int first = 0; first < 2; ++first) {
		std::vector<Projectable> two = { At(Projectable::OBJECT, 100, 100, 0, &a), At(Projectable::OBJECT, 105, 100, 0, &player) };
		if (first) std::swap(two[0], two[1]);
		const std::vector<Projectable> specials = { At(Projectable::OBJECT, 0, 0, 0, &player) };
		groups = SystemMapViewport::GroupProjectables(two, specials, gap, 800.0f);
		ASSERT_EQ(groups.size(), 1u) << first;
		EXPECT_EQ(groups[0].flags, 1u) << first;
		EXPECT_EQ(groups[0].members.size(), 2u);
	}

	// Different types never share a group; groups come in descending type order, stable within
	// a type; far or deep objects stand alone.
	list = { At(Projectable::OBJECT, 100, 100, 0, &a), At(Projectable::PERIAPSIS, 101, 100, 0, &a),
		At(Projectable::OBJECT, 200, 100, 0, &b), At(Projectable::OBJECT, 102, 100, 0.01f, &b) };
	groups = SystemMapViewport::GroupProjectables(list, {}, gap, 800.0f);
	ASSERT_EQ(groups.size(), 4u);
	EXPECT_EQ(groups[0].type, Projectable::PERIAPSIS);
	EXPECT_EQ(groups[1].members, (std::vector<int32_t> { 0 }));
	EXPECT_EQ(groups[2].members, (std::vector<int32_t> { 2 }));
	EXPECT_EQ(groups[3].members, (std::vector<int32_t> { 3 })); // 0.01 × 800 × 6 = 48 is not below 10

	// A special close to two groups joins the nearer one.
	list = { At(Projectable::OBJECT, 100, 100, 0, &a), At(Projectable::OBJECT, 115, 100, 0, &b),
		At(Projectable::OBJECT, 109, 100, 0, &player) };
	groups = SystemMapViewport::GroupProjectables(list, { At(Projectable::OBJECT, 0, 0, 0, &player) }, gap, 800.0f);
	ASSERT_EQ(groups.size(), 2u);
	EXPECT_EQ(groups[0].members, (std::vector<int32_t> { 0 }));
	EXPECT_EQ(groups[1].members, (std::vector<int32_t> { 1, 2 }));
	EXPECT_EQ(groups[1].flags, 1u);
}
