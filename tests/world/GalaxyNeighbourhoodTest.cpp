#include "WorldTestSupport.h"

#include "core/Random.h"

#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"

#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "support/LogCapture.h"

#include <cmath>

using namespace WorldTest;

namespace {

	// Harbour, a custom single-star system of the project's data, and a system of the sector next
	// to it.
	struct Trip {
		SystemPath harbour;
		SystemPath neighbour;
		vector3d direction; // of travel, unit
	};

	Trip FindTrip()
	{
		Trip t;
		RefCountedPtr<Sector> home = GetGalaxy()->GetSectorCache()->GetCached(SystemPath(-17, 23, 2));
		for (const Sector::System &s : home->m_systems) {
			if (s.name == "Harbour")
				t.harbour = s.GetPath();
		}
		for (int dz = 1; dz < 10 && !t.neighbour.IsSystemPath(); ++dz) {
			RefCountedPtr<Sector> next = GetGalaxy()->GetSectorCache()->GetCached(SystemPath(-17, 23, 2 + dz));
			if (!next->m_systems.empty())
				t.neighbour = next->m_systems[0].GetPath();
		}
		auto galactic = [](const SystemPath &p) {
			RefCountedPtr<Sector> sector = GetGalaxy()->GetSectorCache()->GetCached(p.SectorOnly());
			const Sector::System &s = sector->m_systems[p.systemIndex];
			return vector3d(vector3f(float(s.sx) * 8.f + s.pos.x, float(s.sy) * 8.f + s.pos.y,
				float(s.sz) * 8.f + s.pos.z));
		};
		t.direction = (galactic(t.neighbour) - galactic(t.harbour)).Normalized();
		return t;
	}

	// A star system's world builds its planets, whose spheres need the sphere services.
	class GalaxyNeighbourhoodTest : public WorldFixture {
	protected:
		void SetUp() override
		{
			WorldFixture::SetUp();
			context.renderer = &renderer;
			BaseSphere::Init(&renderer);
		}
		void TearDown() override
		{
			space.reset();
			BaseSphere::Uninit();
			WorldFixture::TearDown();
		}
		Graphics::RendererDummy renderer;
	};

} // namespace

TEST_F(GalaxyNeighbourhoodTest, ExitPointAroundTheStarOfTheDestination)
{
	const Trip trip = FindTrip();
	ASSERT_TRUE(trip.harbour.IsSystemPath());
	ASSERT_TRUE(trip.neighbour.IsSystemPath());
	space = std::make_unique<Space>(&context, GetGalaxy(), trip.harbour);
	Space &s = *space;
	RefCountedPtr<StarSystem> system = s.GetStarSystem();
	ASSERT_TRUE(system);
	SystemBody *star = system->GetRootBody();
	ASSERT_EQ(star->GetSuperType(), SystemBodyType::SUPERTYPE_STAR);
	star->mass = fixed(1, 1); // one solar mass
	SystemBody *planet = star->GetChildren()[0];

	// The world built the star's body in the root frame; moved off the origin, the arrival
	// shows that it is placed around that body.
	Body *starBody = s.FindBodyForPath(star->GetPath());
	ASSERT_TRUE(starBody);
	ASSERT_TRUE(s.FindBodyForPath(planet->GetPath()));
	const vector3d starPos(1e6, -2e6, 3e6);
	starBody->SetPosition(starPos);
	// Arriving from the neighbour: travel is from it towards Harbour.
	const vector3d v = -trip.direction;
	const double expected = 1.98892e30 * 6.67428e-11 / 1e10;
	EXPECT_NEAR(expected, 1.3274609e10, 1e3);
	const SystemPath towardsPlanet(trip.harbour.sectorX, trip.harbour.sectorY, trip.harbour.sectorZ,
		trip.harbour.systemIndex, planet->GetPath().bodyIndex);
	for (const SystemPath &dest : { trip.harbour, towardsPlanet }) {
		for (int i = 0; i < 20; ++i) {
			vector3d pos, vel;
			s.GetHyperspaceExitPoint(trip.neighbour, dest, pos, vel);
			const vector3d rel = pos - starPos; // around the star, also when the planet is named
			EXPECT_GE(rel.Length(), 0.95 * expected * (1 - 1e-9));
			EXPECT_LE(rel.Length(), 1.2 * expected * (1 + 1e-9));
			EXPECT_NEAR(rel.Dot(v) / rel.Length(), 0.0, 1e-6) << "in the plane through the star";
			EXPECT_NEAR(vel.Length(), 1e5, 1e-3);
			EXPECT_NEAR(vel.Normalized().Dot(v), 1.0, 1e-9);
		}
	}
	// The distance out is that of the 100 km/s circular orbit times 0.95 + 0.25 u, u the draw
	// after the two of the point on the unit circle.
	struct Case {
		uint32_t seed;
	};
	for (const Case &c : { Case { 1 }, Case { 77 }, Case { 4242 } }) {
		SCOPED_TRACE(c.seed);
		Random::Process().Seed(c.seed);
		Random same(c.seed);
		same.Double();
		same.Double();
		const double u = same.Double();
		vector3d pos, vel;
		s.GetHyperspaceExitPoint(trip.neighbour, trip.harbour, pos, vel);
		EXPECT_NEAR((pos - starPos).Length(), expected * (0.95 + 0.25 * u), 1e-9 * expected);
	}
	Random::Process().Seed(0xABCD1234u); // as the process starts
}

TEST_F(GalaxyNeighbourhoodTest, ExitPointForASystemOutsideItsSectorIsALoggedFallback)
{
	const Trip trip = FindTrip();
	space = std::make_unique<Space>(&context, GetGalaxy(), trip.harbour);
	SystemPath bad = trip.neighbour;
	bad.systemIndex = 100000;
	TestSupport::LogCapture log;
	vector3d pos(1, 1, 1), vel(1, 1, 1);
	space->GetHyperspaceExitPoint(bad, trip.harbour, pos, vel);
	EXPECT_EQ(log.Count("Hyperspace exit point: no system"), 1);
	EXPECT_EQ(pos, vector3d());
	EXPECT_EQ(vel, vector3d());
	// A system without any body to arrive at (the built ones are taken away): 1e9 m out along the
	// way.
	for (Body *b : std::vector<Body *>(space->GetBodies()))
		space->KillBody(b);
	space->UpdateBodies();
	ASSERT_EQ(space->GetNumBodies(), 0u);
	space->GetHyperspaceExitPoint(trip.neighbour, trip.harbour, pos, vel);
	EXPECT_EQ(log.Count("the system has no body to arrive at"), 1);
	EXPECT_NEAR(pos.Length(), 1e9, 1e-3);
}

TEST_F(GalaxyNeighbourhoodTest, StarSystemsBeyondFifteenSectorsAreDropped)
{
	const Trip trip = FindTrip();
	Space &s = MakeSpace();
	const SectorCache::Slave *before = s.GetSectorCache();
	s.GenSectorCache(GetGalaxy(), nullptr); // in hyperspace without a centre: nothing changes
	EXPECT_EQ(s.GetSectorCache(), before);

	struct Case {
		int offset;
		bool kept;
	};
	for (const Case &c : { Case { 15, true }, Case { 16, false }, Case { -15, true }, Case { -16, false } }) {
		s.GetStarSystemCache()->GetCached(trip.harbour);
		ASSERT_TRUE(s.GetStarSystemCache()->GetIfCached(trip.harbour));
		const SystemPath centre(trip.harbour.sectorX, trip.harbour.sectorY + c.offset, trip.harbour.sectorZ);
		s.UpdateStarSystemCache(centre);
		EXPECT_EQ(bool(s.GetStarSystemCache()->GetIfCached(trip.harbour)), c.kept) << c.offset;
	}
}
