/*
 * Checks what a body computes from its stored parameters: size and gravity, orbit, atmosphere,
 * place in the tree, dump text and the colour for its temperature. Stored values are fixed-point
 * numbers in units relative to the earth, the sun or the astronomical unit, and the getters
 * convert them to SI units. Orbits and atmospheres are not updated when a field changes; they are
 * derived on request by SetOrbitFromParameters and SetAtmFromParameters, so the tests fill in the
 * fields first and then call these. The fixture supplies one system without a galaxy, in which the
 * tests build small trees.
 */
#include "galaxy/SystemBody.h"

#include "support/GalaxyTestEnv.h"
#include "core/Random.h"
#include "galaxy/Galaxy.h"
#include "galaxy/StarSystem.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using BT = SystemBodyType;

namespace {
	// A system of bodies without a galaxy, for the body's own computations.
	class Bodies : public ::testing::Test {
	protected:
		void SetUp() override { GalaxyTest::EnsureEnv(); }

		// Adds a body to the fixture's system, which owns it. With a parent, both directions of
		// the link are set, since SetParent and AddChild each do one half; without a parent the
		// body becomes the root.
		SystemBody *Make(BT::BodyType type, SystemBody *parent = nullptr)
		{
			SystemBody *b = system->NewBody();
			b->type = type;
			if (parent) {
				b->SetParent(parent);
				parent->AddChild(b);
			} else {
				system->SetRootBody(b);
			}
			return b;
		}

		Random rng;
		// Members are initialised in the order they are declared, so rng must stay above this line
		// that uses it.
		RefCountedPtr<StarSystem::GeneratorAPI> system { new StarSystem::GeneratorAPI(SystemPath(1, 2, 3, 4), nullptr, nullptr, rng) };
	};

	fixed F(int64_t n, int64_t d = 1) { return fixed(n, d); }
} // namespace

TEST_F(Bodies, PhysicsOfEarthAndSun)
{
	SystemBody *sun = Make(BT::TYPE_STAR_G);
	sun->radius = F(1);
	sun->mass = F(1);
	SystemBody *earth = Make(BT::TYPE_PLANET_TERRESTRIAL, sun);
	earth->radius = F(1);
	earth->mass = F(1);

	// The same stored value 1 means one earth radius for a planet and, further down, one solar
	// radius for a star: the body's type picks the unit.
	EXPECT_DOUBLE_EQ(earth->GetRadius(), 6378135.0);
	EXPECT_DOUBLE_EQ(earth->GetMass(), 5.9742e24);
	// Surface gravity is G*M/r², escape velocity sqrt(2*G*M/r) and density the mass over the
	// volume of a sphere.
	EXPECT_NEAR(earth->CalcSurfaceGravity(), 9.80159526, 1e-6);
	EXPECT_NEAR(earth->CalcEscapeVelocity(), 11181.7617388, 1e-4);
	EXPECT_NEAR(earth->CalcMeanDensity(), 5496.80114864, 1e-5);
	EXPECT_DOUBLE_EQ(sun->GetRadius(), 6.955e8);
	EXPECT_NEAR(sun->CalcSurfaceGravity(), 274.42739843, 1e-6);

	// A star's radius is the equatorial radius over the aspect ratio.
	sun->aspectRatio = F(2);
	// With an aspect ratio of 2 the stored equatorial radius is halved: 6.955e8 / 2 = 3.4775e8 m.
	EXPECT_DOUBLE_EQ(sun->GetRadius(), 6.955e8 / 2);

	// A body with no radius has no gravity rather than an infinite one.
	earth->radius = fixed();
	EXPECT_EQ(earth->CalcSurfaceGravity(), 0.0);
	EXPECT_EQ(earth->CalcEscapeVelocity(), 0.0);
	EXPECT_EQ(earth->CalcMeanDensity(), 0.0);
}

TEST_F(Bodies, OrbitsAroundPrimaryAndBarycentre)
{
	SystemBody *root = Make(BT::TYPE_STAR_G);
	root->mass = F(1);
	// The root has no parent to go round, so its orbit comes out degenerate.
	root->SetOrbitFromParameters();
	EXPECT_TRUE(root->GetOrbit().IsDegenerate());

	SystemBody *planet = Make(BT::TYPE_PLANET_TERRESTRIAL, root);
	planet->mass = F(1);
	planet->semiMajorAxis = F(1);
	planet->eccentricity = F(1, 2);
	// Must come after the fields above are set, because the orbit is computed from their values at
	// this moment.
	planet->SetOrbitFromParameters();
	EXPECT_DOUBLE_EQ(planet->GetOrbit().GetSemiMajorAxis(), 1.49598e11);
	// One AU round one solar mass takes about 365.2 days. The period is checked as a ratio, so the
	// tolerance is relative.
	EXPECT_NEAR(planet->GetOrbit().Period() / 31554236.836172, 1.0, 1e-12);
	// The nearest and farthest distances are a*(1-e) = 0.5 and a*(1+e) = 1.5 AU; the farthest is
	// also the root's maximum child distance, in metres.
	EXPECT_EQ(planet->GetOrbMin(), F(1, 2));
	EXPECT_EQ(planet->GetOrbMax(), F(3, 2));
	EXPECT_DOUBLE_EQ(root->GetMaxChildOrbitalDistance(), 1.5 * 1.49598e11);

	// Two stars of 2 and 1 solar masses round their barycentre: the pair is 2 AU apart.
	SystemBody *bary = Make(BT::TYPE_GRAVPOINT, root);
	bary->mass = F(2);
	SystemBody *a = Make(BT::TYPE_STAR_K, bary);
	a->mass = F(1);
	a->semiMajorAxis = F(1);
	a->SetOrbitFromParameters();
	// The pair weighs 2 solar masses and this star 1, at 1 AU from the barycentre, so the
	// separation is 2 AU and the period sqrt(2³/2) = 2 years.
	EXPECT_NEAR(a->GetOrbit().Period() / 63108473.672345, 1.0, 1e-12);
	// This star gets no mass or orbit: being co-orbital is read from its place in the tree alone.
	SystemBody *b = Make(BT::TYPE_STAR_M, bary);
	EXPECT_TRUE(a->IsCoOrbitalWith(b));
	EXPECT_TRUE(b->IsCoOrbitalWith(a));
	EXPECT_TRUE(b->IsCoOrbital());
	EXPECT_FALSE(planet->IsCoOrbital());
	EXPECT_EQ(bary->GetSuperType(), BT::SUPERTYPE_NONE);
	// A barycentre's mass and radius are in solar units.
	EXPECT_DOUBLE_EQ(bary->GetMass(), 2 * 1.98892e30);
}

TEST_F(Bodies, OrbitOrientation)
{
	SystemBody *root = Make(BT::TYPE_PLANET_TERRESTRIAL);
	root->mass = F(1);
	// Two bodies with the same elements but different types, as the type decides how the angles
	// are applied.
	SystemBody *port = Make(BT::TYPE_STARPORT_SURFACE, root);
	SystemBody *moon = Make(BT::TYPE_PLANET_ASTEROID, root);
	for (SystemBody *b : { port, moon }) {
		b->semiMajorAxis = F(1, 1000);
		b->orbitalOffset = fixed::FromDouble(0.5);
		b->inclination = fixed::FromDouble(0.25);
		b->argOfPeriapsis = fixed::FromDouble(1.0);
		b->SetOrbitFromParameters();
	}
	// The expected angles go through fixed as the stored ones do, so both sides carry the same
	// rounding; the tolerance of 1e-15 leaves no room for a difference.
	const double off = fixed::FromDouble(0.5).ToDouble(), inc = fixed::FromDouble(0.25).ToDouble(),
				 arg = fixed::FromDouble(1.0).ToDouble();
	// For the surface port the offset turns the other way and the argument of periapsis is left
	// out. Both planes are tilted by a quarter turn less the inclination.
	const matrix3x3d portPlane = matrix3x3d::RotateY(-off) * matrix3x3d::RotateX(M_PI / 2 - inc);
	const matrix3x3d moonPlane = matrix3x3d::RotateY(off) * matrix3x3d::RotateX(M_PI / 2 - inc) * matrix3x3d::RotateZ(-arg);
	for (int i = 0; i < 9; ++i) {
		EXPECT_NEAR(port->GetOrbit().GetPlane()[i], portPlane[i], 1e-15) << i;
		EXPECT_NEAR(moon->GetOrbit().GetPlane()[i], moonPlane[i], 1e-15) << i;
	}
	// The surface port ignores its argument of periapsis: its plane matches the other's only without it.
	EXPECT_GT(std::fabs(port->GetOrbit().GetPlane()[0] - moon->GetOrbit().GetPlane()[0]), 0.1);
}

TEST_F(Bodies, AtmosphereAndClassification)
{
	SystemBody *star = Make(BT::TYPE_STAR_G);
	SystemBody *p = Make(BT::TYPE_PLANET_TERRESTRIAL, star);
	p->radius = F(1);
	p->mass = F(1);
	p->averageTemp = 288;
	p->atmosDensity = F(1225, 1000);
	// Uses the density, temperature, mass and radius set above; after changing one of them it has
	// to be called again.
	p->SetAtmFromParameters();
	EXPECT_NEAR(p->GetAtmSurfacePressure(), 0.99930400, 1e-6);
	EXPECT_NEAR(p->GetAtmRadius(), 25344.2364, 1e-3);
	// The height is counted from the surface, so height 0 gives the surface pressure itself.
	EXPECT_NEAR(p->GetAtmPressure(0.0), p->GetAtmSurfacePressure(), 1e-12);
	EXPECT_LT(p->GetAtmPressure(10000.0), p->GetAtmSurfacePressure());
	EXPECT_TRUE(p->IsPlanet());

	// Below 0.002 atmospheres there is no atmosphere shell.
	p->atmosDensity = fixed::FromDouble(0.0019 / 0.99930400 * 1.225);
	// Pressure is proportional to density at a fixed temperature. A density of 1.225 gave 0.999304
	// atmospheres, so the scaled value, about 0.00233, gives 0.0019, just under the limit.
	p->SetAtmFromParameters();
	EXPECT_LT(p->GetAtmSurfacePressure(), 0.002);
	EXPECT_EQ(p->GetAtmRadius(), 0.0);

	// Exactly 1/100 is not yet an atmosphere; one raw unit more is.
	p->atmosDensity = F(1, 100);
	p->atmosOxidizing = F(2, 5);
	EXPECT_FALSE(p->HasAtmosphere());
	EXPECT_FALSE(p->IsScoopable());
	p->atmosDensity.v += 1;
	EXPECT_TRUE(p->HasAtmosphere());
	EXPECT_TRUE(p->IsScoopable());
	// The upper limit for oxidizing gas is inclusive: exactly 0.55 can still be scooped, one raw
	// unit more cannot.
	p->atmosOxidizing = F(55, 100);
	EXPECT_TRUE(p->IsScoopable());
	p->atmosOxidizing.v += 1;
	EXPECT_FALSE(p->IsScoopable());
	// A gas giant qualifies by its type, with no atmosphere values set.
	EXPECT_TRUE(Make(BT::TYPE_PLANET_GAS_GIANT, star)->IsScoopable());

	// The capture has to exist before the call that logs. The number 42 is no known body type, so
	// the answer is NONE together with one warning.
	TestSupport::LogCapture log;
	EXPECT_EQ(BT::SuperTypeOf(BT::BodyType(42)), BT::SUPERTYPE_NONE);
	EXPECT_EQ(log.Count("Warning: Invalid SuperBody Type found."), 1);
}

TEST_F(Bodies, NearestJumpableIsTheClosestStar)
{
	SystemBody *bary = Make(BT::TYPE_GRAVPOINT);
	bary->mass = F(2);
	SystemBody *near = Make(BT::TYPE_STAR_G, bary);
	SystemBody *far = Make(BT::TYPE_STAR_K, bary);
	near->mass = far->mass = F(1);
	near->semiMajorAxis = F(1, 10);
	far->semiMajorAxis = F(10);
	// Puts the far star half a turn round its orbit from the near one.
	far->orbitalPhase = fixed::FromDouble(M_PI);
	SystemBody *planet = Make(BT::TYPE_PLANET_TERRESTRIAL, far);
	planet->mass = F(1);
	planet->semiMajorAxis = F(1);
	SystemBody *port = Make(BT::TYPE_STARPORT_ORBITAL, bary);
	// At 0.2 AU the port is at most 0.3 AU from the near star and at least 9.8 AU from the far
	// one, whatever the angles.
	port->semiMajorAxis = F(1, 5);
	for (SystemBody *b : { bary, near, far, planet, port })
		b->SetOrbitFromParameters();

	EXPECT_EQ(planet->GetNearestJumpable(0.0), far); // a star among the ancestors wins
	EXPECT_EQ(port->GetNearestJumpable(0.0), near);
	// A star is its own nearest jump target.
	EXPECT_EQ(near->GetNearestJumpable(0.0), near);

	// A separate system is needed here, since the fixture's one already contains stars. With no
	// star the result is null.
	RefCountedPtr<StarSystem::GeneratorAPI> empty(new StarSystem::GeneratorAPI(SystemPath(0, 0, 0, 0), nullptr, nullptr, rng));
	SystemBody *lone = empty->NewBody();
	lone->type = BT::TYPE_PLANET_TERRESTRIAL;
	empty->SetRootBody(lone);
	EXPECT_EQ(lone->GetNearestJumpable(0.0), nullptr);
}

TEST_F(Bodies, AtmosphereRenderParams)
{
	SystemBody *p = Make(BT::TYPE_PLANET_TERRESTRIAL);
	p->radius = F(1);
	p->mass = F(1);
	p->averageTemp = 288;
	p->atmosDensity = F(1);
	p->atmosColor = Color(10, 20, 30, 40);
	const AtmosphereRenderParams a = p->CalcAtmosphereParams();
	// H = R T / (g M) with g = 9.8016 and M = 0.02897 (single precision): about 8433 m.
	const double h = 288 * 8.3144621 / (9.801595261222761 * double(0.02897f));
	EXPECT_NEAR(a.scaleHeight, h, 0.01);
	// The shell's radius is in planet radii and reaches ten scale heights up: 1 + 84330/6378135,
	// about 1.0132.
	EXPECT_NEAR(a.atmosRadius, 1.0 + 10.0 * h / 6378135.0, 1e-6);
	// The inverse scale height is per planet radius as well: 6378135 / 8433, about 756.
	EXPECT_NEAR(a.atmosInvScaleHeight, 6378135.0 / h, 0.01);
	EXPECT_FLOAT_EQ(a.planetRadius, 6378135.0f);
	EXPECT_FLOAT_EQ(a.atmosDensity, 1e-5f);
	EXPECT_EQ(a.atmosCol, Color(10, 20, 30, 40));
	EXPECT_NEAR(a.shortScaleHeight, h / 6.66, 0.01);
	EXPECT_GT(a.opticalDepthA[0], a.opticalDepthB[0]); // the short scale height holds less gas
	EXPECT_GT(a.opticalDepthA[0], 0.0f);
}

TEST_F(Bodies, DumpWritesTheTree)
{
	SystemBody *star = Make(BT::TYPE_STAR_G);
	star->name = "Sun";
	SystemBody *rock = Make(BT::TYPE_PLANET_TERRESTRIAL, star);
	rock->name = "Rock";
	rock->heightMapFilename = "maps/rock.hmap";
	rock->heightMapFractal = 3;
	rock->SetIsCustomBody(true);
	char *text = nullptr;
	size_t size = 0;
	// The stream allocates its own buffer. The pointer and size are only dependable after fclose
	// (or a flush), and the buffer must be freed here.
	FILE *f = open_memstream(&text, &size);
	// A deep indent is cut to 31 characters for the children, losing the added tab.
	star->Dump(f, "0123456789012345678901234567890123");
	fclose(f);
	const std::string out(text, size);
	free(text);
	EXPECT_NE(out.find("SystemBody(1,2,3,4,0) : STAR/STAR_G {\n"), std::string::npos);
	// The child line starts with exactly the first 31 characters of the 34 passed in.
	EXPECT_NE(out.find("\n0123456789012345678901234567890SystemBody(1,2,3,4,1) : ROCKY_PLANET/PLANET_TERRESTRIAL CUSTOM {\n"), std::string::npos);
	EXPECT_NE(out.find("\theightmap \"maps/rock.hmap\", fractal 3\n"), std::string::npos);
	EXPECT_NE(out.find("\t\"Rock\"\n"), std::string::npos);
}

TEST(SystemBodyData, TemperatureColour)
{
	SystemBodyData d;
	EXPECT_EQ(d.tempColor, Color(255, 0, 255, 255)); // not yet computed
	d.UpdateColorFromTemperature();
	EXPECT_EQ(d.tempColor, Color(0, 0, 0, 255)); // averageTemp 0
	// A negative temperature gives the same black as zero.
	d.averageTemp = -50;
	d.UpdateColorFromTemperature();
	EXPECT_EQ(d.tempColor, Color(0, 0, 0, 255));

	// Red embers, a yellowish sun and a blue-white hot star; the brightest channel is scaled to
	// 255 and truncated, so it may read 254.
	d.averageTemp = 1500;
	d.UpdateColorFromTemperature();
	EXPECT_GE(d.tempColor.r, 254);
	EXPECT_LT(d.tempColor.g, 140);
	EXPECT_LT(d.tempColor.b, d.tempColor.g);
	d.averageTemp = 5800;
	d.UpdateColorFromTemperature();
	EXPECT_GE(d.tempColor.r, 254);
	EXPECT_GT(d.tempColor.g, 200);
	EXPECT_GT(d.tempColor.b, 180);
	EXPECT_LT(d.tempColor.b, d.tempColor.g);
	d.averageTemp = 20000;
	d.UpdateColorFromTemperature();
	EXPECT_GE(d.tempColor.b, 254);
	EXPECT_LT(d.tempColor.r, d.tempColor.g);
	EXPECT_EQ(d.tempColor.a, 255);
}
