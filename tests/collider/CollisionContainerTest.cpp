#include "collider/CollisionContainer.h"
#include "collider/CollisionObject.h"

#include "CollisionTestMeshes.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace CollisionTest;

namespace {
	std::vector<CollisionContact> g_contacts;
	void Keep(CollisionContact *c) { g_contacts.push_back(*c); }

	class CollisionContainerTest : public testing::Test {
	protected:
		void SetUp() override { g_contacts.clear(); }

		CollisionObject &Make(const vector3d &pos, const matrix4x4d &orient = matrix4x4d::Identity())
		{
			owners.push_back(std::make_unique<int>(int(owners.size())));
			objects.push_back(std::make_unique<CollisionObject>(cube.get(), orient, pos, owners.back().get()));
			return *objects.back();
		}

		// Contacts of the last pass between the owners of two objects, either way round.
		size_t ContactsBetween(const CollisionObject &a, const CollisionObject &b) const
		{
			size_t n = 0;
			for (const CollisionContact &c : g_contacts)
				n += (c.userData1 == a.GetUserData() && c.userData2 == b.GetUserData()) ||
					(c.userData1 == b.GetUserData() && c.userData2 == a.GetUserData());
			return n;
		}

		// The contacts of testing every enabled pair of the list in order, as a pass must give them.
		static std::vector<CollisionContact> EveryPairInOrder(const std::vector<CollisionObject *> &order)
		{
			std::vector<CollisionContact> all;
			for (size_t i = 0; i < order.size(); ++i)
				for (size_t j = i + 1; j < order.size(); ++j) {
					const CollisionObject &a = *order[i], &b = *order[j];
					if (!a.IsEnabled() || !b.IsEnabled())
						continue;
					// The broad phase: bounding cubes overlapping strictly on every axis.
					const double reach = a.GetGeomTree()->GetRadius() + b.GetGeomTree()->GetRadius();
					const vector3d d = a.GetPosition() - b.GetPosition();
					if (!(std::fabs(d.x) < reach && std::fabs(d.y) < reach && std::fabs(d.z) < reach))
						continue;
					if (d.Length() > reach)
						continue;
					for (const CollisionContact &c : CollideMeshes(a, b))
						all.push_back(c);
				}
			return all;
		}

		static void ExpectSameContacts(const std::vector<CollisionContact> &got, const std::vector<CollisionContact> &want)
		{
			ASSERT_EQ(got.size(), want.size());
			for (size_t k = 0; k < got.size(); ++k) {
				EXPECT_EQ(got[k].userData1, want[k].userData1) << k;
				EXPECT_EQ(got[k].userData2, want[k].userData2) << k;
				EXPECT_EQ(got[k].pos, want[k].pos) << k;
				EXPECT_EQ(got[k].depth, want[k].depth) << k;
			}
		}

		// Runs a pass and checks its contacts against testing every enabled pair of the list, in
		// the list's order; gives the number of contacts.
		size_t PassMatchingEveryPair(const std::vector<CollisionObject *> &list)
		{
			g_contacts.clear();
			container.Collide(&Keep);
			std::vector<CollisionObject *> order;
			for (CollisionObject *o : list)
				if (o->IsEnabled())
					order.push_back(o);
			ExpectSameContacts(g_contacts, EveryPairInOrder(order));
			return g_contacts.size();
		}

		CollisionContact Trace(const vector3d &start, const vector3d &dir, double length,
			const CollisionObject *ignore = nullptr)
		{
			CollisionContact c;
			container.TraceRay(start, dir, c, ignore, length);
			return c;
		}

		std::unique_ptr<CollisionMeshTree> cube = Cube(1.0f, 6).Build();
		std::vector<std::unique_ptr<int>> owners;
		std::vector<std::unique_ptr<CollisionObject>> objects;
		CollisionContainer container;
		int planetOwner = 0;
	};

	const matrix4x4d TILT = matrix4x4d::RotateMatrix(0.4, 0.0, 0.6, 0.8);
	// Rays along +x from here cross the cubes' faces away from the diagonals that split them.
	const vector3d ORIGIN(0, 0.3, 0.1), X(1, 0, 0);
} // namespace

TEST_F(CollisionContainerTest, EachTouchingPairIsTestedOncePerPass)
{
	CollisionObject &a = Make(vector3d(0.0));
	CollisionObject &b = Make(vector3d(1.6, 0.3, 0.2), TILT);
	CollisionObject &c = Make(vector3d(0.8, 1.5, -0.1), TILT * TILT);
	CollisionObject &far = Make(vector3d(30, 0, 0));
	for (CollisionObject *o : { &a, &b, &c, &far })
		container.AddObject(o);

	for (int pass = 0; pass < 2; ++pass) {
		g_contacts.clear();
		container.Collide(&Keep);
		EXPECT_EQ(container.GetNumDynamicInTree(), 4u);
		const size_t ab = CollideMeshes(a, b).size(), ac = CollideMeshes(a, c).size(), bc = CollideMeshes(b, c).size();
		EXPECT_GT(ab, 0u);
		EXPECT_GT(ac, 0u);
		EXPECT_GT(bc, 0u);
		EXPECT_EQ(ContactsBetween(a, b), ab);
		EXPECT_EQ(ContactsBetween(a, c), ac);
		EXPECT_EQ(ContactsBetween(b, c), bc);
		EXPECT_EQ(g_contacts.size(), ab + ac + bc);
	}
}

TEST_F(CollisionContainerTest, StaticObjectsMeetOnlyDynamicOnes)
{
	CollisionObject &s1 = Make(vector3d(0.0));
	CollisionObject &s2 = Make(vector3d(1.5, 0.2, 0.1), TILT);
	container.AddStaticObject(&s1);
	container.AddStaticObject(&s2);
	container.Collide(&Keep);
	EXPECT_TRUE(g_contacts.empty());

	CollisionObject &d = Make(vector3d(-1.5, 0.3, 0.0), TILT);
	container.AddObject(&d);
	container.Collide(&Keep);
	EXPECT_GT(ContactsBetween(d, s1), 0u);
	EXPECT_EQ(ContactsBetween(d, s1), CollideMeshes(d, s1).size());
	EXPECT_EQ(ContactsBetween(d, s2), 0u);
	EXPECT_EQ(ContactsBetween(s1, s2), 0u);
}

TEST_F(CollisionContainerTest, GroupsAndTheEnabledSwitch)
{
	struct Case {
		const char *name;
		int groupA, groupB;
		bool enabledA, enabledB;
		bool contacts;
	};
	const Case cases[] = {
		{ "both group 0", 0, 0, true, true, true },
		{ "same group", 4, 4, true, true, false },
		{ "other groups", 4, 5, true, true, true },
		{ "one in group 0", 0, 4, true, true, true },
		{ "first disabled", 0, 0, false, true, false },
		{ "second disabled", 0, 0, true, false, false },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		CollisionContainer box;
		CollisionObject &a = Make(vector3d(0.0));
		CollisionObject &b = Make(vector3d(1.5, 0.3, 0.2), TILT);
		a.SetGroup(k.groupA), b.SetGroup(k.groupB);
		if (!k.enabledA)
			a.Disable();
		if (!k.enabledB)
			b.Disable();
		box.AddObject(&a);
		box.AddStaticObject(&b);
		g_contacts.clear();
		box.Collide(&Keep);
		EXPECT_EQ(!g_contacts.empty(), k.contacts);
	}
}

TEST_F(CollisionContainerTest, PlanetContactsForEnabledDynamicObjects)
{
	CollisionObject &sinking = Make(vector3d(0, 95, 0));
	CollisionObject &resting = Make(vector3d(0, 100, 0));
	CollisionObject &disabled = Make(vector3d(0, -90, 0));
	CollisionObject &station = Make(vector3d(0, 0, 80));
	disabled.Disable();
	container.AddObject(&sinking);
	container.AddObject(&resting);
	container.AddObject(&disabled);
	container.AddStaticObject(&station);

	container.Collide(&Keep);
	EXPECT_TRUE(g_contacts.empty()) << "no planet yet";

	container.SetPlanet(vector3d(0.0), 100.0, &planetOwner);
	container.Collide(&Keep);
	ASSERT_EQ(g_contacts.size(), 1u);
	EXPECT_EQ(g_contacts[0].userData1, sinking.GetUserData());
	EXPECT_EQ(g_contacts[0].userData2, &planetOwner);
	EXPECT_DOUBLE_EQ(g_contacts[0].depth, 5.0);
	EXPECT_EQ(g_contacts[0].normal, vector3d(0, 1, 0));
}

TEST_F(CollisionContainerTest, RaysFindTheNearestHit)
{
	CollisionObject &near = Make(vector3d(10, 0, 0));
	CollisionObject &farStatic = Make(vector3d(20, 0.5, 0));
	CollisionObject &disabled = Make(vector3d(5, 0, 0));
	container.AddObject(&near);
	container.AddStaticObject(&farStatic);
	container.AddObject(&disabled);
	container.RebuildObjectTrees();
	disabled.Disable(); // still in the hierarchy until the next rebuild

	struct Case {
		const char *name;
		const CollisionObject *ignore;
		double length;
		const CollisionObject *hit;
		double distance;
	};
	const Case cases[] = {
		{ "nearest, though disabled", nullptr, 100, &disabled, 4 },
		{ "ignoring it", &disabled, 100, &near, 9 },
		{ "too short", &disabled, 8.5, nullptr, 0 },
		{ "ignoring the dynamic one", &near, 100, &disabled, 4 },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		const CollisionContact c = Trace(ORIGIN, X, k.length, k.ignore);
		EXPECT_EQ(c.userData1, k.hit ? k.hit->GetUserData() : nullptr);
		if (!k.hit) {
			EXPECT_EQ(c.distance, k.length);
			continue;
		}
		EXPECT_NEAR(c.distance, k.distance, 1e-5);
		EXPECT_NEAR(c.depth, k.length - k.distance, 1e-5);
		EXPECT_NEAR(c.pos.x, k.distance, 1e-5);
		EXPECT_EQ(c.normal, vector3d(-1, 0, 0));
		EXPECT_EQ(c.userData2, nullptr);
		EXPECT_EQ(c.geomFlag, 6u);
		EXPECT_GE(c.triIdx, 0);
	}

	// Past the dynamic ones, the static one is found.
	const CollisionContact c = Trace(ORIGIN + vector3d(15, 0, 0), X, 100);
	EXPECT_EQ(c.userData1, farStatic.GetUserData());
	EXPECT_NEAR(c.distance, 4.0, 1e-5);

	// After the next pass the disabled object is out of the hierarchy.
	container.Collide(&Keep);
	EXPECT_EQ(Trace(ORIGIN, X, 100).userData1, near.GetUserData());
}

TEST_F(CollisionContainerTest, RaysAgainstThePlanet)
{
	CollisionObject &ship = Make(vector3d(0, 0, 0));
	container.AddObject(&ship);
	container.RebuildObjectTrees();
	const vector3d down(0, -1, 0);

	EXPECT_EQ(Trace(vector3d(0.3, 150, 0.1), down, 1000).userData1, ship.GetUserData()) << "no planet";

	container.SetPlanet(vector3d(0, -60, 0), 50.0, &planetOwner);
	CollisionContact c = Trace(vector3d(0.3, 150, 0.1), down, 1000);
	EXPECT_EQ(c.userData1, ship.GetUserData()) << "the ship is nearer";

	c = Trace(vector3d(3.1, 150, 0), down, 1000);
	EXPECT_EQ(c.userData1, &planetOwner);
	EXPECT_EQ(c.userData2, nullptr);
	EXPECT_EQ(c.normal, vector3d(0.0));
	EXPECT_EQ(c.triIdx, -1);
	const double expected = 150.0 + 60.0 - std::sqrt(50.0 * 50.0 - 3.1 * 3.1);
	EXPECT_NEAR(c.distance, expected, 1e-4);
	EXPECT_NEAR(c.depth, 1000.0 - expected, 1e-4);
	EXPECT_NEAR(c.pos.y, 150.0 - expected, 1e-4);

	EXPECT_EQ(Trace(vector3d(3.1, 150, 0), down, expected - 1.0).userData1, nullptr) << "too short";
	EXPECT_EQ(Trace(vector3d(3.1, -60, 0), down, 1000).userData1, nullptr) << "from inside";
	EXPECT_EQ(Trace(vector3d(3.1, 150, 0), vector3d(0, 1, 0), 1000).userData1, nullptr) << "away";
}

TEST_F(CollisionContainerTest, RemovingAnEnabledDynamicObjectHidesTheDynamicSideUntilTheRebuild)
{
	CollisionObject &a = Make(vector3d(10, 0, 0));
	CollisionObject &b = Make(vector3d(20, 0, 0));
	container.AddObject(&a);
	container.AddObject(&b);
	container.RebuildObjectTrees();
	EXPECT_EQ(Trace(ORIGIN, X, 100).userData1, a.GetUserData());

	container.RemoveObject(&a);
	EXPECT_EQ(Trace(ORIGIN, X, 100).userData1, nullptr);
	container.RebuildObjectTrees();
	EXPECT_EQ(Trace(ORIGIN, X, 100).userData1, b.GetUserData());

	// Removing an object that is not registered changes nothing.
	container.RemoveObject(&a);
	EXPECT_EQ(Trace(ORIGIN, X, 100).userData1, b.GetUserData());
}

TEST_F(CollisionContainerTest, RemovingAnObjectDisabledSinceTheLastRebuildKeepsRaysSafe)
{
	// b is still a leaf of the dynamic hierarchy, at the last place of the list; after it is
	// removed that place is past the end of the list.
	CollisionObject &a = Make(vector3d(10, 0, 0));
	CollisionObject &b = Make(vector3d(20, 0, 0));
	container.AddObject(&a);
	container.AddObject(&b);
	container.RebuildObjectTrees();
	b.Disable();
	container.RemoveObject(&b);
	EXPECT_EQ(Trace(ORIGIN + vector3d(15, 0, 0), X, 100).userData1, nullptr);
	container.RebuildObjectTrees();
	EXPECT_EQ(Trace(ORIGIN, X, 100).userData1, a.GetUserData());
}

TEST_F(CollisionContainerTest, RaysAfterAStaticObjectWasRemovedSeeOnlyRegisteredObjects)
{
	CollisionObject &s0 = Make(vector3d(5, 0, 0));
	CollisionObject &s1 = Make(vector3d(10, 0, 0));
	container.AddStaticObject(&s0);
	container.AddStaticObject(&s1);
	container.RebuildObjectTrees();
	EXPECT_EQ(Trace(ORIGIN, X, 100).userData1, s0.GetUserData());

	container.RemoveStaticObject(&s0);
	CollisionContact c = Trace(ORIGIN, X, 100);
	EXPECT_EQ(c.userData1, s1.GetUserData());
	EXPECT_NEAR(c.distance, 9.0, 1e-5);

	container.RemoveStaticObject(&s1);
	EXPECT_EQ(Trace(ORIGIN, X, 100).userData1, nullptr);
	EXPECT_EQ(container.GetNumStaticInTree(), 0u);
}

// Crowds of small cubes with a few big ones, one far off and one at a position that is not a
// number: each pass gives exactly the contacts of testing every pair in list order, in that
// order, while the objects move, after a removal and with one disabled.
TEST_F(CollisionContainerTest, APassMatchesEveryPairInListOrder)
{
	std::unique_ptr<CollisionMeshTree> big = Cube(6.0f).Build();
	std::mt19937 rng(7);
	std::uniform_real_distribution<double> unit(0.0, 1.0);
	const auto random = [&](double side) { return vector3d(unit(rng), unit(rng), unit(rng)) * side; };
	const auto turn = [&] {
		const vector3d axis = vector3d(unit(rng) - 0.5, unit(rng) - 0.5, 0.5).Normalized();
		return matrix4x4d::RotateMatrix(unit(rng) * 6.0, axis.x, axis.y, axis.z);
	};
	std::vector<CollisionObject *> list;
	for (int i = 0; i < 70; ++i) {
		list.push_back(&Make(random(14.0), turn()));
		container.AddObject(list.back());
	}
	for (int i = 0; i < 3; ++i) {
		owners.push_back(std::make_unique<int>(int(owners.size())));
		objects.push_back(std::make_unique<CollisionObject>(big.get(), turn(), random(14.0), owners.back().get()));
		list.push_back(objects.back().get());
		container.AddObject(list.back());
	}
	list.push_back(&Make(vector3d(5000, 0, 0)));
	container.AddObject(list.back());
	list.push_back(&Make(vector3d(std::nan(""), 1, 1)));
	container.AddObject(list.back());

	size_t total = 0;
	for (int pass = 0; pass < 6; ++pass) {
		SCOPED_TRACE(pass);
		if (pass == 3) {
			// The container moves its last object into the removed one's place.
			container.RemoveObject(list[10]);
			list[10] = list.back();
			list.pop_back();
		}
		if (pass == 4)
			list.back()->Disable(); // the last place: the others keep theirs
		total += PassMatchingEveryPair(list);
		// Everything drifts a little, some further, before the next pass.
		for (size_t i = 0; i < list.size(); ++i)
			list[i]->MoveTo(list[i]->GetTransform(),
				list[i]->GetPosition() + (i % 7 == 0 ? random(3.0) : random(0.4)) - vector3d(0.2));
	}
	EXPECT_GT(total, 100u);
}

// A crowd that drifts a little each pass, as containers do between steps: passes reuse the last
// search's candidates until some object has drifted beyond their margin, and must still give
// exactly the contacts of testing every pair, as pairs meet and part, when one object jumps
// onto another and when one is switched off and on again.
TEST_F(CollisionContainerTest, ACrowdDriftingOverManyPassesMatchesEveryPair)
{
	std::mt19937 rng(11);
	std::uniform_real_distribution<double> unit(-1.0, 1.0);
	const auto random = [&](double size) { return vector3d(unit(rng), unit(rng), unit(rng)) * size; };
	std::vector<CollisionObject *> list;
	for (int i = 0; i < 80; ++i) {
		const vector3d axis = (random(1.0) + vector3d(0.0, 1e-3, 0.0)).Normalized();
		list.push_back(&Make(random(7.0) + vector3d(1e6, -2e6, 0), matrix4x4d::RotateMatrix(unit(rng) * 3.0, axis.x, axis.y, axis.z)));
		container.AddObject(list.back());
	}
	std::map<const CollisionObject *, vector3d> drift;
	for (CollisionObject *o : list)
		drift[o] = random(0.08);

	size_t total = 0, changes = 0;
	std::vector<CollisionContact> last;
	for (int pass = 0; pass < 60; ++pass) {
		SCOPED_TRACE(pass);
		if (pass == 20) {
			// Onto the object farthest from it: never a candidate of its before.
			CollisionObject *far = list[0];
			for (CollisionObject *o : list)
				if ((o->GetPosition() - list[3]->GetPosition()).Length() > (far->GetPosition() - list[3]->GetPosition()).Length())
					far = o;
			list[3]->MoveTo(list[3]->GetTransform(), far->GetPosition() + vector3d(0.3, 0.2, 0.1));
		}
		if (pass == 30) {
			// The container moves a disabled object behind the enabled ones, swapping it with the
			// last of them; it stays there when enabled again.
			list[7]->Disable();
			std::swap(list[7], list.back());
		}
		if (pass == 33)
			list.back()->Enable();
		total += PassMatchingEveryPair(list);
		changes += g_contacts.size() != last.size();
		last = g_contacts;
		for (CollisionObject *o : list)
			o->MoveTo(o->GetTransform(), o->GetPosition() + drift[o]);
	}
	EXPECT_GT(total, 300u);
	EXPECT_GT(changes, 10u); // pairs met and parted
}

// Scenes the game can make, each checked against testing every pair of it by hand: crowds of
// cubes all touching each other, ships among containers, the third ship touching each of the
// containers in turn, and piles and fields of containers in a frame that also holds bodies far
// off (one far body must not blur the search near by). Every pair whose meshes touch gives
// contacts, and no other pair does.
TEST_F(CollisionContainerTest, EveryTouchingPairOfScenesTheGameMakesGivesContacts)
{
	std::unique_ptr<CollisionMeshTree> box = Cube(1.0f).Build(), container = Cube(0.5f).Build(), ship = Cube(10.0f).Build();
	std::mt19937 rng(9);
	std::uniform_real_distribution<double> unit(-1.0, 1.0);
	const auto turn = [&] {
		const vector3d axis = vector3d(unit(rng), unit(rng), unit(rng) + 2.0).Normalized();
		return matrix4x4d::RotateMatrix(unit(rng) * 3.0, axis.x, axis.y, axis.z);
	};
	struct Body {
		const CollisionMeshTree *mesh;
		vector3d pos;
		matrix4x4d orient;
	};
	struct Scene {
		std::string what;
		std::vector<Body> bodies;
		int touched = -1; // the container the last body (a ship) touches
		int first = 0; // the first of the bodies that may touch another (the others are a field)
	};
	std::vector<Scene> scenes;
	// Cubes 2 m wide whose centres lie less than a metre apart: each pair overlaps.
	for (int n : { 20, 40, 200 }) {
		Scene crowd { "a crowd of " + std::to_string(n), {}, -1 };
		for (int i = 0; i < n; ++i)
			crowd.bodies.push_back({ box.get(), vector3d(unit(rng), unit(rng), unit(rng)) * 0.28, turn() });
		scenes.push_back(crowd);
	}
	// 37 one-metre containers 1.5 m apart (none touching another) in a block of 4 x 4 x 3, two 20 m
	// ships touching the block's sides, and a third touching container p from below or beside.
	std::vector<vector3d> places;
	for (int i = 0; i < 37; ++i)
		places.emplace_back(1.5 * (i % 4), 1.5 * (i / 4 % 4), 1.5 * (i / 16));
	for (size_t p = 0; p < places.size(); ++p) {
		Scene field { "ships among containers, the third at container " + std::to_string(p), {}, int(p) };
		for (const vector3d &at : places)
			field.bodies.push_back({ container.get(), at, matrix4x4d::Identity() });
		field.bodies.push_back({ ship.get(), vector3d(-10.3, 2.0, 1.0), matrix4x4d::Identity() });
		field.bodies.push_back({ ship.get(), vector3d(2.0, 14.7, 1.0), matrix4x4d::Identity() });
		const vector3d side = p % 2 ? vector3d(0.0, 0.0, -10.3) : vector3d(10.3, 0.0, 0.0);
		field.bodies.push_back({ ship.get(), places[p] + side, matrix4x4d::Identity() });
		field.first = int(places.size());
		scenes.push_back(field);
	}
	// A pile of 729 containers 0.9 m apart (each touching its neighbours), with one body far off:
	// 10,000 km along an axis, millions of km along none, or at the edge of a star system.
	std::vector<Body> pile;
	for (int i = 0; i < 729; ++i)
		pile.push_back({ container.get(), vector3d(0.9 * (i % 9), 0.9 * (i / 9 % 9), 0.9 * (i / 81)), matrix4x4d::Identity() });
	for (const auto &[far, what] : { std::pair { vector3d(1e7, 0.0, 0.0), "10,000 km" },
			 std::pair { vector3d(-2.1e9, 3.3e9, 1.7e9), "4 million km" },
			 std::pair { vector3d(0.0, 0.0, -1e13), "10,000 million km" } }) {
		Scene s { std::string("a pile with a body ") + what + " off", pile, -1 };
		s.bodies.push_back({ container.get(), far, matrix4x4d::Identity() });
		s.first = int(s.bodies.size());
		scenes.push_back(s);
	}
	// 600 containers 1.5 m apart (none touching another) in a block of 10 x 10 x 6 and one body
	// 100,000 km off, while a container touches container p of the block; and the same field 10 km
	// from the pile with bodies millions of km off in the frame.
	std::vector<vector3d> block;
	for (int i = 0; i < 600; ++i)
		block.emplace_back(1.5 * (i % 10), 1.5 * (i / 10 % 10), 1.5 * (i / 100));
	for (size_t p = 0; p < block.size(); p += 7) {
		Scene s { "a field with a body 100,000 km off, a container at container " + std::to_string(p), {}, int(p) };
		for (const vector3d &at : block)
			s.bodies.push_back({ container.get(), at, matrix4x4d::Identity() });
		s.bodies.push_back({ container.get(), vector3d(0.0, 0.0, 1e8), matrix4x4d::Identity() });
		s.bodies.push_back({ container.get(), block[p] + vector3d(0.2, 0.95, -0.3), turn() });
		s.first = int(block.size()) + 1;
		scenes.push_back(s);
	}
	{
		Scene s { "a pile, a field 10 km off and bodies millions of km off", pile, -1 };
		for (const vector3d &at : block)
			s.bodies.push_back({ container.get(), at + vector3d(6e3, -8e3, 0.0), matrix4x4d::Identity() });
		for (const vector3d &far : { vector3d(4e9, 0.0, 0.0), vector3d(0.0, -3e9, 2e9), vector3d(5e8, 5e8, -5e8) })
			s.bodies.push_back({ container.get(), far, matrix4x4d::Identity() });
		s.first = int(s.bodies.size());
		scenes.push_back(s);
	}

	TestSupport::LogCapture log;
	for (const Scene &scene : scenes) {
		SCOPED_TRACE(scene.what);
		CollisionContainer space;
		std::vector<std::unique_ptr<CollisionObject>> list;
		std::vector<int> owner(scene.bodies.size());
		for (size_t i = 0; i < scene.bodies.size(); ++i) {
			owner[i] = int(i);
			const Body &b = scene.bodies[i];
			list.push_back(std::make_unique<CollisionObject>(const_cast<CollisionMeshTree *>(b.mesh), b.orient, b.pos, &owner[i]));
			space.AddObject(list.back().get());
		}
		std::set<std::pair<int, int>> want;
		for (size_t i = 0; i < list.size(); ++i)
			for (size_t j = i + 1; j < list.size(); ++j) {
				// Meshes lie within their spheres: ones apart cannot touch.
				const double reach = list[i]->GetGeomTree()->GetRadius() + list[j]->GetGeomTree()->GetRadius();
				if ((list[i]->GetPosition() - list[j]->GetPosition()).Length() <= reach &&
					!CollideMeshes(*list[i], *list[j]).empty())
					want.insert({ int(i), int(j) });
			}
		g_contacts.clear();
		space.Collide(&Keep);
		std::set<std::pair<int, int>> got;
		for (const CollisionContact &c : g_contacts) {
			const int a = *static_cast<int *>(c.userData1), b = *static_cast<int *>(c.userData2);
			got.insert({ std::min(a, b), std::max(a, b) });
		}
		EXPECT_EQ(got.size(), want.size());
		EXPECT_TRUE(got == want);
		if (scene.first == 0) {
			const size_t n = scene.bodies.size();
			EXPECT_EQ(want.size(), n * (n - 1) / 2);
		} else if (scene.touched < 0) {
			EXPECT_GT(want.size(), 2 * scene.bodies.size()) << "the pile's neighbours touch";
		} else {
			EXPECT_EQ(want.count({ scene.touched, int(list.size()) - 1 }), 1u);
			for (const auto &[a, b] : want)
				EXPECT_GE(b, scene.first) << "bodies " << a << " and " << b << " touch";
		}
	}
	// None of these is a crowd the bounds are for.
	EXPECT_EQ(log.Count("Collisions: a crowd"), 0);
}

// Thousands of bodies at one place (a save can hold them; no flight makes them): every pair of
// them touches. A pass gives each object a bounded number of contacts, so the crowd costs in
// proportion to its size, and still gives every object some, so that the crowd pushes apart. The
// log says so, once.
TEST_F(CollisionContainerTest, ACrowdAtOnePlaceGetsABoundedNumberOfContactsPerObject)
{
	std::unique_ptr<CollisionMeshTree> simple = Cube(1.0f).Build();
	std::vector<CollisionObject *> list;
	for (int i = 0; i < 1500; ++i) {
		owners.push_back(std::make_unique<int>(int(owners.size())));
		objects.push_back(std::make_unique<CollisionObject>(simple.get(), matrix4x4d::Identity(),
			vector3d(1e-3 * (i % 7), 1e-3 * (i % 5), 1e-3 * (i % 3)), owners.back().get()));
		list.push_back(objects.back().get());
		container.AddObject(list.back());
	}
	TestSupport::LogCapture log;
	for (int pass = 0; pass < 2; ++pass) {
		SCOPED_TRACE(pass);
		g_contacts.clear();
		container.Collide(&Keep);
		EXPECT_EQ(log.Count("Collisions: a crowd of bodies at one place"), 1);
		std::map<const void *, size_t> perObject;
		for (const CollisionContact &c : g_contacts) {
			++perObject[c.userData1];
			++perObject[c.userData2];
		}
		EXPECT_EQ(perObject.size(), list.size()) << "every object of the crowd has contacts";
		size_t most = 0;
		for (const auto &[owner, count] : perObject)
			most = std::max(most, count);
		EXPECT_LE(most, 1024u);
		EXPECT_LE(g_contacts.size(), 1024u * list.size() / 2);
	}
}
