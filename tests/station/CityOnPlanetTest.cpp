// Cities: one seed gives one city; "DetailCities" picks every 8th building at LOW and all of
// them at VERY_HIGH (after the next draw); size classes by population; flavours without sizes
// or buildings, and other bad definitions, are refused naming the file.

#include "StationTestSupport.h"

#include "collider/CollisionContainer.h"
#include "support/LogCapture.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "world/Planet.h"

#include <cmath>

#include <sys/stat.h>

using namespace StationTest;
using namespace WorldTest;

namespace {

	// A GL perspective matrix (column-major), as the renderer builds it.
	matrix4x4d Perspective(double fovDeg, double aspect, double zNear, double zFar)
	{
		// The product fovDeg * M_PI / 360 is half the vertical angle in radians, so f is its
		// cotangent: 60 degrees gives 1 / tan(30°), about 1.732.
		const double f = 1.0 / std::tan(fovDeg * M_PI / 360.0);
		matrix4x4d m(0.0);
		m[0] = f / aspect;
		m[5] = f;
		// With m[11] at -1 the clip w is -z, so m[10] and m[14] together send z = -zNear to -1 and
		// z = -zFar to +1 after the divide.
		m[10] = (zFar + zNear) / (zNear - zFar);
		m[11] = -1.0;
		m[14] = 2.0 * zFar * zNear / (zNear - zFar);
		return m;
	}

	// Sets up what a city needs before it can be built: a planet and a ground station in one root
	// frame whose collision container can be counted. The fixture owns planets and stations, while
	// the tests hold their cities as locals, so each city is gone before the station it was built
	// on.
	class CityTest : public StationFixture {
	protected:
		void SetUp() override
		{
			StationFixture::SetUp();
			// The qualified name reaches the pointer in the base class; plain models.renderer is a
			// different member, the renderer object that hides it.
			models.GameContext::renderer = &models.renderer;
			BaseSphere::Init(&models.renderer);
			SpaceStation::Init();
			root = Frame::CreateFrame(kNoFrame, "root", 0, 1e30);
		}
		void TearDown() override
		{
			// Stations and planets go before BaseSphere::Uninit and the base TearDown. Left to the
			// member destructors, they would be destroyed only after both had run.
			stations.clear();
			planets.clear();
			BaseSphere::Uninit();
			StationFixture::TearDown();
		}

		// An earth-like planet of the given population (billions) in the root frame.
		Planet *MakePlanet(double population, double liquid = 0.0, uint32_t seed = 7)
		{
			RefCountedPtr<SystemBody> sb(new SystemBody(SystemPath(0, 0, 0, 0, 2), nullptr));
			sb->name = "City World";
			sb->type = SystemBodyType::TYPE_PLANET_TERRESTRIAL;
			sb->seed = seed;
			sb->radius = fixed(1, 1);
			sb->mass = fixed(1, 1);
			sb->averageTemp = 288;
			sb->atmosDensity = fixed(1225, 1000);
			sb->atmosOxidizing = fixed(1, 2);
			sb->volatileLiquid = fixed::FromDouble(liquid);
			sb->population = fixed::FromDouble(population);
			sb->SetAtmFromParameters();
			// Planet is handed a bare pointer, so the list keeps a reference to the body for the
			// rest of the test.
			bodies.push_back(sb);
			planets.push_back(std::make_unique<Planet>(sb.Get()));
			planets.back()->SetFrame(root);
			// The fixture keeps ownership. The pointer stays good when more planets are added,
			// since the vector moves its unique_ptrs and not the planets themselves.
			return planets.back().get();
		}

		// A ground station standing on the planet's north pole.
		SpaceStation *MakeStation(Planet *planet, uint32_t seed)
		{
			RefCountedPtr<SystemBody> sb = MakePort(SystemBody::TYPE_STARPORT_SURFACE, seed);
			bodies.push_back(sb);
			stations.push_back(std::make_unique<SpaceStation>(sb.Get()));
			SpaceStation *st = stations.back().get();
			const vector3d up(0, 1, 0);
			// The terrain height is a distance from the planet's centre, not a height above sea
			// level, so scaling the unit vector by it lands on the surface.
			st->SetPosition(up * planet->GetTerrainHeight(up));
			st->SetFrame(root);
			return st;
		}

		// Static objects in the root frame's container.
		uint32_t StaticInFrame()
		{
			CollisionContainer *c = Frame::GetFrame(root)->GetCollisionContainer();
			// The trees are rebuilt first so that the count takes in what was added or removed
			// since the last build.
			c->RebuildObjectTrees();
			return c->GetNumStaticInTree();
		}

		const CityOnPlanet::CityFlavourDef *Flavour(const std::string &file)
		{
			// The result points into the flavour list itself, which lets tests compare flavours by
			// address; null means the file gave no flavour.
			for (const CityOnPlanet::CityFlavourDef &f : CityOnPlanet::GetFlavours())
				if (f.file == file)
					return &f;
			return nullptr;
		}

		FrameId root = kNoFrame;
		// Declared before planets and stations so that it is destroyed after them: members go in
		// reverse order.
		std::vector<RefCountedPtr<SystemBody>> bodies;
		std::vector<std::unique_ptr<Planet>> planets;
		std::vector<std::unique_ptr<SpaceStation>> stations;
	};

	bool SameBuildings(const CityOnPlanet &a, const CityOnPlanet &b)
	{
		if (a.GetBuildings().size() != b.GetBuildings().size())
			return false;
		// Buildings are compared pairwise in list order and without tolerance, because one seed
		// must repeat the same draws in the same order.
		for (size_t i = 0; i < a.GetBuildings().size(); ++i) {
			const CityOnPlanet::CityBuilding &x = a.GetBuildings()[i], &y = b.GetBuildings()[i];
			if (!(x.pos == y.pos) || x.typeIndex != y.typeIndex || x.rotation != y.rotation || x.clipRadius != y.clipRadius)
				return false;
		}
		return true;
	}

} // namespace

TEST_F(CityTest, OneSeedGivesOneCity)
{
	CityOnPlanet::Init();
	ASSERT_NE(Flavour("configs/buildings/settlement.json"), nullptr);
	// The level is set before any city is built, since the constructor already enables buildings
	// by it.
	DetailSettings::Process().cities = 4;
	Planet *planet = MakePlanet(2.0);
	SpaceStation *station = MakeStation(planet, 77);
	const uint32_t before = StaticInFrame(); // the station itself

	CityOnPlanet a(planet, station, 77);
	ASSERT_NE(a.GetFlavour(), nullptr);
	ASSERT_GT(a.GetBuildings().size(), 10u);
	EXPECT_EQ(a.GetEnabledBuildings().size(), a.GetBuildings().size());
	EXPECT_EQ(StaticInFrame(), before + a.GetBuildings().size());
	{
		// Both cities share the planet and station with the first one and die at the closing
		// brace, which is what the count after the block relies on.
		CityOnPlanet same(planet, station, 77);
		EXPECT_EQ(same.GetFlavour(), a.GetFlavour());
		EXPECT_EQ(same.GetSize(), a.GetSize());
		EXPECT_TRUE(SameBuildings(a, same));
		CityOnPlanet other(planet, station, 78);
		EXPECT_FALSE(SameBuildings(a, other));
		EXPECT_NE(other.GetSize(), a.GetSize());
	}
	EXPECT_EQ(StaticInFrame(), before + a.GetBuildings().size()) << "a city takes its buildings with it";

	// Buildings stand apart, on the terrain and within the city.
	const std::vector<CityOnPlanet::CityBuilding> &bs = a.GetBuildings();
	const vector3d S = station->GetPosition();
	for (size_t i = 0; i < bs.size(); ++i) {
		// Building positions are offsets from the station, so the station's position is added
		// before comparing with the terrain around the planet's centre.
		const vector3d p = S + vector3d(bs[i].pos);
		EXPECT_NEAR(p.Length(), planet->GetTerrainHeight(p.Normalized()), 0.01);
		const vector3d flat(bs[i].pos.x, 0.0, bs[i].pos.z);
		EXPECT_LT(flat.Length(), a.GetSize() + 75.0);
		for (size_t j = i + 1; j < bs.size(); ++j) {
			const vector3f d = bs[i].pos - bs[j].pos;
			// Distance is taken in the ground plane, as a slope would only lengthen it. The bound
			// is one metre under the 50 m cell, and starting j at i + 1 visits each pair once.
			EXPECT_GE(std::hypot(d.x, d.z), 49.0) << i << " and " << j;
		}
	}
	// The city's box holds every building.
	EXPECT_GE(a.GetClipRadius(), a.GetSize() * 0.5);
	// The radius is measured from the same origin as the positions, so the farthest building sets
	// the bound; the 1e-3 leaves room for float rounding.
	for (const CityOnPlanet::CityBuilding &b : bs)
		EXPECT_LE(double(b.pos.Length()), double(a.GetClipRadius()) + 1e-3);
}

TEST_F(CityTest, DetailCitiesLowEnablesEveryEighthBuildingAndADrawFollowsTheSetting)
{
	CityOnPlanet::Init();
	DetailSettings::Process().cities = 1; // LOW
	Planet *planet = MakePlanet(2.0);
	SpaceStation *station = MakeStation(planet, 77);
	const uint32_t before = StaticInFrame();
	CityOnPlanet city(planet, station, 77);
	const size_t n = city.GetBuildings().size();
	// More than 17 buildings guarantees at least three picks (0, 8 and 16), so a wrong stride
	// cannot pass by having too few to show it.
	ASSERT_GT(n, 17u);
	std::vector<uint32_t> want;
	for (uint32_t i = 0; i < n; i += 8)
		want.push_back(i);
	EXPECT_EQ(city.GetEnabledBuildings(), want);
	EXPECT_EQ(city.GetInstanceTransforms().size(), want.size());
	EXPECT_EQ(StaticInFrame(), before + want.size());
	EXPECT_EQ(city.GetDetailLevel(), 1);

	// Looking straight down on the city from 1500 m above the station.
	const vector3d S = station->GetPosition();
	const matrix4x4d projection = Perspective(60.0, 16.0 / 9.0, 1.0, 10000.0);
	const Graphics::Frustum cameraFrustum(projection);
	// The vectors are the camera's right, up and backward axes. A camera looks along its own -z,
	// so backward = +y means it looks down; the transpose inverts this pure rotation.
	const matrix3x3d look = matrix3x3d::FromVectors(vector3d(1, 0, 0), vector3d(0, 0, -1), vector3d(0, 1, 0));
	matrix4x4d view(look.Transpose());
	// The eye position is rotated and negated so that the eye maps to the origin. The station,
	// 1500 m below the eye, then comes out at z = -1500, in front of the camera.
	view.SetTranslate(look.Transpose() * -(S + vector3d(0, 1500, 0)));
	station->UpdateInterpTransform(1.0);
	city.Render(&models.renderer, cameraFrustum, projection, station, view * S, view);
	EXPECT_GT(city.GetLastDrawnCount(), 0u);
	EXPECT_LE(city.GetLastDrawnCount(), want.size());

	// VERY_HIGH takes effect on the next draw: every building collides and may be drawn.
	DetailSettings::Process().cities = 4;
	// Changing the setting does not touch the city by itself: the list is still the LOW pick until
	// Render notices the new level.
	EXPECT_EQ(city.GetEnabledBuildings().size(), want.size());
	city.Render(&models.renderer, cameraFrustum, projection, station, view * S, view);
	EXPECT_EQ(city.GetEnabledBuildings().size(), n);
	EXPECT_EQ(city.GetInstanceTransforms().size(), n);
	// The total is before + n and not before + want.size() + n: the LOW buildings must not be
	// entered a second time when the rest join them.
	EXPECT_EQ(StaticInFrame(), before + n);
	EXPECT_GT(city.GetLastDrawnCount(), want.size());

	// Looking away (the camera turned up) draws nothing.
	const matrix3x3d up = matrix3x3d::FromVectors(vector3d(1, 0, 0), vector3d(0, 0, 1), vector3d(0, -1, 0));
	// Here backward is -y, so the view is upwards and the station lies at z = +1500, behind the
	// camera.
	matrix4x4d away(up.Transpose());
	away.SetTranslate(up.Transpose() * -(S + vector3d(0, 1500, 0)));
	city.Render(&models.renderer, cameraFrustum, projection, station, away * S, away);
	EXPECT_EQ(city.GetLastDrawnCount(), 0u);
}

TEST_F(CityTest, SizeClassesFollowThePopulation)
{
	// Classes listed 5, 10, 1 billion: the second is out of order, all are used largest first.
	data.Write("configs/buildings/order.json", R"({
		"size": [
			{ "population": 5, "baseSize": 100 },
			{ "population": 10, "baseSize": 200 },
			{ "population": 1, "baseSize": 300 }
		],
		"buildings": { "block": { "model": "city_block" } }
	})");
	// The capture has to exist before Init, which reads the definitions and logs the warning.
	TestSupport::LogCapture log;
	CityOnPlanet::Init();
	// Entries are numbered from one and compared in the order written: 10 after 5 warns, 1 after
	// 10 does not, hence a single message.
	EXPECT_EQ(log.Count("Size definition 2 has higher population threshold than previous (10b vs. 5b)."), 1);
	const CityOnPlanet::CityFlavourDef *order = Flavour("configs/buildings/order.json");
	ASSERT_NE(order, nullptr);
	ASSERT_EQ(order->sizes.size(), 3u);
	EXPECT_EQ(order->sizes[0].population, 10.0);
	EXPECT_EQ(order->sizes[1].population, 5.0);
	EXPECT_EQ(order->sizes[2].population, 1.0);
	ASSERT_EQ(order->buildings.size(), 1u);
	// The definition gives no size keys and yields one cell here, while city_hall, also without
	// them, yields two by two in the next test; the footprint is not a fixed default.
	EXPECT_EQ(order->buildings[0].sizeX, 1);
	EXPECT_EQ(order->buildings[0].kind, CityOnPlanet::BuildingKind::NONE);

	// A seed whose city takes this flavour (the first draw picks the flavour).
	uint32_t seed = 0;
	// Zero stands for "not found", so the search starts at 1. It repeats the city's own first
	// draw; if the constructor drew anything earlier, the flavour assertion in the loop below
	// would fail.
	for (uint32_t s = 1; s < 1000 && !seed; ++s) {
		Random r(s);
		if (&CityOnPlanet::GetFlavours()[r.Int32() % CityOnPlanet::GetFlavours().size()] == order)
			seed = s;
	}
	ASSERT_NE(seed, 0u);
	// The station's deck (3 by 2 cells) adds one cell of 50 m to the radius.
	const std::pair<double, double> cases[] = { { 7.0, 250.0 }, { 0.5, 350.0 }, { 20.0, 250.0 }, { 5.0, 150.0 }, { 1.0, 350.0 } };
	for (const auto &c : cases) {
		// Planets and stations of earlier rounds stay in the root frame until TearDown; only the
		// city goes at the end of its round.
		Planet *planet = MakePlanet(c.first);
		SpaceStation *station = MakeStation(planet, seed);
		CityOnPlanet city(planet, station, seed);
		ASSERT_EQ(city.GetFlavour(), order);
		EXPECT_EQ(city.GetSize(), c.second) << c.first << " billion";
		// The grid spans the full width, twice the radius in cells: 250 / 50 = 5, doubled to 10.
		EXPECT_EQ(city.GetGridSize(), 2 * uint32_t(c.second / 50.0));
	}
}

TEST_F(CityTest, FlavoursWithoutSizesOrBuildingsAndBadDefinitionsAreRefusedNamingTheFile)
{
	// These texts all parse as JSON; it is their content that rules them out. In badbuildings.json
	// each entry must fail, because a single accepted one would leave the flavour with a building
	// and let it through.
	const std::pair<const char *, const char *> refused[] = {
		{ "configs/buildings/nosize.json", R"({"size": [], "buildings": {"block": {"model": "city_block"}}})" },
		{ "configs/buildings/nobuildings.json", R"({"size": [{"population": 1, "baseSize": 300}], "buildings": {}})" },
		{ "configs/buildings/badbuildings.json",
			R"({"size": [{"population": 1, "baseSize": 300}],
				"buildings": {"ghost": {"model": "no_such_building"}, "flat": {"model": "city_block", "size-x": 0},
							  "odd": {"model": "city_block", "size-y": 1.5}, "word": {"model": 5}, "list": [1]}})" },
		{ "configs/buildings/huge.json", R"({"size": [{"population": 1, "baseSize": 1e12}], "buildings": {"block": {}}})" },
		{ "configs/buildings/negative.json", R"({"size": [{"population": 1, "baseSize": -400}], "buildings": {"b": {"model": "city_block"}}})" },
		{ "configs/buildings/sizeword.json", R"({"size": ["big"], "buildings": {"b": {"model": "city_block"}}})" },
		{ "configs/buildings/rarity.json", R"({"size": [{"population": "many"}], "buildings": {"b": {"model": "city_block"}}})" },
	};
	for (const auto &c : refused)
		data.Write(c.first, c.second);
	// An array is valid JSON but not the object a definition needs. The upper-case extension must
	// still be picked up, as the message counted below shows.
	data.Write("configs/buildings/array.JSON", "[1, 2, 3]");
	// A reader that recursed for each of the 100,000 brackets could run out of stack; the file
	// must be refused with a message instead.
	data.Write("configs/buildings/deep.json", std::string(100000, '[') + std::string(100000, ']'));
	// Opening a pipe for reading blocks until a writer appears, so a loader that opened it would
	// hang the test. It has to be passed over, without a log line.
	ASSERT_EQ(mkfifo((data.Dir().Path() + "/configs/buildings/pipe.json").c_str(), 0600), 0);
	data.Write("configs/buildings/truncated.json", R"({"size": [{"population": 1)");
	// The one file that parses as an object without a "size" key, and so the source of the single
	// "Missing city size definition array!" message.
	data.Write("configs/buildings/nokeys.json", R"({"buildings": {}})");
	data.Write("configs/buildings/wide.json", R"({"size": [{"population": 1, "baseSize": 300}],
		"buildings": {"wide": {"model": "city_block", "size-x": 34, "idle": "spin"}, "hall": {"model": "city_hall"}}})");

	TestSupport::LogCapture log;
	CityOnPlanet::Init();
	for (const auto &c : refused) {
		EXPECT_EQ(Flavour(c.first), nullptr) << c.first;
		int naming = 0;
		// The "Loading city definition" line names the file whether or not it is good, so it does
		// not count as a refusal.
		for (const std::string &line : log.lines)
			naming += line.find(c.first) != std::string::npos && line.find("Loading city definition") == std::string::npos;
		EXPECT_GE(naming, 1) << c.first;
	}
	EXPECT_EQ(log.Count("Couldn't parse building def"), 5);
	EXPECT_EQ(log.Count("Could not load city definition file 'configs/buildings/array.JSON' as a valid JSON file."), 1);
	EXPECT_EQ(log.Count("Missing city size definition array!"), 1);
	EXPECT_EQ(Flavour("configs/buildings/truncated.json"), nullptr);
	EXPECT_EQ(Flavour("configs/buildings/deep.json"), nullptr);
	EXPECT_EQ(log.Count("Could not load city definition file 'configs/buildings/deep.json'"), 1);
	EXPECT_EQ(log.Count("pipe.json"), 0);

	// A footprint over 32 cells is cut to 32 with a warning; the hall covers two by two cells.
	const CityOnPlanet::CityFlavourDef *wide = Flavour("configs/buildings/wide.json");
	ASSERT_NE(wide, nullptr);
	ASSERT_EQ(wide->buildings.size(), 2u);
	// The message gives the limit for both sides, 32x32, but only the side over it is cut: 34x1
	// becomes 32x1.
	EXPECT_EQ(log.Count("City building wide has 34x1c footprint (at 50 m/c), will be truncated to 32x32c."), 1);
	EXPECT_EQ(log.Count("Idle animation spin specified for building wide not found!"), 1);
	// (The JSON object keeps its keys in name order: "hall" comes first.)
	EXPECT_EQ(wide->buildings[1].sizeX, 32);
	EXPECT_EQ(wide->buildings[1].sizeY, 1);
	EXPECT_EQ(wide->buildings[0].sizeX, 2);
	EXPECT_EQ(wide->buildings[0].sizeY, 2);
	ASSERT_NE(Flavour("configs/buildings/settlement.json"), nullptr);

	// With no flavour at all a station stands without a city.
	CityOnPlanet::Uninit();
	Planet *planet = MakePlanet(2.0);
	SpaceStation *station = MakeStation(planet, 5);
	const uint32_t before = StaticInFrame();
	// With an empty list there is no flavour to draw, so the constructor has to stop before the
	// pick and add nothing to the frame.
	CityOnPlanet empty(planet, station, 5);
	EXPECT_EQ(empty.GetFlavour(), nullptr);
	EXPECT_TRUE(empty.GetBuildings().empty());
	EXPECT_EQ(StaticInFrame(), before);
}
