// Building a star system's world: bodies and frames per system body, the starport relocation,
// and a built system that steps.

#include "WorldTestSupport.h"

#include "core/Random.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "support/LogCapture.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "world/Planet.h"
#include "world/Star.h"

#include <cmath>

using namespace WorldTest;

namespace {

	class SystemBuildTest : public WorldFixture {
	protected:
		void SetUp() override
		{
			WorldFixture::SetUp();
			context.renderer = &renderer;
			BaseSphere::Init(&renderer);
			Star::RegisterLoader();
			Planet::RegisterLoader();
		}
		void TearDown() override
		{
			space.reset();
			Body::UnregisterLoader(PhysicsObjectType::STAR);
			Body::UnregisterLoader(PhysicsObjectType::PLANET);
			BaseSphere::Uninit();
			WorldFixture::TearDown();
		}
		Graphics::RendererDummy renderer;
	};

	// A planet whose terrain is a sphere of radius R plus a height function of the direction.
	class FakePlanet : public BareBody, public TerrainSurface {
	public:
		FakePlanet(SystemBody *sb, std::function<double(const vector3d &)> h) :
			BareBody(PhysicsObjectType::PLANET), m_height(std::move(h)) { sbody = sb; }
		double GetTerrainHeight(const vector3d &p) const override { return sbody->GetRadius() + m_height(p.Normalized()); }
		double GetMaxFeatureRadius() const override { return sbody->GetRadius() * 1.001; }

	private:
		std::function<double(const vector3d &)> m_height;
	};

	RefCountedPtr<SystemBody> MakeBody(SystemBody::BodyType type, uint32_t seed, bool custom)
	{
		RefCountedPtr<SystemBody> b(new SystemBody(SystemPath(3, 4, 5, 0, 1), nullptr));
		b->name = "Port";
		b->type = type;
		b->seed = seed;
		b->radius = fixed(1, 1);
		b->mass = fixed(1, 1);
		b->SetIsCustomBody(custom);
		return b;
	}

} // namespace

TEST_F(SystemBuildTest, AGeneratedSystemBecomesBodiesAndFramesAndSteps)
{
	RefCountedPtr<StarSystem> sys;
	for (uint32_t i = 0; i < 20 && !sys; ++i) {
		RefCountedPtr<StarSystem> s = GetGalaxy()->GetStarSystemCache()->GetCached(SystemPath(5, 5, 0, i));
		if (s && s->GetBodies().size() >= 3)
			sys = s;
	}
	ASSERT_TRUE(sys);
	space = std::make_unique<Space>(&context, GetGalaxy(), sys->GetPath());
	// Every star and planet has its body, labelled with its name, in the frame bound to it.
	int stars = 0, planets = 0;
	for (const RefCountedPtr<SystemBody> &sb : sys->GetBodies()) {
		const auto super = sb->GetSuperType();
		const bool wantsBody = super == SystemBody::SUPERTYPE_STAR || super == SystemBody::SUPERTYPE_ROCKY_PLANET ||
			super == SystemBody::SUPERTYPE_GAS_GIANT;
		Body *b = space->FindBodyForPath(sb->GetPath());
		if (!wantsBody)
			continue;
		ASSERT_TRUE(b) << sb->name;
		EXPECT_EQ(b->GetLabel(), sb->name);
		const Frame *f = Frame::GetFrame(b->GetFrame());
		EXPECT_EQ(f->GetSystemBody(), sb.Get());
		EXPECT_EQ(f->GetBody(), b);
		if (super == SystemBody::SUPERTYPE_STAR) {
			++stars;
			EXPECT_TRUE(b->IsType(PhysicsObjectType::STAR));
		} else {
			++planets;
			EXPECT_TRUE(b->IsType(PhysicsObjectType::PLANET));
			EXPECT_TRUE(f->IsRotating());
			const Frame *nonRot = Frame::GetFrame(f->GetParent());
			EXPECT_EQ(nonRot->GetRotFrame(), f->GetId());
			const double period = sb->rotationPeriod.ToDouble() * 86400.0;
			EXPECT_DOUBLE_EQ(f->GetAngSpeed(), period > 0 ? 2 * M_PI / period : 0.0);
			EXPECT_GE(nonRot->GetRadius(), 4.0 * sb->GetRadius());
		}
	}
	EXPECT_GE(stars, 1);
	EXPECT_GE(planets, 1);
	// The root frame carries the system's root body.
	EXPECT_EQ(Frame::GetFrame(space->GetRootFrame())->GetSystemBody(), sys->GetRootBody());

	TestSupport::LogCapture log;
	space->DebugDumpFrames();
	EXPECT_GT(log.lines.size(), size_t(2 * (stars + planets)));

	// Saved, loaded and saved again it is the same, and a second build of the system saves alike.
	Json first = Json::object();
	space->ToJson(first);
	const std::string firstText = first.dump();
	space.reset();
	Frame::DeleteFrames();
	space = std::make_unique<Space>(&context, GetGalaxy(), first, 0.0);
	Json again = Json::object();
	space->ToJson(again);
	EXPECT_EQ(again.dump(), firstText);
	space.reset();
	Frame::DeleteFrames();
	space = std::make_unique<Space>(&context, GetGalaxy(), sys->GetPath());
	Json rebuilt = Json::object();
	space->ToJson(rebuilt);
	EXPECT_EQ(rebuilt.dump(), firstText);
	EXPECT_GT(firstText.size(), 1000u);

	const size_t n = space->GetNumBodies();
	context.timeAccel = GameContext::TimeAccel::X1;
	for (int i = 0; i < 600; ++i) {
		context.time += 1.0 / 60.0;
		space->TimeStep(1.0f / 60.0f);
	}
	EXPECT_EQ(space->GetNumBodies(), n);
}

TEST_F(SystemBuildTest, ASystemBodyOfNoKindGetsNoBodyAndItsChildrenGoUnderItsParentsFrame)
{
	MakeSpace();
	RefCountedPtr<SystemBody> root = MakeBody(SystemBody::TYPE_GRAVPOINT, 1, false);
	RefCountedPtr<SystemBody> odd(new SystemBody(SystemPath(3, 4, 5, 0, 2), nullptr));
	odd->name = "Odd";
	odd->type = SystemBody::BodyType(SystemBody::TYPE_GRAVPOINT + 1000);
	RefCountedPtr<SystemBody> child(new SystemBody(SystemPath(3, 4, 5, 0, 3), nullptr));
	child->name = "Child";
	child->type = SystemBody::TYPE_GRAVPOINT;
	root->GetChildrenForEdit().push_back(odd.Get());
	odd->GetChildrenForEdit().push_back(child.Get());
	odd->SetParent(root.Get());
	child->SetParent(odd.Get());
	TestSupport::LogCapture log;
	std::vector<vector3d> dirs;
	space->GenerateBody(root.Get(), space->GetRootFrame(), dirs, 0.0);
	EXPECT_EQ(space->GetNumBodies(), 0u);
	const Frame *rootFrame = Frame::GetFrame(space->GetRootFrame());
	ASSERT_EQ(rootFrame->GetChildren().size(), 1u);
	EXPECT_EQ(Frame::GetFrame(rootFrame->GetChildren()[0])->GetSystemBody(), child.Get());
	bool logged = false;
	for (const std::string &l : log.lines)
		logged = logged || l.find("\"Odd\"") != std::string::npos;
	EXPECT_TRUE(logged);
	root->GetChildrenForEdit().clear();
	odd->GetChildrenForEdit().clear();
}

TEST_F(SystemBuildTest, SurfaceStarportRelocation)
{
	RefCountedPtr<SystemBody> planetSb = MakeBody(SystemBody::TYPE_PLANET_TERRESTRIAL, 5, false);
	planetSb->name = "Rock";
	const double r = planetSb->GetRadius();
	const double delta = 20.0 / r;

	struct Case {
		const char *what;
		std::function<double(const vector3d &)> height;
		bool custom;
		bool moved;
		const char *message;
	};
	// Rough: a ridge 10 m high right beside the initial site (+y); dry: 100 m up.
	auto rough = [delta](const vector3d &p) { return p.y > 0.9999999 && std::fabs(p.x) > 0.5 * delta ? 110.0 : 100.0; };
	const Case cases[] = {
		{ "flat and dry stays", [](const vector3d &) { return 100.0; }, true, false, nullptr },
		{ "rough on a smooth planet stays, custom says so", rough, true, false, "may have landing pads buried" },
		{ "rough elsewhere is moved", rough, false, true, nullptr },
		{ "all under water keeps its site", [](const vector3d &) { return -5.0; }, true, false, "is underwater" },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.what);
		FakePlanet planet(planetSb.Get(), k.height);
		RefCountedPtr<SystemBody> port = MakeBody(SystemBody::TYPE_STARPORT_SURFACE, 77, k.custom);
		port->SetParent(planetSb.Get());
		vector3d pos;
		matrix3x3d orient;
		TestSupport::LogCapture log;
		Space::RelocateSurfaceStarport(port.Get(), &planet, pos, orient, {});
		const vector3d initial = port->GetOrbit().GetPlane() * vector3d(0, 1, 0);
		if (k.moved) {
			EXPECT_GT((pos - initial).Length(), delta);
		} else {
			EXPECT_EQ(pos, initial);
		}
		EXPECT_NEAR(pos.Length(), 1.0, 1e-12);
		if (k.moved) {
			// The first candidate is flat, dry and alone: the site it gives comes from the seed's
			// first three draws, O = Rz(2 pi u3) Ry(-2 pi u2) Rx(2 pi u1) (rows (1,0,0),
			// (0,cos,sin), (0,-sin,cos) for Rx, and alike), written out here, and p = O (0,1,0).
			const uint32_t seed = port->seed;
			Random rng(&seed, 1);
			double u[3];
			for (double &d : u)
				d = double(rng.Int32()) / 4294967296.0;
			const double a = 2 * M_PI * u[0], b = -2 * M_PI * u[1], c = 2 * M_PI * u[2];
			const double rx[3][3] = { { 1, 0, 0 }, { 0, cos(a), sin(a) }, { 0, -sin(a), cos(a) } };
			const double ry[3][3] = { { cos(b), 0, sin(b) }, { 0, 1, 0 }, { -sin(b), 0, cos(b) } };
			const double rz[3][3] = { { cos(c), sin(c), 0 }, { -sin(c), cos(c), 0 }, { 0, 0, 1 } };
			double zy[3][3] = {}, o[3][3] = {};
			for (int i = 0; i < 3; ++i)
				for (int j = 0; j < 3; ++j)
					for (int k2 = 0; k2 < 3; ++k2)
						zy[i][j] += rz[i][k2] * ry[k2][j];
			for (int i = 0; i < 3; ++i)
				for (int j = 0; j < 3; ++j)
					for (int k2 = 0; k2 < 3; ++k2)
						o[i][j] += zy[i][k2] * rx[k2][j];
			EXPECT_NEAR(pos.x, o[0][1], 1e-12);
			EXPECT_NEAR(pos.y, o[1][1], 1e-12);
			EXPECT_NEAR(pos.z, o[2][1], 1e-12);
			for (int i = 0; i < 9; ++i)
				EXPECT_NEAR(orient[i], o[i / 3][i % 3], 1e-12) << i;
		}
		std::string all;
		for (const std::string &l : log.lines)
			all += l;
		if (k.message) {
			EXPECT_NE(all.find(k.message), std::string::npos) << all;
			EXPECT_NE(all.find("Surface starport name: Port, Body name: Rock, In sector: x = 3, y = 4, z = 5."), std::string::npos) << all;
		} else {
			EXPECT_EQ(all.find("Surface starport"), std::string::npos) << all;
		}
	}

	// A second starport right on the first on flat, dry ground: nearness keeps the search going,
	// but only rough ground or water gives up the site.
	FakePlanet flat(planetSb.Get(), [](const vector3d &) { return 100.0; });
	RefCountedPtr<SystemBody> port = MakeBody(SystemBody::TYPE_STARPORT_SURFACE, 78, false);
	const vector3d initial = port->GetOrbit().GetPlane() * vector3d(0, 1, 0);
	vector3d pos;
	matrix3x3d orient;
	Space::RelocateSurfaceStarport(port.Get(), &flat, pos, orient, { initial });
	EXPECT_EQ(pos, initial);
}

// The frames a planet and a member star get, with numbers worked out from the rules by hand: a
// planet's frame reaches its Hill radius a (1 - e) cbrt(m / 3M); its rotating frame starts at
// Rx(tilt) Ry(-phase); a star of a multiple system keeps its frame within 0.11 of its
// periapsis, but never below 1.1 of its radius.
TEST_F(SystemBuildTest, FrameRadiiAndThePlanetsStartingOrientation)
{
	MakeSpace();
	RefCountedPtr<SystemBody> sun(new SystemBody(SystemPath(3, 4, 5, 0, 0), nullptr));
	sun->name = "Sun";
	sun->type = SystemBody::TYPE_STAR_G;
	sun->mass = fixed(1, 1);
	sun->radius = fixed(1, 1);
	RefCountedPtr<SystemBody> rock(new SystemBody(SystemPath(3, 4, 5, 0, 1), nullptr));
	rock->name = "Rock";
	rock->type = SystemBody::TYPE_PLANET_TERRESTRIAL;
	rock->mass = fixed(1, 1);
	rock->radius = fixed(1, 1);
	rock->semiMajorAxis = fixed(1, 1);
	rock->eccentricity = fixed(1, 2);
	rock->axialTilt = fixed(3, 10);
	rock->rotationPhase = fixed(1, 5);
	rock->rotationPeriod = fixed(1, 1);
	rock->SetParent(sun.Get());
	sun->GetChildrenForEdit().push_back(rock.Get());
	std::vector<vector3d> dirs;
	space->GenerateBody(sun.Get(), space->GetRootFrame(), dirs, 0.0);
	sun->GetChildrenForEdit().clear();
	const Frame *rot = nullptr;
	for (Body *b : space->GetBodies())
		if (b->GetSystemBody() == rock.Get())
			rot = Frame::GetFrame(b->GetFrame());
	ASSERT_NE(rot, nullptr);
	ASSERT_TRUE(rot->IsRotating());
	// 1.49598e11 * 0.5 * cbrt(5.9742e24 / (3 * 1.98892e30)) = 748300762.4 m, above 4 radii.
	EXPECT_NEAR(Frame::GetFrame(rot->GetParent())->GetRadius(), 748300762.41, 1.0);
	const double m0[9] = { 0.980066577841242, 0.0, -0.198669330795061, 0.058710801693827, 0.955336489125606,
		0.289629477625516, 0.189796060978687, -0.295520206661340, 0.936293363584199 };
	for (int i = 0; i < 9; ++i)
		EXPECT_NEAR(rot->GetInitialOrient()[i], m0[i], 1e-9) << i;
	space.reset();
	Frame::DeleteFrames();

	struct Case {
		const char *what;
		fixed orbMin; // AU
		double frameRadius; // m
	};
	const Case cases[] = {
		{ "ten radii, beyond 0.11 of the periapsis: the limit", fixed(1, 5), 0.2 * 1.645578e10 },
		{ "a limit inside 1.1 radii: 1.1 radii", fixed(1, 100), 1.1 * 6.955e8 },
		{ "ten radii within the limit", fixed(1, 1), 10.0 * 6.955e8 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		MakeSpace();
		RefCountedPtr<SystemBody> centre(new SystemBody(SystemPath(3, 4, 5, 0, 0), nullptr));
		centre->name = "Centre";
		centre->type = SystemBody::TYPE_GRAVPOINT;
		RefCountedPtr<SystemBody> star(new SystemBody(SystemPath(3, 4, 5, 0, 1), nullptr));
		star->name = "Member";
		star->type = SystemBody::TYPE_STAR_G;
		star->mass = fixed(1, 1);
		star->radius = fixed(1, 1);
		star->SetOrbMinMax(c.orbMin, c.orbMin);
		star->SetParent(centre.Get());
		centre->GetChildrenForEdit().push_back(star.Get());
		std::vector<vector3d> none;
		space->GenerateBody(centre.Get(), space->GetRootFrame(), none, 0.0);
		centre->GetChildrenForEdit().clear();
		ASSERT_EQ(space->GetNumBodies(), 1u);
		const Frame *f = Frame::GetFrame(space->GetBodies()[0]->GetFrame());
		EXPECT_EQ(f->GetSystemBody(), star.Get());
		EXPECT_NEAR(f->GetRadius(), c.frameRadius, 1e-9 * c.frameRadius); // fixed point's rounding
		space.reset();
		Frame::DeleteFrames();
	}
}
