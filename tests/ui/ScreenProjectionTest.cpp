#include "ui/ScreenProjection.h"

#include "lua/LuaInit.h"
#include "lua/LuaManager.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

using KxGui::BodyRank;

namespace {

	BodyRank Rank(BodyRank::Kind kind, const char *label, int32_t type = 0)
	{
		BodyRank r;
		r.kind = kind;
		r.label = label;
		r.type = type == 0 ? int32_t(kind) + 100 : type;
		return r;
	}

	BodyRank SystemBody(const char *label, bool gasGiant, bool planet, bool moon)
	{
		BodyRank r = Rank(BodyRank::Kind::Planet, label);
		r.gasGiant = gasGiant;
		r.planet = planet;
		r.moon = moon;
		return r;
	}

	void ExpectNear(const vector3d &a, const vector3d &b)
	{
		EXPECT_NEAR(a.x, b.x, 1e-12);
		EXPECT_NEAR(a.y, b.y, 1e-12);
		EXPECT_NEAR(a.z, b.z, 1e-12);
	}

} // namespace

TEST(ScreenProjection, OnScreenTestAndDirection)
{
	// The screen centre in front of the camera.
	KxGui::ScreenPoint s = KxGui::ProjectScreenPoint(vector3d(400, 300, -5), 800, 600);
	EXPECT_TRUE(s.onScreen);
	EXPECT_FALSE(s.behind);
	ExpectNear(s.direction, vector3d(0, 0, -1));

	// Behind the camera though inside the window rectangle: off screen, direction reversed.
	s = KxGui::ProjectScreenPoint(vector3d(700, 300, 1), 800, 600);
	EXPECT_FALSE(s.onScreen);
	EXPECT_TRUE(s.behind);
	const double n = std::sqrt(300.0 * 300.0 + 1.0);
	ExpectNear(s.direction, vector3d(-300 / n, 0, -1 / n));

	// The world view's "no projection" is off screen, not behind, though (0, 0) is a corner.
	s = KxGui::ProjectScreenPoint(vector3d(0, 0, 0), 800, 600);
	EXPECT_FALSE(s.onScreen);
	EXPECT_FALSE(s.behind);

	// Right of the window in front: off screen, direction kept.
	s = KxGui::ProjectScreenPoint(vector3d(900, 300, -1), 800, 600);
	EXPECT_FALSE(s.onScreen);
	EXPECT_FALSE(s.behind);
	EXPECT_GT(s.direction.x, 0.99);

	// The centre at depth 0 has no direction: a zero vector, not NaN.
	s = KxGui::ProjectScreenPoint(vector3d(400, 300, 0), 800, 600);
	EXPECT_TRUE(s.onScreen);
	ExpectNear(s.direction, vector3d(0, 0, 0));
}

TEST(ScreenProjection, PushedToLuaAsFourValues)
{
	Lua::Init(nullptr);
	lua_State *l = Lua::manager->GetLuaState();
	const int top = lua_gettop(l);
	EXPECT_EQ(KxGui::PushOnScreenPositionDirection(l, vector3d(700, 300, 1), 800, 600), 4);
	ASSERT_EQ(lua_gettop(l), top + 4);
	EXPECT_FALSE(lua_toboolean(l, -4));
	EXPECT_STREQ(luaL_tolstring(l, -3, nullptr), "Vector2(700, 300)");
	lua_pop(l, 1);
	EXPECT_TRUE(lua_isuserdata(l, -2));
	EXPECT_TRUE(lua_toboolean(l, -1));
	lua_settop(l, top);
	Lua::Uninit();
}

TEST(ScreenProjection, ImportanceOrder)
{
	std::vector<BodyRank> bodies = {
		Rank(BodyRank::Kind::Projectile, "p"),
		Rank(BodyRank::Kind::Ship, "Zeta"),
		Rank(BodyRank::Kind::Ship, "Alpha"),
		SystemBody("Moon", false, false, true),
		Rank(BodyRank::Kind::SpaceStation, "Port"),
		Rank(BodyRank::Kind::Missile, "m"),
		SystemBody("Earth", false, true, false),
		SystemBody("Jove", true, true, false),
		Rank(BodyRank::Kind::Star, "Sol"),
		Rank(BodyRank::Kind::CargoBody, "crate"),
		Rank(BodyRank::Kind::HyperspaceCloud, "cloud"),
		SystemBody("Mars", false, true, false),
	};
	std::sort(bodies.begin(), bodies.end(), KxGui::FirstBodyIsMoreImportantThan);
	std::string order;
	for (const BodyRank &b : bodies)
		order += b.label + " ";
	EXPECT_EQ(order, "Sol Jove Earth Mars Moon Port Alpha Zeta cloud crate m p ");

	// Two bodies the list does not rank: ordered (by type, then label) instead of stopping.
	const BodyRank player = Rank(BodyRank::Kind::Other, "me", 1), terrain = Rank(BodyRank::Kind::Other, "ground", 2);
	EXPECT_TRUE(KxGui::FirstBodyIsMoreImportantThan(player, terrain));
	EXPECT_FALSE(KxGui::FirstBodyIsMoreImportantThan(terrain, player));
	EXPECT_FALSE(KxGui::FirstBodyIsMoreImportantThan(player, player));
}

TEST(ScreenProjection, GroupingOfCrowdedBodies)
{
	const size_t none = SIZE_MAX;
	std::vector<KxGui::ProjectedBodyRecord> records = {
		{ Rank(BodyRank::Kind::Ship, "Zeta"), vector2d(100, 100) },
		{ Rank(BodyRank::Kind::Ship, "Alpha"), vector2d(110, 100) },
		{ Rank(BodyRank::Kind::Ship, "Far"), vector2d(300, 100) },
	};
	auto groups = KxGui::GroupProjectedBodies(records, 20, none, none, none);
	ASSERT_EQ(groups.size(), 2u);
	EXPECT_EQ(groups[0].mainBody, 1u); // "Alpha" sorts first
	EXPECT_EQ(groups[0].screen, vector2d(110, 100));
	EXPECT_EQ(groups[0].bodies, (std::vector<size_t> { 1, 0 }));

	// The navigation target leads its group whatever the order.
	groups = KxGui::GroupProjectedBodies(records, 20, 0, none, 1);
	EXPECT_EQ(groups[0].mainBody, 0u);
	EXPECT_TRUE(groups[0].hasNavTarget);
	EXPECT_TRUE(groups[0].hasFollowTarget);
	EXPECT_FALSE(groups[1].hasNavTarget);

	// The combat target starts a group of its own; a later body near it joins that group.
	records.push_back({ Rank(BodyRank::Kind::Ship, "Wing"), vector2d(125, 100) });
	groups = KxGui::GroupProjectedBodies(records, 20, none, 1, none);
	ASSERT_EQ(groups.size(), 3u);
	EXPECT_EQ(groups[0].bodies, (std::vector<size_t> { 0 }));
	EXPECT_EQ(groups[1].bodies, (std::vector<size_t> { 1, 3 }));
	EXPECT_EQ(groups[1].mainBody, 1u);
	EXPECT_EQ(groups[2].bodies, (std::vector<size_t> { 2 }));

	EXPECT_TRUE(KxGui::GroupProjectedBodies({}, 20, none, none, none).empty());
}

TEST(ScreenProjection, NearbyBodiesOnTheTargetDisplay)
{
	const double identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
	KxGui::NearbyPlacement p = KxGui::PlaceNearbyBody(vector3d(0, 100, 0), identity);
	EXPECT_NEAR(p.aep.x, 0.0, 1e-12);
	EXPECT_NEAR(p.aep.y, -0.25, 1e-12);
	p = KxGui::PlaceNearbyBody(vector3d(0, 0, -100), identity);
	EXPECT_NEAR(p.aep.x, 0.0, 1e-12);
	EXPECT_NEAR(p.aep.y, 0.0, 1e-12);
	p = KxGui::PlaceNearbyBody(vector3d(0, 0, 100), identity);
	EXPECT_NEAR(std::hypot(p.aep.x, p.aep.y), 0.5, 1e-12);

	// The orientation turns the relative position into the ship's frame (transpose product).
	const double yawed[9] = { 0, 0, -1, 0, 1, 0, 1, 0, 0 };
	p = KxGui::PlaceNearbyBody(vector3d(100, 0, 0), yawed);
	ExpectNear(p.local, vector3d(0, 0, -100));
}
