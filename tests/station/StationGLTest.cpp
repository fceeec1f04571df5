// A ground station's city drawn by the OpenGL renderer, seen from straight above: at "DetailCities"
// LOW exactly every eighth building shows where it projects and the others' places stay dark;
// at VERY_HIGH every building shows; nothing shows beyond the city; from 150 km nothing at all.

#include "support/GLFixture.h"

#include "core/DetailSettings.h"
#include "galaxy/SystemBody.h"
#include "graphics/Light.h"
#include "graphics/dummy/RendererDummy.h"
#include "scenegraph/Model.h"
#include "scenegraph/NavLights.h"
#include "scenegraph/loader/Loader.h"
#include "station/CityOnPlanet.h"
#include "station/SpaceStation.h"
#include "support/GalaxyTestEnv.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "world/Camera.h"
#include "world/GameContext.h"
#include "world/Planet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

	struct Pixel {
		int x, y;
		// The pixel must keep at least margin pixels from all four window edges. A margin of 0 is
		// a plain bounds test, done before a pixel is read from a screendump.
		bool Inside(int margin) const
		{
			return x >= margin && y >= margin && x < GLTest::WIDTH - margin && y < GLTest::HEIGHT - margin;
		}
	};

	// Where a point in the camera's axes lands in the window, through the renderer's projection.
	Pixel Project(Graphics::Renderer *r, const vector3d &p)
	{
		// Uses the projection currently set on the renderer, so a frame must have been drawn with
		// the wanted one first. The matrix is column-major: m[0], m[4], m[8] and m[12] form the x
		// row. p must lie in front of the camera, where cw is positive.
		const vector3f v(p);
		const matrix4x4f m = r->GetProjection();
		const float cx = m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12];
		const float cy = m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13];
		const float cw = m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15];
		// Clip space -1..1 maps to 0..WIDTH and 0..HEIGHT, so a point on the view axis lands at
		// WIDTH / 2, and y counts up from the bottom. floor sends -0.3 to -1, where a bare cast
		// would give 0 and let Inside(0) accept a point outside the window.
		return { int(std::floor((cx / cw + 1.0f) * 0.5f * GLTest::WIDTH)),
			int(std::floor((cy / cw + 1.0f) * 0.5f * GLTest::HEIGHT)) };
	}

	// A camera fixed at a given place in a parent frame, with lighting that doesn't depend on the
	// scene. It owns a camera frame of its own. Draw and ViewOf read interpolated transforms, so
	// UpdateInterpTransform must run on both frames after construction and before either call.
	class TestCamera : public Camera {
	public:
		TestCamera(Graphics::Renderer *r, FrameId parent, const vector3d &pos, const matrix3x3d &orient) :
			m_renderer(r)
		{
			m_frame = Frame::CreateCameraFrame(parent);
			Frame::GetFrame(m_frame)->SetPosition(pos);
			Frame::GetFrame(m_frame)->SetOrient(orient);
			Frame::GetFrame(m_frame)->ClearMovement();
		}
		~TestCamera() override { Frame::DeleteCameraFrame(m_frame); }
		FrameId GetCameraFrame() const override { return m_frame; }
		void CalcLighting(const Body *, bool, bool) const override { PrepareLighting(); }
		void CalcShadows(const Body *, int, std::vector<Shadow> &) const override {}
		void PrepareLighting() const override
		{
			// Full white ambient light keeps faces turned away from the directional light bright
			// too, so the brightness test doesn't hinge on a building's orientation.
			m_renderer->SetAmbientColor(Color(255, 255, 255, 255));
			const Graphics::Light light(Graphics::Light::LIGHT_DIRECTIONAL, vector3f(0.f, 0.f, 1.f),
				Color(255, 255, 255, 255), Color(0, 0, 0, 255));
			m_renderer->SetLights(1, &light);
		}
		void Draw(Body *body) const
		{
			const Frame *f = Frame::GetFrame(body->GetFrame());
			const matrix4x4d view = f->GetInterpTransformRelTo(m_frame);
			// Lights are set on the renderer before the body renders with them.
			CalcLighting(body, false, false);
			body->Render(m_renderer, this, body->GetInterpPositionRelTo(m_frame), view);
		}
		// The same transform that Draw hands to the body, so positions computed by a test line up
		// with what was drawn.
		matrix4x4d ViewOf(FrameId f) const { return Frame::GetFrame(f)->GetInterpTransformRelTo(m_frame); }

	private:
		Graphics::Renderer *m_renderer;
		FrameId m_frame;
	};

	// Models loaded for the GL renderer, one of each.
	class GLModels : public GameContext {
	public:
		// Loads a model on first request and serves it from the map afterwards. A load that throws
		// leaves m null and falls back to the base class; that failure isn't remembered, so the
		// next request tries the load again.
		SceneGraph::Model *FindModel(const std::string &name, bool allowPlaceholder) override
		{
			auto it = models.find(name);
			if (it != models.end())
				return it->second.get();
			SceneGraph::Loader loader(GLTest::GetRenderer(), false, false);
			SceneGraph::Model *m = nullptr;
			try {
				m = loader.LoadModel(name);
			} catch (...) {
			}
			if (!m)
				return GameContext::FindModel(name, allowPlaceholder);
			models[name].reset(m);
			return m;
		}
		// Owns the models; FindModel hands out raw pointers that are valid only as long as this
		// context lives.
		std::map<std::string, std::unique_ptr<SceneGraph::Model>> models;
	};

	// Only the station is ever drawn, not the planet, so ground without a building keeps the black
	// of the clear colour. That is what lets the tests look for exact black between buildings.
	class StationGL : public ::testing::Test {
	protected:
		void SetUp() override
		{
			r = GLTest::GetRenderer();
			GalaxyTest::EnsureEnv();
			GameContext::Set(&context);
			// The planet's sphere gets the dummy renderer, while models and nav lights use the GL
			// one.
			BaseSphere::Init(&dummy);
			NavLights::Init(r);
			savedCities = DetailSettings::Process().cities;
		}
		void TearDown() override
		{
			// The station goes before the planet, and both go before the registries and frames
			// they were set up with are torn down.
			station.reset();
			planet.reset();
			SpaceStation::Uninit();
			CityOnPlanet::Uninit();
			NavLights::Uninit();
			BaseSphere::Uninit();
			Frame::DeleteFrames();
			DetailSettings::Process().cities = savedCities;
			GameContext::Set(nullptr);
		}
		// Leaves its projection set on the renderer, and Project relies on that afterwards. From
		// 450 m, 60 degrees covers about 260 m either side of the centre (450 * tan 30), just
		// enough for a city of radius 250 m.
		Graphics::ScreendumpState Draw(const TestCamera &camera)
		{
			r->SetRenderTarget(nullptr);
			r->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
			r->ClearScreen(Color(0, 0, 0, 255), true);
			r->BeginFrame();
			r->SetPerspectiveProjection(60.0f, float(GLTest::WIDTH) / GLTest::HEIGHT, 1.0f, 10000.0f);
			camera.Draw(station.get());
			Graphics::ScreendumpState sd;
			EXPECT_TRUE(r->Screendump(sd));
			GLTest::FinishFrame(r);
			return sd;
		}
		bool Lit(const Graphics::ScreendumpState &sd, Pixel p)
		{
			const auto c = GLTest::PixelAt(sd, p.x, p.y);
			// The channel sum must exceed 150 out of 765: grey 51 passes with 153, grey 50 fails
			// with 150. Dark wants exact black, so a dim pixel is neither lit nor dark.
			return c[0] + c[1] + c[2] > 150;
		}
		bool Dark(const Graphics::ScreendumpState &sd, Pixel p) { return GLTest::PixelAt(sd, p.x, p.y) == GLTest::RGB(0, 0, 0); }

		Graphics::RendererOGL *r = nullptr;
		Graphics::RendererDummy dummy;
		GLModels context;
		GraphicsTest::GameData data;
		RefCountedPtr<SystemBody> planetBody, portBody;
		std::unique_ptr<Planet> planet;
		std::unique_ptr<SpaceStation> station;
		int32_t savedCities = 1;
	};

} // namespace

TEST_F(StationGL, AGroundStationsCityShowsWhereItsEnabledBuildingsProject)
{
	// A small city of low blocks (radius 250 m), so that the whole of it fits the view.
	data.Write("configs/buildings/gl_blocks.json", R"({"size": [{"population": 100, "baseSize": 200}],
		"buildings": {"block": {"model": "city_block"}}})");
	// The flavour file has to be written before the city registry is initialised, or the search
	// below won't find it.
	SpaceStation::Init();
	CityOnPlanet::Init();
	const CityOnPlanet::CityFlavourDef *blocks = nullptr;
	for (const auto &f : CityOnPlanet::GetFlavours())
		if (f.file == "configs/buildings/gl_blocks.json")
			blocks = &f;
	ASSERT_NE(blocks, nullptr);
	uint32_t seed = 0;
	// Repeats the flavour choice expected of the city: the first Int32 of a generator seeded with
	// the port's seed, modulo the flavour count. With 3 flavours and blocks at index 1, a first
	// value of 7 fits, as 7 % 3 = 1. Seed 0 means none found, so the search starts at 1; the
	// city's flavour is checked after drawing.
	for (uint32_t s = 1; s < 1000 && !seed; ++s) {
		Random rand(s);
		if (&CityOnPlanet::GetFlavours()[rand.Int32() % CityOnPlanet::GetFlavours().size()] == blocks)
			seed = s;
	}
	ASSERT_NE(seed, 0u);

	planetBody.Reset(new SystemBody(SystemPath(0, 0, 0, 0, 2), nullptr));
	planetBody->name = "City World";
	planetBody->type = SystemBodyType::TYPE_PLANET_TERRESTRIAL;
	planetBody->seed = 7;
	planetBody->radius = fixed(1, 1);
	planetBody->mass = fixed(1, 1);
	planetBody->averageTemp = 288;
	planetBody->population = fixed(1, 1);
	planet = std::make_unique<Planet>(planetBody.Get());
	const FrameId frame = Frame::CreateFrame(kNoFrame, "planet", 0, 1e30);
	Frame::GetFrame(frame)->SetBodies(planetBody.Get(), planet.get());
	planet->SetFrame(frame);

	portBody.Reset(new SystemBody(SystemPath(0, 0, 0, 0, 3), nullptr));
	portBody->name = "Landing";
	portBody->type = SystemBodyType::TYPE_STARPORT_SURFACE;
	portBody->seed = seed;
	station = std::make_unique<SpaceStation>(portBody.Get());
	const vector3d up(0, 1, 0);
	// The terrain height is used as a distance from the planet's centre, which puts the station on
	// the surface at the +y pole. There x and z are horizontal, which the building distances below
	// depend on.
	const vector3d S = up * planet->GetTerrainHeight(up);
	station->SetPosition(S);
	station->SetFrame(frame);
	station->UpdateInterpTransform(1.0);

	// Looking straight down from 450 m above the station.
	const matrix3x3d down = matrix3x3d::FromVectors(vector3d(1, 0, 0), vector3d(0, 0, -1), vector3d(0, 1, 0));
	// The camera's y axis is the planet's -z and its z axis is the planet's +y, so looking along
	// its own -z means looking straight down.
	TestCamera camera(r, frame, S + vector3d(0, 450, 0), down);
	Frame::GetFrame(frame)->UpdateInterpTransform(1.0);
	Frame::GetFrame(camera.GetCameraFrame())->UpdateInterpTransform(1.0);
	const matrix4x4d view = camera.ViewOf(frame);

	DetailSettings::Process().cities = 1; // LOW
	Graphics::ScreendumpState sd = Draw(camera);
	const CityOnPlanet *city = station->GetAdjacentCity();
	ASSERT_NE(city, nullptr);
	ASSERT_EQ(city->GetFlavour(), blocks);
	EXPECT_EQ(station->GetClipRadius(), double(city->GetClipRadius()));
	const std::vector<CityOnPlanet::CityBuilding> &buildings = city->GetBuildings();
	// At least 17 buildings means indices 0, 8 and 16 exist, giving three that should be lit at
	// LOW.
	ASSERT_GT(buildings.size(), 16u);

	// The centre of each building, half way up (a block is 20 m high).
	auto centre = [&](size_t i) { return Project(r, view * (S + vector3d(buildings[i].pos) + up * 10.0)); };
	// The station's own model may cover places close to it, so unlit buildings there aren't
	// expected to be black. One at x 60, z 80 is 100 m away and is skipped.
	auto nearStation = [&](size_t i) { return vector3d(buildings[i].pos.x, 0, buildings[i].pos.z).Length() < 110.0; };
	int litChecked = 0, darkChecked = 0;
	for (size_t i = 0; i < buildings.size(); ++i) {
		const Pixel p = centre(i);
		if (!p.Inside(1))
			continue;
		if (i % 8 == 0) {
			EXPECT_TRUE(Lit(sd, p)) << "building " << i << " at " << p.x << "," << p.y;
			++litChecked;
		} else if (!nearStation(i)) {
			EXPECT_TRUE(Dark(sd, p)) << "building " << i << " at " << p.x << "," << p.y;
			++darkChecked;
		}
	}
	// Guards against a pass with nothing checked, should most buildings project outside the
	// window.
	EXPECT_GE(litChecked, 2);
	EXPECT_GE(darkChecked, 8);
	// Beyond the city: ground 320 m out on either side.
	const Pixel east = Project(r, view * (S + vector3d(320, 0, 0)));
	const Pixel west = Project(r, view * (S + vector3d(-320, 0, 0)));
	ASSERT_TRUE(east.Inside(0) && west.Inside(0));
	EXPECT_TRUE(Dark(sd, east));
	EXPECT_TRUE(Dark(sd, west));
	// The station's deck shows in the middle.
	EXPECT_TRUE(Lit(sd, Project(r, view * (S + vector3d(0, 5, 20)))));

	// VERY_HIGH: every building shows on the next draw.
	DetailSettings::Process().cities = 4;
	sd = Draw(camera);
	int shown = 0;
	for (size_t i = 0; i < buildings.size(); ++i) {
		const Pixel p = centre(i);
		if (!p.Inside(1))
			continue;
		EXPECT_TRUE(Lit(sd, p)) << "building " << i << " at " << p.x << "," << p.y;
		++shown;
	}
	// View and projection are unchanged, so the same buildings are in the window; those near the
	// station, skipped before, now count too.
	EXPECT_GE(shown, litChecked + darkChecked);
	EXPECT_TRUE(Dark(sd, east));
}

TEST_F(StationGL, AGroundStationSeenFrom150KmIsNotDrawn)
{
	SpaceStation::Init();
	CityOnPlanet::Init();
	planetBody.Reset(new SystemBody(SystemPath(0, 0, 0, 0, 2), nullptr));
	planetBody->type = SystemBodyType::TYPE_PLANET_TERRESTRIAL;
	planetBody->seed = 7;
	planetBody->radius = fixed(1, 1);
	planetBody->mass = fixed(1, 1);
	planet = std::make_unique<Planet>(planetBody.Get());
	const FrameId frame = Frame::CreateFrame(kNoFrame, "planet", 0, 1e30);
	Frame::GetFrame(frame)->SetBodies(planetBody.Get(), planet.get());
	planet->SetFrame(frame);
	portBody.Reset(new SystemBody(SystemPath(0, 0, 0, 0, 3), nullptr));
	portBody->type = SystemBodyType::TYPE_STARPORT_SURFACE;
	portBody->seed = 3;
	station = std::make_unique<SpaceStation>(portBody.Get());
	const vector3d up(0, 1, 0);
	const vector3d S = up * planet->GetTerrainHeight(up);
	station->SetPosition(S);
	station->SetFrame(frame);
	station->UpdateInterpTransform(1.0);

	// A narrow view straight down at it: from 90 km it shows, from 150 km not at all.
	const matrix3x3d down = matrix3x3d::FromVectors(vector3d(1, 0, 0), vector3d(0, 0, -1), vector3d(0, 1, 0));
	for (const double distance : { 90000.0, 150000.0 }) {
		TestCamera camera(r, frame, S + up * distance, down);
		Frame::GetFrame(frame)->UpdateInterpTransform(1.0);
		Frame::GetFrame(camera.GetCameraFrame())->UpdateInterpTransform(1.0);
		r->SetRenderTarget(nullptr);
		r->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
		r->ClearScreen(Color(0, 0, 0, 255), true);
		r->BeginFrame();
		// 0.1 degrees spans about 157 m at 90 km and 262 m at 150 km, so a station drawn at the
		// farther distance would still fill many pixels. A black window therefore means it was
		// skipped, not that it was too small to see. The near and far planes enclose both
		// distances.
		r->SetPerspectiveProjection(0.1f, float(GLTest::WIDTH) / GLTest::HEIGHT, 1000.0f, 1000000.0f);
		camera.Draw(station.get());
		Graphics::ScreendumpState sd;
		EXPECT_TRUE(r->Screendump(sd));
		GLTest::FinishFrame(r);
		if (distance < 100000.0) {
			EXPECT_GT(GLTest::Lit(sd), 0) << "from 90 km";
			EXPECT_NE(station->GetAdjacentCity(), nullptr);
		} else {
			EXPECT_EQ(GLTest::Lit(sd), 0) << "from 150 km";
		}
	}
}
