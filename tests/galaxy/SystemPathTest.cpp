/*
 * Checks the address of a sector, system or body: reading it from text and JSON, writing it back,
 * telling its kinds apart and sorting it. The same conventions run through these tests: sector
 * coordinates are signed, system and body indices are unsigned, and the largest index value, NONE,
 * marks a part that is not set. Which of the two indices are NONE decides whether a path means a
 * sector, a system or a body. The two orders serve as map keys and ignore the parts below their
 * level.
 */
#include "galaxy/SystemPath.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace {
	// Equals 4294967295, the value that -1 becomes in an unsigned 32-bit index.
	constexpr uint32_t NONE = SystemPath::NONE;
}

TEST(SystemPath, ParseAcceptsTheTextForms)
{
	struct Case {
		const char *text;
		std::optional<SystemPath> expected; // nullopt: ParseFailure
	};
	// Missing indices become 0, not NONE, so "(1,2,3)" names system 0 and body 0. Empty fields
	// between commas are skipped, a number ends at its first non-digit, and -1 as an index gives
	// NONE. Three to five numbers are required, and a space before the opening bracket is an
	// error.
	const Case cases[] = {
		{ "(1,2,3)", SystemPath(1, 2, 3, 0, 0) },
		{ "1,2,3,4,5", SystemPath(1, 2, 3, 4, 5) },
		{ "(1,2,3", SystemPath(1, 2, 3, 0, 0) },
		{ "1,2,3)", SystemPath(1, 2, 3, 0, 0) },
		{ "1,,2,,3", SystemPath(1, 2, 3, 0, 0) },
		{ "1,2,3,", SystemPath(1, 2, 3, 0, 0) },
		{ ",1,2,3", SystemPath(1, 2, 3, 0, 0) },
		{ "7, 8, 9", SystemPath(7, 8, 9, 0, 0) },
		{ "-5,-6,-7", SystemPath(-5, -6, -7, 0, 0) },
		{ "0,0,0,-1,-1", SystemPath(0, 0, 0) },
		{ "0,0,0,-1", SystemPath(0, 0, 0, NONE, 0) },
		{ "12abc,1,2", SystemPath(12, 1, 2, 0, 0) },
		{ "1,2", std::nullopt },
		{ "1,2,3,4,5,6", std::nullopt },
		{ " (1,2,3)", std::nullopt },
		{ "", std::nullopt },
		{ "(", std::nullopt },
		{ ")", std::nullopt },
		{ "()", std::nullopt },
		{ "a,1,2", std::nullopt },
		{ "1,2,99999999999", std::nullopt }, // beyond 32 bits
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		if (c.expected) {
			EXPECT_EQ(SystemPath::Parse(c.text), *c.expected);
		} else {
			// Written out by hand instead of using EXPECT_THROW, so that the message can be
			// checked as well as the type.
			try {
				SystemPath::Parse(c.text);
				ADD_FAILURE() << "parsed";
			} catch (const SystemPath::ParseFailure &e) {
				EXPECT_STREQ(e.what(), "invalid SystemPath format");
			}
		}
	}
	// A null pointer is reported as a parse failure too. It stands outside the table because the
	// trace there prints the text.
	EXPECT_THROW(SystemPath::Parse(nullptr), SystemPath::ParseFailure);
}

TEST(SystemPath, KindsAndDerivedPaths)
{
	const SystemPath body(1, 2, 3, 4, 5);
	EXPECT_TRUE(body.IsBodyPath());
	EXPECT_FALSE(body.IsSystemPath());
	// SystemOnly drops the body index, and SectorOnly the system index as well, by setting them to
	// NONE.
	EXPECT_EQ(body.SystemOnly(), SystemPath(1, 2, 3, 4));
	EXPECT_TRUE(body.SystemOnly().IsSystemPath());
	EXPECT_TRUE(body.SectorOnly().IsSectorPath());
	// A default path has both indices at NONE, which makes it a sector path.
	EXPECT_TRUE(SystemPath().IsSectorPath());
	EXPECT_TRUE(body.IsSameSector(SystemPath(1, 2, 3)));
	EXPECT_TRUE(body.IsSameSystem(SystemPath(1, 2, 3, 4)));
	EXPECT_FALSE(body.IsSameSystem(SystemPath(1, 2, 3, 5)));
	// Equality includes the body index, unlike IsSameSystem.
	EXPECT_NE(body, SystemPath(1, 2, 3, 4));

	// A body index without a system index is none of the three kinds.
	const SystemPath odd(0, 0, 0, NONE, 2);
	EXPECT_FALSE(odd.IsSectorPath() || odd.IsSystemPath() || odd.IsBodyPath());
}

TEST(SystemPath, ToStringPrintsIndicesUnsigned)
{
	// The unset body index is printed as its unsigned value, while sector coordinates keep their
	// sign.
	EXPECT_EQ(SystemPath(0, 0, 0, 5).ToString(), "(0,0,0,5,4294967295)");
	EXPECT_EQ(SystemPath(-1, 2, -3, 0, 1).ToString(), "(-1,2,-3,0,1)");
}

TEST(SystemPath, JsonRoundTripKeepsNoneAndOtherMembers)
{
	for (const SystemPath &path : { SystemPath(-4, 5, 6), SystemPath(1, 2, 3, 7), SystemPath(1, 2, 3, 7, 9) }) {
		// The existing member shows that ToJson adds to the object it is given and does not
		// replace it.
		Json parent = { { "other", 1 } };
		path.ToJson(parent);
		EXPECT_EQ(parent["other"], 1);
		EXPECT_EQ(SystemPath::FromJson(parent), path);
	}
	Json parent = Json::object();
	SystemPath(1, 2, 3).ToJson(parent);
	// Read as 64 bits to show that NONE is stored as the large positive number and not as -1.
	EXPECT_EQ(parent["system_path"]["system_index"].get<uint64_t>(), 4294967295u);
	EXPECT_TRUE(parent["system_path"]["sector_x"].is_number_integer());

	// Missing or wrongly typed members raise the library's errors, never a partial path.
	EXPECT_THROW(SystemPath::FromJson(Json::object()), Json::exception);
	parent["system_path"]["sector_y"] = "two";
	EXPECT_THROW(SystemPath::FromJson(parent), Json::type_error);
	// Now the member is missing, not just of the wrong type, so only the library's base exception
	// is expected.
	parent["system_path"].erase("sector_y");
	EXPECT_THROW(SystemPath::FromJson(parent), Json::exception);
}

TEST(SystemPath, CacheOrders)
{
	SystemPath::LessSystemOnly lessSystem;
	// The index is compared unsigned: a sector path sorts after every system of its sector.
	EXPECT_TRUE(lessSystem(SystemPath(0, 0, 0, 5), SystemPath(0, 0, 0)));
	// The sector is compared before the index: z of -1 comes before 0 although index 9 is larger
	// than 0.
	EXPECT_TRUE(lessSystem(SystemPath(0, 0, -1, 9), SystemPath(0, 0, 0, 0)));
	EXPECT_FALSE(lessSystem(SystemPath(0, 0, 0, 5, 1), SystemPath(0, 0, 0, 5, 0))); // body ignored

	std::map<SystemPath, int, SystemPath::LessSectorOnly> bySector;
	bySector[SystemPath(1, 1, 1, 3)] = 1;
	// Under this order both paths are the same key, so this overwrites the 1 and the map ends with
	// two entries, not three.
	bySector[SystemPath(1, 1, 1, 7)] = 2;
	bySector[SystemPath(-1, 1, 1)] = 3;
	EXPECT_EQ(bySector.size(), 2u);
	EXPECT_EQ(bySector.begin()->second, 3); // signed: -1 first
	// A path without a system index finds the same entry, because only the sector counts.
	EXPECT_EQ(bySector[SystemPath(1, 1, 1)], 2);
}

TEST(SystemPath, CacheOrdersAreFieldByFieldOrders)
{
	// The orders compare packed numbers; they must agree with the plain field-by-field order at
	// the edges of every field's range.
	const int32_t coords[] = { INT32_MIN, -2, -1, 0, 1, INT32_MAX };
	// The two middle values lie on either side of the sign bit, where a signed comparison of
	// indices would give the wrong order.
	const uint32_t indices[] = { 0, 1, 0x7FFFFFFFu, 0x80000000u, SystemPath::NONE };
	// 6 * 3 * 6 * 5 = 540 paths; each pair is compared under both orders, 583200 comparisons in
	// all.
	std::vector<SystemPath> paths;
	for (int32_t x : coords)
		for (int32_t y : { INT32_MIN, 0, INT32_MAX })
			for (int32_t z : coords)
				for (uint32_t index : indices)
					paths.emplace_back(x, y, z, index);
	// Tuples compare their members from left to right, which makes them the plain reference order
	// for both checks.
	auto sectorTuple = [](const SystemPath &p) { return std::make_tuple(p.sectorX, p.sectorY, p.sectorZ); };
	auto systemTuple = [](const SystemPath &p) { return std::make_tuple(p.sectorX, p.sectorY, p.sectorZ, p.systemIndex); };
	// Mismatches are counted and reported once, so a broken order does not print thousands of
	// failures.
	int disagreements = 0;
	for (const SystemPath &a : paths)
		for (const SystemPath &b : paths) {
			disagreements += SystemPath::LessSectorOnly()(a, b) != (sectorTuple(a) < sectorTuple(b));
			disagreements += SystemPath::LessSystemOnly()(a, b) != (systemTuple(a) < systemTuple(b));
		}
	EXPECT_EQ(disagreements, 0) << "of " << paths.size() * paths.size() * 2 << " comparisons";
}
