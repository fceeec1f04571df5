// A generated system with containers colliding beside a planet, stepped for ten seconds: its saved
// "space" is the same text on every run and with one worker thread or many filling the galaxy's
// caches, and a save loaded and saved again is byte-identical.

#include "WorldTestSupport.h"

#include "core/Random.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "world/CargoBody.h"
#include "world/Planet.h"
#include "world/Star.h"

#include <thread>

using namespace WorldTest;

namespace {

	constexpr int kContainers = 60;
	constexpr int kSteps = 600;

	class WorldDeterminismTest : public WorldFixture {
	protected:
		void SetUp() override
		{
			WorldFixture::SetUp();
			static_cast<GameContext &>(models).renderer = &models.renderer;
			BaseSphere::Init(&models.renderer);
			Star::RegisterLoader();
			Planet::RegisterLoader();
			CargoBody::RegisterLoader();
			Body::SetEventQueue([this](const char *name, Body *, Body *) { events += std::string(name) + ";"; });
		}
		void TearDown() override
		{
			Body::SetEventQueue(nullptr);
			space.reset();
			Body::UnregisterLoader(PhysicsObjectType::STAR);
			Body::UnregisterLoader(PhysicsObjectType::PLANET);
			BaseSphere::Uninit();
			GameContext::Set(&context);
			WorldFixture::TearDown();
		}

		// The first system near the galaxy's centre with a planet.
		static SystemPath FindSystem(Galaxy &galaxy)
		{
			for (uint32_t i = 0; i < 20; ++i) {
				RefCountedPtr<StarSystem> s = galaxy.GetStarSystemCache()->GetCached(SystemPath(5, 5, 0, i));
				if (!s)
					continue;
				for (const RefCountedPtr<SystemBody> &sb : s->GetBodies())
					if (sb->GetSuperType() == SystemBody::SUPERTYPE_ROCKY_PLANET)
						return s->GetPath();
			}
			return SystemPath();
		}

		// Builds the system on a fresh galaxy whose caches fill on the given number of worker
		// threads, lets containers collide in the first rocky planet's frame, and returns the save.
		std::string SteppedSave(int workers, int steps = kSteps)
		{
			JobQueue *previous = GalaxyJobs::GetAsyncJobQueue();
			std::string text;
			{
				RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
				GalaxyTest::Workers threads(workers);
				models.galaxy = galaxy.Get();
				models.time = 0.0;
				GameContext::Set(&models);
				const SystemPath path = FindSystem(*galaxy);
				EXPECT_FALSE(path.IsSectorPath()) << "no system with a rocky planet";
				space = std::make_unique<Space>(&models, galaxy, path);
				models.space = space.get();

				RefCountedPtr<StarSystem> sys = galaxy->GetStarSystemCache()->GetCached(path);
				Body *planet = nullptr;
				for (const RefCountedPtr<SystemBody> &sb : sys->GetBodies())
					if (!planet && sb->GetSuperType() == SystemBody::SUPERTYPE_ROCKY_PLANET)
						planet = space->FindBodyForPath(sb->GetPath());
				EXPECT_TRUE(planet);
				if (!planet)
					return {};
				// The planet's non-rotating frame, the containers three radii out in a cube where
				// neighbours touch.
				const FrameId frame = Frame::GetFrame(planet->GetFrame())->GetParent();
				const vector3d centre(3.0 * planet->GetSystemBody()->GetRadius(), 0.0, 0.0);
				Random rng(99u);
				const double side = 3.0 * std::cbrt(double(kContainers));
				for (int i = 0; i < kContainers; ++i) {
					auto *c = new CargoBody(LuaRef());
					c->SetFrame(frame);
					c->SetPosition(centre + vector3d(rng.Double(), rng.Double(), rng.Double()) * side);
					c->SetVelocity(vector3d(rng.Double(-1, 1), rng.Double(-1, 1), rng.Double(-1, 1)));
					space->AddBody(c);
				}
				models.timeAccel = GameContext::TimeAccel::X1;
				for (int i = 0; i < steps; ++i) {
					models.time += 1.0 / 60.0;
					space->TimeStep(1.0f / 60.0f);
				}
				Json saved = Json::object();
				space->ToJson(saved);
				text = saved.dump();
				space.reset();
				models.space = nullptr;
				Frame::DeleteFrames();
			}
			GalaxyJobs::SetAsyncJobQueue(previous);
			return text;
		}

		ModelContext models;
		std::string events;
	};

	// Where the first container is in a save, to show the containers moved.
	std::string FirstCargoPosition(const std::string &text)
	{
		const Json saved = Json::parse(text);
		for (const Json &b : saved["space"]["bodies"])
			if (b.value("body_type", -1) == int(PhysicsObjectType::CARGOBODY))
				return b["body"]["pos"].dump();
		return {};
	}

} // namespace

TEST_F(WorldDeterminismTest, SteppedSavesMatchAcrossRunsAndWorkerCounts)
{
	const std::string first = SteppedSave(1);
	ASSERT_GT(first.size(), 10000u);
	const std::string firstEvents = events;
	events.clear();
	// Containers are in the save, and stepping moved them from where they started.
	const std::string pos = FirstCargoPosition(first);
	ASSERT_FALSE(pos.empty());
	EXPECT_NE(FirstCargoPosition(SteppedSave(1, 0)), pos);
	events.clear();

	EXPECT_EQ(SteppedSave(1), first) << "a second run differs";
	EXPECT_EQ(events, firstEvents);
	events.clear();
	const int many = std::max(4, int(std::thread::hardware_concurrency()));
	EXPECT_EQ(SteppedSave(many), first) << "a run with " << many << " workers differs";
	EXPECT_EQ(events, firstEvents);
}

TEST_F(WorldDeterminismTest, ASteppedSaveLoadsAndSavesAgainByteIdentical)
{
	const std::string first = SteppedSave(2);
	ASSERT_FALSE(first.empty());
	RefCountedPtr<Galaxy> galaxy = GetGalaxy();
	models.galaxy = galaxy.Get();
	GameContext::Set(&models);
	space = std::make_unique<Space>(&models, galaxy, Json::parse(first), models.time);
	models.space = space.get();
	size_t cargo = 0;
	for (const Body *b : space->GetBodies())
		cargo += b->IsType(PhysicsObjectType::CARGOBODY) ? 1 : 0;
	EXPECT_EQ(cargo, size_t(kContainers));
	Json again = Json::object();
	space->ToJson(again);
	EXPECT_EQ(again.dump(), first);
	space.reset();
	models.space = nullptr;
}
