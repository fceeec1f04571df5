// The debug window's two dumps of a star system: into the log and as custom-system JSON.

#include "core/Json.h"
#include "filesystem/FileSourceFS.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/StarSystem.h"
#include "game/WorldViewStats.h"
#include "support/GalaxyTestEnv.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "ui/PerfInfo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

TEST(WorldViewStats, DumpsTheSelectedSystemToTheLogAndAsJson)
{
	GalaxyTest::EnsureEnv();
	GalaxyGenerator::Init("legacy", -1);
	RefCountedPtr<Galaxy> galaxy = GalaxyGenerator::Create();
	ASSERT_TRUE(galaxy);
	const SystemPath path(-17, 23, 2, 0, 1); // a body path: its system is dumped
	// The path's body index is dropped, giving the system whose name both dumps are checked
	// against.
	RefCountedPtr<StarSystem> system = galaxy->GetStarSystemCache()->GetCached(path.SystemOnly());
	ASSERT_TRUE(system);

	{
		// The block ends the capture before the JSON dump starts.
		TestSupport::LogCapture log;
		EXPECT_TRUE(WorldViewStats::DumpSystem(*galaxy, path));
		EXPECT_GE(log.Count(system->GetName()), 1);
	}

	TestSupport::TempDir dir;
	FileSystem::FileSourceFS folder(dir.Path());
	std::string fileName;
	// An assertion rather than an expectation, because the steps below open the file named by
	// fileName.
	ASSERT_TRUE(WorldViewStats::DumpSystemEditorJson(*galaxy, path, folder, fileName));
	EXPECT_EQ(fileName, PerfInfo::SanitiseFileName(system->GetName()) + ".json");
	std::ifstream in(dir.Path() + "/" + fileName);
	std::stringstream text;
	text << in.rdbuf();
	// A line break, one tab and a quote match only a string or key at the first level, so compact
	// or space-indented output fails here.
	EXPECT_NE(text.str().find("\n\t\""), std::string::npos); // one tab per level
	const Json doc = Json::parse(text.str());
	// An object without a name yields the empty default, so the comparison fails instead of an
	// exception ending the test.
	EXPECT_EQ(doc.value("name", std::string()), system->GetName());
}

TEST(WorldViewStats, NoSystemThereMeansNoDumpAndNoFile)
{
	GalaxyTest::EnsureEnv();
	GalaxyGenerator::Init("legacy", -1);
	RefCountedPtr<Galaxy> galaxy = GalaxyGenerator::Create();
	ASSERT_TRUE(galaxy);
	// The sector of the test above, with 9999 as the system index, past the systems it holds.
	const SystemPath nowhere(-17, 23, 2, 9999);
	TestSupport::TempDir dir;
	FileSystem::FileSourceFS folder(dir.Path());
	// One capture spans both dumps, so the count of two at the end covers the messages of the two
	// refusals together.
	TestSupport::LogCapture log;
	EXPECT_FALSE(WorldViewStats::DumpSystem(*galaxy, nowhere));
	std::string fileName;
	EXPECT_FALSE(WorldViewStats::DumpSystemEditorJson(*galaxy, nowhere, folder, fileName));
	// The folder must stay empty: a refused dump may not leave even an empty file behind.
	EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
	EXPECT_GE(log.Count("No star system at"), 2);
}
