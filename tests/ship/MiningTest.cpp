// Mining: a mining shot that ends below an asteroid's surface knocks a container loose, thrown
// outward; below a planet that is no asteroid it only dies; a shot that is no mining shot flies on;
// a mining beam that hits a ship in the step it ends below ground mines too.

#include "ShipTestSupport.h"

#include "galaxy/SystemBody.h"
#include "lua/LuaUtils.h"
#include "world/Beam.h"

#include <algorithm>
#include <cmath>

using namespace ShipTest;

namespace {

	class Rock : public Body, public TerrainSurface {
	public:
		Rock(double radius, SystemBody *sbody) :
			m_radius(radius), m_sbody(sbody) {}
		PhysicsObjectType GetType() const override { return PhysicsObjectType::PLANET; }
		bool IsType(PhysicsObjectType t) const override
		{
			return t == PhysicsObjectType::PLANET || t == PhysicsObjectType::TERRAINBODY;
		}
		SystemBody *GetSystemBody() const override { return m_sbody; }
		double GetTerrainHeight(const vector3d &) const override { return m_radius; }
		double GetMaxFeatureRadius() const override { return m_radius; }
		void Render(Graphics::Renderer *, const Camera *, const vector3d &, const matrix4x4d &) override {}

	private:
		double m_radius;
		SystemBody *m_sbody;
	};

	class MiningTests : public ShipFixture {
	protected:
		void SetUp() override
		{
			ShipFixture::SetUp();
			l = luaL_newstate();
			ShotHooks::miningContainer.Fill("MiningTest", [this](const SystemBody *sbody) {
				asked.push_back(sbody);
				// A cargo item as the scripts make them: it answers its name.
				luaL_dostring(l, "return { GetName = function(self) return 'ore' end }");
				LuaRef item(l, -1);
				lua_pop(l, 1);
				return item;
			});
		}
		void TearDown() override
		{
			ShotHooks::miningContainer.Clear();
			ShipFixture::TearDown();
			lua_close(l);
		}
		// A rock of radius 1000 m in its own frame.
		Rock *AddRock(SystemBody *sbody)
		{
			if (!space)
				MakeSpace();
			const FrameId f = Frame::CreateFrame(space->GetRootFrame(), "rock", Frame::FLAG_DEFAULT, 1e5);
			auto *rock = new Rock(1000.0, sbody);
			rock->SetFrame(f);
			Frame::GetFrame(f)->SetBodies(sbody, rock);
			space->AddBody(rock);
			return rock;
		}
		std::vector<CargoBody *> Containers() const
		{
			std::vector<CargoBody *> out;
			for (Body *b : space->GetBodies()) {
				if (b->IsType(PhysicsObjectType::CARGOBODY))
					out.push_back(static_cast<CargoBody *>(b));
			}
			return out;
		}
		ProjectileData MiningShot(bool mining = true)
		{
			ProjectileData d;
			d.lifespan = 5.0f;
			d.damage = 10.0f;
			d.length = 5.0f;
			d.width = 1.0f;
			d.mining = mining;
			return d;
		}

		lua_State *l = nullptr;
		std::vector<const SystemBody *> asked;
	};

} // namespace

TEST_F(MiningTests, AMiningShotBelowAnAsteroidKnocksAContainerLoose)
{
	SystemBody asteroid(SystemPath(0, 0, 0, 0, 1), nullptr);
	asteroid.type = SystemBodyType::TYPE_PLANET_ASTEROID;
	Rock *rock = AddRock(&asteroid);
	const vector3d below = vector3d(0.6, 0.8, 0.0) * 990.0;
	Projectile::SpawnProjectile(nullptr, MiningShot(), below, vector3d(0.0), vector3d(0.0, 0.0, 1.0));
	for (Body *b : space->GetBodies())
		if (b->IsType(PhysicsObjectType::PROJECTILE))
			b->SetFrame(rock->GetFrame());
	Step();
	ASSERT_EQ(asked.size(), 1u);
	EXPECT_EQ(asked[0], &asteroid);
	const std::vector<CargoBody *> found = Containers();
	ASSERT_EQ(found.size(), 1u);
	CargoBody *c = found[0];
	EXPECT_EQ(c->GetFrame(), rock->GetFrame());
	const vector3d out(0.6, 0.8, 0.0);
	const double speed = c->GetVelocity().Length();
	// Placed 5 m above the ground, then moved for the rest of the step.
	EXPECT_NEAR((c->GetPosition() - c->GetVelocity() / 60.0).Length(), 1005.0, 1e-3);
	EXPECT_GE(speed, 100.0);
	EXPECT_LT(speed, 200.0);
	EXPECT_LE(std::acos(std::clamp(c->GetVelocity().Normalized().Dot(out), -1.0, 1.0)), 0.5 + 1e-9);
	EXPECT_FLOAT_EQ(c->GetSelfDestructTimer(), 86400.0f - 1.0f / 60.0f);
	EXPECT_EQ(c->GetLabel(), "ore");
	for (Body *b : space->GetBodies())
		EXPECT_FALSE(b->IsType(PhysicsObjectType::PROJECTILE)); // the shot died
}

TEST_F(MiningTests, OnlyMiningShotsBelowAsteroidsMine)
{
	SystemBody planet(SystemPath(0, 0, 0, 0, 2), nullptr);
	planet.type = SystemBodyType::TYPE_PLANET_TERRESTRIAL;
	Rock *rock = AddRock(&planet);
	auto shots = [&] {
		int n = 0;
		for (Body *b : space->GetBodies())
			n += b->IsType(PhysicsObjectType::PROJECTILE);
		return n;
	};
	// Below a planet that is no asteroid: the mining shot dies, nothing is spawned.
	auto *p = new Projectile(nullptr, MiningShot(), vector3d(0.0, 900.0, 0.0), vector3d(0.0), vector3d(0.0, 0.0, 1.0));
	p->SetFrame(rock->GetFrame());
	space->AddBody(p);
	// A shot that is no mining shot flies on underground.
	auto *q = new Projectile(nullptr, MiningShot(false), vector3d(0.0, 900.0, 0.0), vector3d(0.0), vector3d(0.0, 0.0, 1.0));
	q->SetFrame(rock->GetFrame());
	space->AddBody(q);
	Step();
	EXPECT_TRUE(asked.empty());
	EXPECT_TRUE(Containers().empty());
	EXPECT_EQ(shots(), 1);
	// A mining beam under ground stops hitting but lives out its tenth of a second.
	ProjectileData beam = MiningShot();
	beam.beam = true;
	beam.length = 50.0f;
	auto *b = new Beam(nullptr, beam, vector3d(0.0, 900.0, 0.0), vector3d(0.0), vector3d(1.0, 0.0, 0.0));
	b->SetFrame(rock->GetFrame());
	space->AddBody(b);
	Step();
	EXPECT_FALSE(b->IsActive());
	EXPECT_TRUE(asked.empty());
}

// A mining beam fired from under an asteroid's surface into a ship there: the ship takes the hit
// and the beam, ending below the ground in the same step, knocks a container loose as well.
TEST_F(MiningTests, AMiningBeamThatHitsABodyStillMinesInThatStep)
{
	SystemBody asteroid(SystemPath(0, 0, 0, 0, 1), nullptr);
	asteroid.type = SystemBodyType::TYPE_PLANET_ASTEROID;
	Rock *rock = AddRock(&asteroid);
	const vector3d below = vector3d(0.6, 0.8, 0.0) * 990.0;
	auto *ship = new Ship("kestrel");
	ship->SetFrame(rock->GetFrame());
	// Beside the beam's line by a little: a ray through the test model's centre meets its
	// triangles only at their edges.
	ship->SetPosition(below + vector3d(0.3, 0.2, 25.0));
	space->AddBody(ship);
	Step(); // the frame's collision pass takes the ship in
	ASSERT_LT((ship->GetPosition() - below).Length(), 30.0);
	ProjectileData data = MiningShot();
	data.beam = true;
	data.length = 50.0f;
	data.damage = 1000.0f;
	auto *beam = new Beam(nullptr, data, below, vector3d(0.0), vector3d(0.0, 0.0, 1.0));
	beam->SetFrame(rock->GetFrame());
	space->AddBody(beam);
	Step();
	EXPECT_EQ(CountEvents("onShipHit"), 1);
	EXPECT_LT(ship->GetPercentHull(), 100.0f);
	EXPECT_FALSE(beam->IsActive());
	ASSERT_EQ(asked.size(), 1u);
	EXPECT_EQ(asked[0], &asteroid);
	EXPECT_EQ(Containers().size(), 1u);
}
