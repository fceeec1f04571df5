#include "GameShellFixture.h"

#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "game/Game.h"
#include "game/GameViews.h"
#include "support/GalaxyTestEnv.h"
#include "views/View.h"
#include "world/Frame.h"

namespace {

	class GameStart : public GameShell {
	protected:
		void SetUp() override
		{
			GalaxyTest::EnsureEnv();
			GameShell::SetUp();
			GalaxyGenerator::Init("legacy", -1);
		}
		void TearDown() override
		{
			Frame::DeleteFrames();
			GameShell::TearDown();
		}

		// The message of the start failure at path; "" when the game started.
		static std::string StartFailure(const SystemPath &path)
		{
			try {
				Game game(path, 0.0, "kanara");
			} catch (const InvalidGameStartLocation &e) {
				return e.what();
			}
			return "";
		}
	};

} // namespace

TEST_F(GameStart, BadPathsNameWhatIsMissing)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyGenerator::Create();
	ASSERT_TRUE(galaxy);
	RefCountedPtr<Sector> sector = galaxy->GetSectorCache()->GetCached(SystemPath(-17, 23, 2));
	ASSERT_FALSE(sector->m_systems.empty());
	const uint32_t count = uint32_t(sector->m_systems.size());
	RefCountedPtr<StarSystem> system = galaxy->GetStarSystemCache()->GetCached(SystemPath(-17, 23, 2, 0));
	const uint32_t bodies = uint32_t(system->GetNumBodies());

	struct Case {
		SystemPath path;
		std::string message;
	};
	const Case cases[] = {
		{ SystemPath(-17, 23, 2), "SystemPath is not a body path" },
		{ SystemPath(-17, 23, 2, 0), "SystemPath is not a body path" },
		{ SystemPath(-17, 23, 2, count, 0), "System " + std::to_string(count) + " in sector <-17,23,2> does not exist" },
		{ SystemPath(-17, 23, 2, 0, bodies),
			"Body " + std::to_string(bodies) + " in system <-17,23,2 : 0 ('" + system->GetName() + "')> does not exist" },
		// A body the system has, but the world made no body for it: refused with the path named,
		// never a game built round a missing body.
		{ SystemPath(-17, 23, 2, 0, 0), "No body for path <-17,23,2 : 0 : 0> in its system" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(StartFailure(c.path), c.message);
		EXPECT_EQ(Kx::game, nullptr);
	}
	EXPECT_TRUE(TakeEvents().empty()); // nothing announced for a game that never started
}

TEST(GameViews, SevenViewsAndTheSixNamesScriptsUse)
{
	GameViews views;
	views.Init(nullptr);
	const std::pair<GameViews::Index, const char *> expected[] = {
		{ GameViews::Index::Sector, "SectorView" },
		{ GameViews::Index::System, "SystemView" },
		{ GameViews::Index::World, "WorldView" },
		{ GameViews::Index::Death, "DeathView" },
		{ GameViews::Index::Station, "StationView" },
		{ GameViews::Index::Info, "InfoView" },
	};
	for (const auto &[index, name] : expected) {
		ASSERT_NE(views.Get(index), nullptr) << name;
		EXPECT_EQ(views.Get(index)->GetName(), name);
		EXPECT_EQ(views.FindByName(name), views.Get(index));
	}
	ASSERT_NE(views.Get(GameViews::Index::ObjectViewer), nullptr);
	EXPECT_EQ(views.Get(GameViews::Index::ObjectViewer)->GetName(), "ObjectViewerView");
	for (const char *other : { "ObjectViewerView", "MapView", "", "worldview" })
		EXPECT_EQ(views.FindByName(other), nullptr) << other;
}
