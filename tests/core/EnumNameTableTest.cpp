#include "core/EnumNameTable.h"
#include "core/EnumTables.h"
#include "support/ChildScenario.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

	// The maps are process-wide and Init fills them for good: the lookups before it run in a
	// fresh process of this program, whatever the other tests here did first. Then Init, so
	// that the same lookups are seen to find their names once it ran.
	const TestSupport::Scenario s_beforeInit("enum-names-before-init", [] {
		const auto lookups = [] {
			const char *name = EnumNameTable::GetString("BodyType", 37);
			std::printf("%d %s\n", EnumNameTable::GetValue("ShipFlightState", "DOCKED"), name ? name : "(none)");
		};
		lookups();
		EnumNameTable::Init();
		lookups();
		return 0;
	});

} // namespace

TEST(EnumNameTable, FindsNothingBeforeInit)
{
	const TestSupport::ProcessResult result = TestSupport::RunScenario("enum-names-before-init");
	EXPECT_EQ(result.exitCode, 0) << result.err;
	EXPECT_EQ(result.out, "-1 (none)\n3 PLANET_GAS_GIANT\n");
}

TEST(EnumNameTable, LooksUpBothWays)
{
	EnumNameTable::Init();
	struct Case {
		const char *enumName;
		const char *valueName;
		int value;
	};
	// Gaps, a table starting at 1, and flag values.
	for (const Case &c : { Case { "BodyType", "PLANET_GAS_GIANT", 37 }, { "ShipFlightState", "DOCKED", 3 },
			 { "PhysicsObjectType", "MISSILE", 11 }, { "PolitGovType", "NONE", 1 }, { "ModelDebugFlags", "GEOMBBOX", 32 },
			 { "DockingRefusedReason", "NoBaysAvailable", 2 }, { "DockStage", "APPROACH2", 26 } }) {
		EXPECT_EQ(EnumNameTable::GetValue(c.enumName, c.valueName), c.value) << c.enumName;
		const char *name = EnumNameTable::GetString(c.enumName, c.value);
		ASSERT_NE(name, nullptr) << c.enumName;
		EXPECT_STREQ(name, c.valueName);
	}
}

TEST(EnumNameTable, UnknownNamesAndValuesAreMisses)
{
	EnumNameTable::Init();
	EXPECT_EQ(EnumNameTable::GetString("PhysicsObjectType", 2), nullptr); // a gap
	EXPECT_EQ(EnumNameTable::GetString("PolitGovType", 0), nullptr);
	EXPECT_EQ(EnumNameTable::GetString("NoSuchEnum", 0), nullptr);
	EXPECT_EQ(EnumNameTable::GetValue("ShipFlightStat", "DOCKED"), -1);
	EXPECT_EQ(EnumNameTable::GetValue("ShipFlightState", "docked"), -1); // case-sensitive
	EXPECT_EQ(EnumNameTable::GetValue("ShipFlightState", "DOCKE"), -1);
}

TEST(EnumNameTable, MasterTableIsWellFormed)
{
	std::set<std::string> enums;
	size_t count = 0;
	for (const EnumTable *t = ENUM_TABLES; t->name; ++t, ++count) {
		EXPECT_TRUE(enums.insert(t->name).second) << "enumeration listed twice: " << t->name;
		std::set<std::string> names;
		for (const EnumItem *i = t->first; i->name; ++i) {
			EXPECT_TRUE(names.insert(i->name).second) << t->name << "." << i->name;
			EXPECT_NE(i->value, -1) << "-1 is GetValue's miss: " << t->name << "." << i->name;
		}
		EXPECT_FALSE(names.empty()) << t->name;
	}
	EXPECT_GE(count, 28u);
}

// Catches a list edited without running scripts/generate/make-enum-tables.py afterwards.
TEST(EnumNameTable, GeneratedTableFollowsTheList)
{
	std::ifstream list(KX_SOURCE_DIR "/scripts/generate/enum-tables.txt");
	ASSERT_TRUE(list) << "cannot read scripts/generate/enum-tables.txt";
	std::vector<std::string> listed;
	for (std::string line; std::getline(list, line);) {
		if (line.empty() || line[0] == '#')
			continue;
		const std::string name = line.substr(0, line.find(':'));
		listed.push_back(name.substr(0, name.find_last_not_of(" \t") + 1));
	}
	std::vector<std::string> generated;
	for (const EnumTable *t = ENUM_TABLES; t->name; ++t)
		generated.emplace_back(t->name);
	EXPECT_EQ(generated, listed) << "run scripts/generate/make-enum-tables.py";
}
