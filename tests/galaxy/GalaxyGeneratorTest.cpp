/*
 * Checks how the process-wide current galaxy is created, reused, replaced and loaded, by results,
 * thrown exceptions and exact log lines. The CurrentGalaxy tests go through static calls that
 * share one default generator and one current galaxy, so each test has to leave both fit for the
 * next. The last test builds a galaxy of its own and asks its generator for star systems directly.
 */
#include "galaxy/GalaxyGenerator.h"

#include "support/GalaxyTestEnv.h"
#include "galaxy/SavedGameExceptions.h"
#include "galaxy/Sector.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// The program's current galaxy is process-wide: these tests release it when they end.
namespace {
	class CurrentGalaxy : public ::testing::Test {
	protected:
		void SetUp() override { GalaxyTest::EnsureEnv(); }
		void TearDown() override { GalaxyGenerator::Uninit(); }
	};
} // namespace

TEST_F(CurrentGalaxy, CreateMakesOrReusesTheGalaxy)
{
	TestSupport::LogCapture log;
	// A version of -1 asks for the latest one known for the name, so both the galaxy and the log
	// line report 1.
	RefCountedPtr<Galaxy> first = GalaxyGenerator::Create("legacy", -1);
	ASSERT_TRUE(first);
	EXPECT_EQ(first->GetGeneratorVersion(), 1);
	EXPECT_EQ(log.Count("Creating new galaxy generator 'legacy' version 1"), 1);
	EXPECT_TRUE(first->IsInitialized());
	EXPECT_EQ(first->GetGenerator()->GetNumSectorStages(), 4u);

	// Keeping the old generator alive stops a new one from taking its address, which would upset
	// the inequality below.
	RefCountedPtr<GalaxyGenerator> oldGenerator = first->GetGenerator();
	RefCountedPtr<SectorCache::Slave> slave = first->GetSectorCache()->NewSlaveCache();
	// One sector is put in the slave cache so that finding it empty later shows that reuse also
	// flushes caches handed out earlier.
	slave->GetCached(SystemPath(9, 9, 0));
	// The defaults name the same generator and version as the first galaxy, so the object is kept
	// and just its generator is replaced.
	RefCountedPtr<Galaxy> second = GalaxyGenerator::Create();
	EXPECT_EQ(second, first);
	EXPECT_NE(second->GetGenerator(), oldGenerator);
	EXPECT_TRUE(slave->IsEmpty());
	EXPECT_EQ(log.Count("Clearing and re-using previous Galaxy object"), 1);

	// Version 0 is another generator: a new galaxy, saved as version 1.
	RefCountedPtr<Galaxy> zero = GalaxyGenerator::Create("legacy", 0);
	ASSERT_TRUE(zero);
	EXPECT_NE(zero, first);
	// The replaced galaxy let its home sectors go: they held it, and it them, for good.
	EXPECT_EQ(first->GetSectorCache()->GetNumLive(), 0u);
	Json saved = Json::object();
	zero->ToJson(saved);
	EXPECT_EQ(saved["galaxy_generator"]["version"], 1);
}

TEST_F(CurrentGalaxy, UnknownGeneratorsGiveNothing)
{
	TestSupport::LogCapture log;
	EXPECT_FALSE(GalaxyGenerator::Create("legacy", 2));
	EXPECT_EQ(log.Count("Creating new galaxy generator 'legacy' version 2"), 1);
	EXPECT_EQ(log.Count("Galaxy generation failed: Unknown generator 'legacy' version 2"), 1);
	// An unknown name has no latest version to turn -1 into: the request fails before the creation
	// line is logged, and the error shows -1 unchanged.
	EXPECT_FALSE(GalaxyGenerator::Create("other", -1));
	EXPECT_EQ(log.Count("Creating new galaxy generator 'other'"), 0);
	EXPECT_EQ(log.Count("Galaxy generation failed: Unknown generator 'other' version -1"), 1);
	EXPECT_EQ(GalaxyGenerator::LastVersion("legacy"), 1);
	EXPECT_EQ(GalaxyGenerator::LastVersion("other"), -1);

	GalaxyGenerator::Init("other", -1);
	EXPECT_EQ(GalaxyGenerator::GetDefaultVersion(), -1);
	GalaxyGenerator::Uninit(); // nothing to flush
	// This brings back the legacy defaults, which the other tests rely on when they call Create
	// without arguments.
	GalaxyGenerator::Init();
	EXPECT_EQ(GalaxyGenerator::GetDefaultName(), "legacy");
	EXPECT_EQ(GalaxyGenerator::GetDefaultVersion(), 1);
}

TEST_F(CurrentGalaxy, LoadingSavedGames)
{
	// These cases go inwards: not an object, no generator entry, a name that is a number, a
	// version that is a string. Well-formed data with an unsupported version throws a different
	// exception, and that one is logged.
	EXPECT_THROW(Galaxy::LoadFromJson(Json::array()), SavedGameCorruptException);
	EXPECT_THROW(Galaxy::LoadFromJson(Json::object()), SavedGameCorruptException);
	EXPECT_THROW(Galaxy::LoadFromJson(Json({ { "galaxy_generator", { { "name", 5 }, { "version", 1 } } } })),
		SavedGameCorruptException);
	EXPECT_THROW(Galaxy::LoadFromJson(Json({ { "galaxy_generator", { { "name", "legacy" }, { "version", "1" } } } })),
		SavedGameCorruptException);
	TestSupport::LogCapture log;
	EXPECT_THROW(Galaxy::LoadFromJson(Json({ { "galaxy_generator", { { "name", "legacy" }, { "version", 7 } } } })),
		SavedGameWrongVersionException);
	EXPECT_EQ(log.Count("can't load savefile, unsupported galaxy generator legacy, version 7"), 1);

	// Fewer stage elements than stages: the rest get nothing.
	Json saved = { { "galaxy_generator",
		{ { "name", "legacy" }, { "version", 1 }, { "sector_stage", Json::array({ Json::object() }) },
			{ "star_system_stage", Json::array() } } } };
	RefCountedPtr<Galaxy> galaxy = Galaxy::LoadFromJson(saved);
	ASSERT_TRUE(galaxy);
	// The loaded galaxy has become the current one, so a plain Create with matching defaults hands
	// back the same object.
	EXPECT_EQ(galaxy, GalaxyGenerator::Create());

	// An empty stage array is accepted, but a missing one throws the JSON library's own exception
	// and not a saved game exception.
	saved["galaxy_generator"].erase("star_system_stage");
	EXPECT_THROW(Galaxy::LoadFromJson(saved), Json::exception);
}

TEST(GalaxyGenerator, StarSystemsUseTheirSectorRecord)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy();
	RefCountedPtr<GalaxyGenerator> gen = galaxy->GetGenerator();
	// The sector is made for this system only and listed nowhere.
	RefCountedPtr<StarSystem> sys = gen->GenerateStarSystem(galaxy.Get(), SystemPath(12, 5, 0, 1), nullptr);
	ASSERT_TRUE(sys);
	EXPECT_EQ(sys->GetPath(), SystemPath(12, 5, 0, 1));
	EXPECT_EQ(galaxy->GetSectorCache()->GetNumLive(), 0u);
	// An index past the sector's records gives no system.
	const size_t count = gen->GenerateSector(galaxy.Get(), SystemPath(12, 5, 0), nullptr)->m_systems.size();
	// Valid indices end at count - 1, so count is the first one without a record. The path on the
	// next line names a sector and no system at all.
	EXPECT_FALSE(gen->GenerateStarSystem(galaxy.Get(), SystemPath(12, 5, 0, uint32_t(count)), nullptr));
	EXPECT_FALSE(gen->GenerateStarSystem(galaxy.Get(), SystemPath(12, 5, 0), nullptr));
}
