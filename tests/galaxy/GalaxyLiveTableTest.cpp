#include "galaxy/GalaxyLiveTable.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

namespace {
	struct Object {
		int id;
	};

	// Every key lands on one of three home slots, so that probe runs are long, cross each other
	// and wrap around the end of the array: the cases where erasing must move later entries back,
	// and must leave those whose home lies after the hole. Under the table's Fibonacci hashing,
	// 0, 55 and 89 land on the first slot, the last few and the first two, at every capacity.
	struct CrowdedHash {
		size_t operator()(const SystemPath &p) const
		{
			constexpr size_t kHashes[] = { 0, 55, 89 };
			return kHashes[p.sectorX % 3];
		}
	};
	struct SameSector {
		bool operator()(const SystemPath &a, const SystemPath &b) const
		{
			return a.sectorX == b.sectorX && a.sectorY == b.sectorY && a.sectorZ == b.sectorZ;
		}
	};
	using Table = GalaxyLiveTable<Object, CrowdedHash, SameSector>;

	auto KeyOf(const SystemPath &p) { return std::make_tuple(p.sectorX, p.sectorY, p.sectorZ); }

	void ExpectSameAs(const Table &table, const std::map<std::tuple<int, int, int>, Object *> &model, int keys)
	{
		ASSERT_EQ(table.Size(), model.size());
		for (int k = 0; k < keys; ++k) {
			const SystemPath key(k, -k, 1);
			auto it = model.find(KeyOf(key));
			EXPECT_EQ(table.Find(key), it == model.end() ? nullptr : it->second) << "key " << k;
		}
	}
} // namespace

TEST(GalaxyLiveTable, FindsWhatWasEnteredThroughGrowthAndErasure)
{
	// A random mix of entering, replacing and erasing, checked against an ordered map after
	// every step.
	constexpr int kKeys = 90;
	std::vector<Object> objects(2 * kKeys);
	for (size_t i = 0; i < objects.size(); ++i)
		objects[i].id = int(i);
	Table table;
	std::map<std::tuple<int, int, int>, Object *> model;
	std::mt19937 random(7);
	for (int step = 0; step < 4000; ++step) {
		const int k = int(random() % kKeys);
		const SystemPath key(k, -k, 1);
		Object *object = &objects[size_t(k + kKeys * int(random() % 2))];
		auto found = model.find(KeyOf(key));
		switch (random() % 4) {
		case 0:
		case 1: {
			auto [listed, entered] = table.TryEmplace(key, object);
			EXPECT_EQ(entered, found == model.end());
			if (entered)
				model[KeyOf(key)] = object;
			EXPECT_EQ(listed, model[KeyOf(key)]);
			break;
		}
		case 2: {
			// Erasing needs the entry's own object: another object of the key leaves it.
			const bool erased = table.Erase(key, object);
			EXPECT_EQ(erased, found != model.end() && found->second == object);
			if (erased)
				model.erase(found);
			break;
		}
		case 3:
			if (found != model.end()) {
				table.TryEmplace(key, object).first = object; // the entry's object replaced in place
				found->second = object;
			}
			break;
		}
		ExpectSameAs(table, model, kKeys);
		if (HasFailure())
			FAIL() << "at step " << step;
	}
	EXPECT_GE(table.Capacity(), 2 * model.size());
}

TEST(GalaxyLiveTable, EmptyTableFindsAndErasesNothing)
{
	Table table;
	Object object { 1 };
	EXPECT_TRUE(table.Empty());
	EXPECT_EQ(table.Find(SystemPath(1, 2, 3)), nullptr);
	EXPECT_FALSE(table.Erase(SystemPath(1, 2, 3), &object));
	table.TryEmplace(SystemPath(1, 2, 3), &object);
	EXPECT_FALSE(table.Erase(SystemPath(1, 2, 3), nullptr));
	EXPECT_EQ(table.Find(SystemPath(1, 2, 3, 9)), &object); // equality as the table's own
	EXPECT_TRUE(table.Erase(SystemPath(1, 2, 3), &object));
	EXPECT_TRUE(table.Empty());
}
