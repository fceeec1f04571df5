/*
 * Exercises a hash map from interned strings to typed values, through its table layout, its value
 * access and its JSON form. Keys are placed by hash in a table of 32 slots that doubles as it
 * fills, colliding keys move on to the next slot, and a hash of 0 marks a free slot. Several tests
 * rely on these details, so a change of hash, starting size or load limit alters their expected
 * numbers. The JSON tests cover round trips, odd members and the limit on nesting.
 */
#include "core/PropertyMap.h"
#include "core/SavedGameCorruptException.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

	// Distinct key texts whose hashes all fall into one slot of a 32-slot table.
	std::vector<std::string> KeysInSlot(uint32_t slot, size_t count)
	{
		// The search is deterministic, so a call with a larger count returns the same keys first
		// and new ones after them. The mask 31 holds only while the table has 32 slots.
		std::vector<std::string> keys;
		for (int i = 0; keys.size() < count; ++i) {
			std::string key = "k" + std::to_string(i);
			if ((InternedString::Hash(key.data(), key.size()) & 31) == slot)
				keys.push_back(key);
		}
		return keys;
	}

	double Num(const PropertyMap &m, const std::string &key)
	{
		// std::get throws if the key is absent or holds another kind, so a wrong type fails the
		// test instead of reading as 0.
		return std::get<double>(m.Get(key).value);
	}

} // namespace

TEST(PropertyMap, NeverWrittenAndClearedMapsReadEmpty)
{
	PropertyMap m;
	EXPECT_TRUE(std::holds_alternative<std::monostate>(m.Get("a").value));
	EXPECT_EQ(m.begin(), m.end());
	m.SetProperty(InternedString("a"), 1.0);
	EXPECT_EQ(Num(m, "a"), 1.0);
	m.Clear();
	EXPECT_EQ(m.Count(), 0u);
	EXPECT_EQ(m.SlotCount(), 32u);
	EXPECT_TRUE(std::holds_alternative<std::monostate>(m.Get("a").value));
	EXPECT_EQ(m.begin(), m.end());
}

// Engine code reads the numbers scripts set (equipment figures, the cargo scoop) through one
// reader: scripts set numbers as doubles or integers; anything else reads as 0.
TEST(PropertyMap, NumbersScriptsSetReadAsDoublesAndEverythingElseAsZero)
{
	struct Case {
		const char *key;
		PropertyValue value;
		double number;
	} cases[] = {
		{ "double", 2.5, 2.5 },
		{ "negative", -0.25, -0.25 },
		{ "integer", int64_t(7), 7.0 },
		{ "big integer", int64_t(1) << 40, 1099511627776.0 },
		{ "bool", true, 0.0 },
		{ "text", InternedString("12"), 0.0 },
		{ "vector", vector3d(1.0, 2.0, 3.0), 0.0 },
		{ "unset", std::monostate(), 0.0 },
	};
	// 2^40 is beyond 32 bits but exact as a double, so the big integer row can be compared for
	// equality.
	PropertyMap m;
	for (const Case &c : cases)
		m.SetProperty(InternedString(c.key), c.value);
	for (const Case &c : cases)
		EXPECT_EQ(m.GetNumber(c.key), c.number) << c.key;
	EXPECT_EQ(m.GetNumber("absent"), 0.0);
	EXPECT_EQ(PropertyMap().GetNumber("double"), 0.0);
}

TEST(PropertyMap, GrowsBeforeTheInsertionThatReachesTheLoadLimit)
{
	// 25 entries still fit in 32 slots. The size check comes before it is known whether the key
	// exists, so a plain replacement can move every entry and callers cannot count on slots
	// staying put.
	PropertyMap m;
	for (int i = 0; i < 25; ++i)
		m.SetProperty(InternedString("key" + std::to_string(i)), double(i));
	EXPECT_EQ(m.SlotCount(), 32u);
	// The 26th call grows even though it only replaces a value.
	m.SetProperty(InternedString("key3"), 33.0);
	EXPECT_EQ(m.SlotCount(), 64u);
	EXPECT_EQ(m.Count(), 25u);
	for (int i = 0; i < 25; ++i)
		EXPECT_EQ(Num(m, "key" + std::to_string(i)), i == 3 ? 33.0 : double(i));
}

TEST(PropertyMap, CollidingKeysProbeAcrossTheEndOfTheTable)
{
	PropertyMap m;
	// All three keys want the last slot. The first takes slot 31, the second wraps to slot 0 and
	// the third goes on to slot 1.
	const auto keys = KeysInSlot(31, 3);
	for (size_t i = 0; i < keys.size(); ++i)
		m.SetProperty(InternedString(keys[i]), double(i));
	for (size_t i = 0; i < keys.size(); ++i)
		EXPECT_EQ(Num(m, keys[i]), double(i)) << keys[i];
	// Slot order: the two that wrapped come first.
	std::vector<std::string> order;
	for (const auto &e : m)
		order.push_back(e.key.ToString());
	EXPECT_EQ(order, (std::vector<std::string> { keys[1], keys[2], keys[0] }));
	// The fourth key shares the slot but was not stored. Its lookup has to pass the three occupied
	// slots and stop at the first free one, not at the first collision.
	EXPECT_TRUE(std::holds_alternative<std::monostate>(m.Get(KeysInSlot(31, 4)[3]).value));
}

TEST(PropertyMap, UnsetKeepsTheKeyWithNoValue)
{
	PropertyMap m;
	m.Set("label", "Ship");
	m.Unset("label");
	EXPECT_EQ(m.Count(), 1u);
	ASSERT_NE(m.begin(), m.end());
	EXPECT_EQ(m.begin()->key.ToString(), "label");
	Json j;
	m.ToJson(j);
	EXPECT_EQ(j.dump(), R"({"label":null})");
}

TEST(PropertyMap, KeysHashingToZeroAreRefusedWithAnError)
{
	// "abo5.v2" is a text whose FNV-1a hash is 0, the free-slot mark; the empty key is held as 0.
	ASSERT_EQ(InternedString::Hash("abo5.v2", 7), 0u);
	// A key with hash 0 would look like a free slot. It is dropped with one logged error, and the
	// map goes on taking other keys, so the count is 1.
	for (const char *key : { "", "abo5.v2" }) {
		TestSupport::LogCapture log;
		PropertyMap m;
		m.SetProperty(InternedString(key), 1.0);
		m.SetProperty(InternedString("other"), 2.0);
		EXPECT_EQ(m.Count(), 1u) << key;
		EXPECT_EQ(std::get<double>(m.Get("other").value), 2.0);
		ASSERT_EQ(log.Count("hashes to 0 and cannot be stored"), 1) << key;
		EXPECT_EQ(log.severities[0], Log::Severity::Error);
	}
}

TEST(PropertyMap, JsonRoundTripKeepsEveryKind)
{
	PropertyMap m;
	m.SetProperty(InternedString("b"), true);
	m.SetProperty(InternedString("n"), 2.5);
	m.SetProperty(InternedString("i"), int64_t(1) << 40);
	m.SetProperty(InternedString("v2"), vector2d(1, 2));
	m.SetProperty(InternedString("v3"), vector3d(1, -2, 3.25));
	m.SetProperty(InternedString("c"), Color(1, 2, 3, 4));
	m.SetProperty(InternedString("q"), Quaternionf(0.5f, 0.5f, 0.5f, 0.5f));
	m.Set("s", "a rather long text value");
	// The nested map is held by reference count, so the value in the outer map and this pointer
	// share one object.
	RefCountedPtr<PropertyMap> inner(new PropertyMap());
	inner->SetProperty(InternedString("x"), 7.0);
	m.SetProperty(InternedString("m"), inner);
	Json j;
	m.ToJson(j);
	PropertyMap back;
	// Loading replaces the contents instead of merging, so this entry must be gone afterwards.
	back.SetProperty(InternedString("stale"), 1.0);
	back.FromJson(j);
	Json again;
	back.ToJson(again);
	// Comparing the two JSON forms covers every kind at once, including the nested map, whose
	// pointers differ.
	EXPECT_EQ(again, j);
	EXPECT_FALSE(again.contains("stale"));
	EXPECT_EQ(std::get<int64_t>(back.Get("i").value), int64_t(1) << 40);
	EXPECT_EQ(std::get<InternedString>(back.Get("s").value).ToString(), "a rather long text value");
	EXPECT_EQ(Num(*std::get<RefCountedPtr<PropertyMap>>(back.Get("m").value), "x"), 7.0);
}

TEST(PropertyMap, SavedMembersReadByTheirTag)
{
	PropertyMap m;
	// Members are pairs of a tag and a payload. A tag that is not read, a missing payload or a
	// bare value still creates the key, but with no value, which is why seven entries are counted
	// below.
	m.FromJson(Json::parse(R"({"map": ["map", {"a": ["num", 1]}], "num": ["num", 3], "int": ["int", 3],
		"size": ["size", 1], "short": ["num"], "bare": 5, "color": ["color", [1, 2, 3, 9]]})"));
	EXPECT_EQ(m.Count(), 7u);
	EXPECT_EQ(Num(*std::get<RefCountedPtr<PropertyMap>>(m.Get("map").value), "a"), 1.0);
	EXPECT_EQ(Num(m, "num"), 3.0);
	EXPECT_EQ(std::get<int64_t>(m.Get("int").value), 3);
	for (const char *empty : { "size", "short", "bare" })
		EXPECT_TRUE(std::holds_alternative<std::monostate>(m.Get(empty).value)) << empty;
	EXPECT_EQ(std::get<Color>(m.Get("color").value).a, 9);
	// A known tag with a payload of the wrong type is not read as empty: the JSON library's own
	// exception reaches the caller.
	EXPECT_THROW(m.FromJson(Json::parse(R"({"x": ["num", "three"]})")), nlohmann::json::type_error);
	// Input that is not an object leaves the map empty, dropping what was there.
	m.FromJson(Json::array());
	EXPECT_EQ(m.Count(), 0u);
}

TEST(PropertyMap, DeeplyNestedMapsAreRefused)
{
	// 64 nested maps load; one more is a damaged saved game, refused before the stack runs out.
	auto nested = [](int depth) {
		Json v = Json::array({ "num", 1.0 });
		for (int i = 0; i < depth; ++i) {
			Json inner = Json::object();
			inner["m"] = std::move(v);
			Json map = Json::array();
			map.push_back("map");
			map.push_back(std::move(inner));
			v = std::move(map);
		}
		Json top = Json::object();
		top["top"] = std::move(v);
		return top;
	};
	PropertyMap ok;
	ok.FromJson(nested(64));
	EXPECT_EQ(ok.Count(), 1u);
	PropertyMap deep;
	EXPECT_THROW(deep.FromJson(nested(65)), SavedGameCorruptException);
	EXPECT_THROW(deep.FromJson(nested(100000)), SavedGameCorruptException);
	// The refusal leaves nothing behind: a normal map loads afterwards.
	deep.FromJson(nested(3));
	EXPECT_EQ(deep.Count(), 1u);
}
