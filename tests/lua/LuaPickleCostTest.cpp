// The cost walk over pickled script values, fed what a hostile or broken save holds: it must end,
// without recursing, whatever the nesting, the key values or the shape of the records.

#include "lua/LuaPickleCost.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace {
	Json Table(Json entries) { return Json { { "table", std::move(entries) } }; }
} // namespace

// A table inside a table a hundred thousand deep: a recursive walk would run off the stack long
// before the end. Each level is one array entry, so it costs nothing to enter.
TEST(LuaPickleCost, DeepNestingIsWalkedWithoutRecursing)
{
	Json value = Table(Json::array({ 1, "leaf" }));
	for (int i = 0; i < 100000; ++i) {
		Json outer = Table(Json::array({ 1, nullptr }));
		outer["table"][1] = std::move(value);
		value = std::move(outer);
	}
	LuaHashModel::Meter meter;
	LuaPickleCost::Measure(value, meter);
	EXPECT_EQ(meter.Steps(), 0u);
	EXPECT_FALSE(meter.Exceeded());
}

// Records no save writes: an odd number of entries, a "table" that is no list, a userdata that is
// no record, keys that are no numbers a table could hold. Each is walked and costs what its keys
// cost; the numbers that are no array index go to the hash part.
TEST(LuaPickleCost, MalformedRecordsAndOddKeysAreMeasured)
{
	const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
	const struct {
		const char *what;
		Json value;
		size_t arrayPart, hashPart;
	} cases[] = {
		{ "odd entries", Json::array({ 1, "a", 2 }), 1, 1 },
		{ "NaN, infinities, -0", Json::array({ nan, 1, inf, 2, -inf, 3, -0.0, 4 }), 0, 4 },
		{ "huge and fractional indices", Json::array({ 1e300, 1, 1.5, 2, 1, 3, 2, 4 }), 2, 2 },
		{ "keys of every kind", Json::array({ Json::object(), 1, Json::array(), 2, true, 3, nullptr, 4 }), 0, 4 },
	};
	for (const auto &c : cases) {
		const LuaPickleCost::TableShape shape = LuaPickleCost::ShapeOf(c.value);
		EXPECT_EQ(shape.arrayPart, c.arrayPart) << c.what;
		EXPECT_EQ(shape.hashPart, c.hashPart) << c.what;
		LuaHashModel::Meter meter;
		LuaPickleCost::Measure(Table(c.value), meter);
		EXPECT_FALSE(meter.Exceeded()) << c.what;
	}

	for (const Json &broken : { Json { { "table", "not a list" } }, Json { { "userdata", 7 } },
			 Json { { "userdata", Json { { "cpp_class", 7 } } } }, Json { { "lua_tables", "x" } }, Json(nan) }) {
		LuaHashModel::Meter meter;
		LuaPickleCost::Measure(broken, meter);
		EXPECT_EQ(meter.Steps(), 0u) << broken.dump();
	}
}

// Keys that crowd one chain cost what the chain costs, however the record around them is made:
// the same keys inside a broken neighbour still count.
TEST(LuaPickleCost, CrowdedKeysCountInsideAnyRecord)
{
	// A hostile file may repeat a key, which no save writes. The model counts each repeat as a key
	// of its own on the one chain: a deliberate upper bound. The engine keeps one key and each
	// repeat walks the chain of its slot, which holds that key and the keys of the table that
	// share its slot: here one comparison per repeat, at most (with every other key of the table
	// on that chain) the model's count.
	Json entries = Json::array();
	for (int i = 0; i < 3000; ++i) {
		entries.push_back(0.5);
		entries.push_back(i);
	}
	LuaHashModel::Meter alone;
	LuaPickleCost::Measure(Table(entries), alone);
	EXPECT_EQ(alone.Steps(), LuaHashModel::ChainComparisons(3000));

	LuaHashModel::Meter wrapped;
	LuaPickleCost::Measure(Json { { "lua_tables", Json::array({ Table(entries), Json { { "table", 5 } } }) } }, wrapped);
	EXPECT_EQ(wrapped.Steps(), alone.Steps());
}
