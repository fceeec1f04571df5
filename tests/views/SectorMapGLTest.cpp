// The sector map drawn for real into the window: stars in their type's colours, the grid, the
// owner's markers, route lines and sphere, and the systems of a hidden faction gone.

#include "support/GalaxyTestEnv.h"
#include "support/GuiTestEnv.h"

#include "app/GuiApplication.h"
#include "core/IniConfig.h"
#include "galaxy/Faction.h"
#include "galaxy/FactionsDatabase.h"
#include "galaxy/Galaxy.h"
#include "graphics/Renderer.h"
#include "graphics/ScreendumpState.h"
#include "views/SectorMap.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <functional>
#include <map>

namespace {

	constexpr int W = 320, H = 240;

	using Env = GuiTest::Env<GuiApplication>;
	// With the UI: the program shares one window with the sector view's tests, which draw labels.
	Env &GetEnv() { return GuiTest::SharedEnv<GuiApplication>({ W, H, false, true }, "sector map test"); }

	using Pixel = std::array<int, 3>;

	// Pixel at (x, y) from the window's top-left corner.
	Pixel At(const Graphics::ScreendumpState &sd, int x, int y)
	{
		const uint8_t *p = sd.pixels.get() + size_t(sd.height - 1 - y) * sd.stride + size_t(x) * sd.bpp;
		return { p[0], p[1], p[2] };
	}

	int Count(const Graphics::ScreendumpState &sd, const std::function<bool(int, int, const Pixel &)> &pred)
	{
		int n = 0;
		for (int y = 0; y < H; ++y)
			for (int x = 0; x < W; ++x)
				n += pred(x, y, At(sd, x, y)) ? 1 : 0;
		return n;
	}

	bool Near(const Pixel &p, const Color &c, int tolerance)
	{
		return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance && std::abs(p[2] - c.b) <= tolerance;
	}

	class FlagCallbacks : public SectorMapContext::Callbacks {
	public:
		void OnClickLabel(const SystemPath &) override {}
		int PickLabelFlags(const SystemPath &path) override
		{
			const auto it = flags.find(path);
			return it == flags.end() ? 0 : it->second;
		}
		std::map<SystemPath, int, SystemPath::LessSystemOnly> flags;
	};

	// The project's galaxy with its factions, sector stages only: the map is kept from resting, so
	// it computes no populations and needs no star systems.
	RefCountedPtr<Galaxy> FactionGalaxy()
	{
		static RefCountedPtr<Galaxy> galaxy = [] {
			GalaxyTest::EnsureEnv();
			RefCountedPtr<Galaxy> g(new DensityMapGalaxy(GalaxyTest::MakeGenerator(), "galaxy_dense.bmp", "factions",
				"systems", 50000.0f, 25000.0f, 0.0f));
			g->Init();
			return g;
		}();
		return galaxy;
	}

	// A map at pos (sectors) with zoom, gliding towards the origin sector so that it never rests.
	std::unique_ptr<SectorMap> MakeMap(Env &env, const vector3f &pos, float zoom, FlagCallbacks **callbacks = nullptr)
	{
		const Json saved = { { "sector_map", { { "pos_x", pos.x }, { "pos_y", pos.y }, { "pos_z", pos.z }, { "rot_x", -10.0 }, { "rot_z", 0.0 }, { "zoom", zoom }, { "detail_box_visible", 1 } } } };
		SectorMapContext context;
		context.galaxy = FactionGalaxy();
		context.renderer = env.app.GetRenderer();
		context.config = &env.config;
		auto cb = std::make_unique<FlagCallbacks>();
		if (callbacks)
			*callbacks = cb.get();
		context.callbacks = std::move(cb);
		auto map = std::make_unique<SectorMap>(saved, std::move(context));
		map->GotoSector(SystemPath(int32_t(std::floor(pos.x)) - 1, int32_t(std::floor(pos.y)), int32_t(std::floor(pos.z))));
		map->SetDrawUninhabitedLabels(true); // every drawn star gets a label: its place on screen
		return map;
	}

	// One frame of the map into the window, read back. before runs between Update and Draw3D.
	Graphics::ScreendumpState DrawFrame(SectorMap &map, const std::function<void()> &before = {})
	{
		Graphics::Renderer *r = GetEnv().app.GetRenderer();
		r->SetRenderTarget(nullptr);
		r->SetViewport(Graphics::ViewportExtents(0, 0, W, H));
		r->BeginFrame();
		map.Update(0.0f);
		if (before)
			before();
		map.Draw3D();
		r->FlushCommandBuffers();
		Graphics::ScreendumpState sd;
		EXPECT_TRUE(r->Screendump(sd));
		r->EndFrame();
		r->SwapBuffers();
		return sd;
	}

	struct DrawnStar {
		SystemPath path;
		vector2f position;
		float radius;
		Color colour; // the table's
		const Faction *faction;
	};

	// The stars drawn by the last frame that are at least minRadius pixels wide, from their labels.
	std::vector<DrawnStar> DrawnStars(SectorMap &map, float minRadius)
	{
		std::vector<DrawnStar> out;
		for (const auto &label : map.GetLabelParams().labels) {
			const auto *star = dynamic_cast<const SectorMap::StarLabel *>(label.get());
			if (!star || star->radius < minRadius)
				continue;
			if (star->position.x < 4 || star->position.y < 4 || star->position.x > W - 4 || star->position.y > H - 4)
				continue;
			const Sector::System *sys = map.FindSystem(star->path);
			const int type = sys->numStars > 0 ? int(sys->starType[0]) : 3;
			out.push_back({ star->path, star->position, star->radius, SectorMap::StarTypeColour(type), sys->faction });
		}
		return out;
	}

	// Whether the star's colour shows inside its disc (a line to the grid may cross its centre).
	bool StarShows(const Graphics::ScreendumpState &sd, const DrawnStar &s)
	{
		const int reach = std::max(1, int(s.radius * 0.6f));
		for (int dy = -reach; dy <= reach; ++dy)
			for (int dx = -reach; dx <= reach; ++dx)
				if (dx * dx + dy * dy <= reach * reach && Near(At(sd, int(s.position.x) + dx, int(s.position.y) + dy), s.colour, 24))
					return true;
		return false;
	}

	// Whether another drawn star covers the centre of s.
	bool Covered(const DrawnStar &s, const std::vector<DrawnStar> &all)
	{
		for (const DrawnStar &o : all)
			if (!(o.path == s.path) && (o.position - s.position).Length() < o.radius + s.radius + 1.0f)
				return true;
		return false;
	}

} // namespace

TEST(SectorMapGL, StarsInTheirTypesColoursOverTheGrid)
{
	Env &env = GetEnv();
	std::unique_ptr<SectorMap> map = MakeMap(env, vector3f(3.5f, 4.5f, 5.2f), 0.1f);
	const Graphics::ScreendumpState sd = DrawFrame(*map);
	ASSERT_EQ(sd.width, W);

	const std::vector<DrawnStar> stars = DrawnStars(*map, 2.5f);
	int checked = 0, matching = 0;
	for (const DrawnStar &s : stars) {
		if (Covered(s, stars))
			continue;
		++checked;
		const Pixel p = At(sd, int(s.position.x), int(s.position.y));
		matching += Near(p, s.colour, 24) ? 1 : 0;
		// Just outside the disc the star's colour is gone.
		const Pixel outside = At(sd, int(s.position.x + s.radius + 3.0f), int(s.position.y));
		EXPECT_FALSE(Near(outside, s.colour, 24) && s.colour != Color(0, 0, 0)) << s.path.systemIndex;
	}
	ASSERT_GE(checked, 3);
	EXPECT_GE(matching, checked * 8 / 10) << matching << " of " << checked;

	// A system without stars is drawn as a red dwarf, in its colour.
	const DrawnStar *chosen = nullptr;
	for (const DrawnStar &s : stars)
		if (!Covered(s, stars) && s.colour != SectorMap::StarTypeColour(3) && StarShows(sd, s))
			chosen = &s;
	ASSERT_NE(chosen, nullptr);
	RefCountedPtr<Sector> sector = map->GetGalaxy()->GetSectorCache()->GetCached(chosen->path.SectorOnly());
	Sector::System &record = sector->m_systems[chosen->path.systemIndex];
	const uint32_t stars0 = record.numStars;
	record.numStars = 0;
	const Graphics::ScreendumpState starless = DrawFrame(*map);
	record.numStars = stars0;
	DrawnStar asDwarf = *chosen;
	asDwarf.colour = SectorMap::StarTypeColour(3);
	EXPECT_TRUE(StarShows(starless, asDwarf));
	EXPECT_FALSE(StarShows(starless, *chosen));

	// The grid: the squares' dark green lines, thin (a small part of the view), and lines across
	// the whole view: green in every band of rows.
	auto gridGreen = [](const Pixel &p) { return p[0] < 12 && p[2] < 12 && p[1] >= 35 && p[1] <= 60; };
	const int grid = Count(sd, [&](int, int, const Pixel &p) { return gridGreen(p); });
	EXPECT_GT(grid, 200);
	EXPECT_LT(grid, W * H / 10);
	for (int band = 0; band < 4; ++band)
		EXPECT_GT(Count(sd, [&](int, int y, const Pixel &p) { return y / (H / 4) == band && gridGreen(p); }), 10) << band;
}

TEST(SectorMapGL, OwnerMarkersRouteLinesAndSphere)
{
	Env &env = GetEnv();
	// Far from the galaxy's stars: only what the owner queues is drawn (and the grid).
	std::unique_ptr<SectorMap> map = MakeMap(env, vector3f(9000.5f, 9000.5f, 900.2f), 2.0f);
	const vector3f centre = map->GetPosition() * 8.0f;
	const matrix4x4f world = map->GetViewTransform() * matrix4x4f::Translation(-centre);
	map->AddRouteLineVertex(centre + vector3f(-30, 0, 0), Color(255, 0, 255));
	map->AddRouteLineVertex(centre + vector3f(30, 0, 0), Color(255, 0, 255));
	const Graphics::ScreendumpState sd = DrawFrame(*map, [&] {
		map->AddMarker(world, centre + vector3f(0, 6, 0), Color(0, 0, 255), 2.0f);
		map->AddSphere(world * matrix4x4f::Translation(centre) * matrix4x4f::ScaleMatrix(5.0f), Color(0, 255, 255, 255));
	});

	// The route line crosses the view through its middle, left and right of the sphere.
	const int cx = W / 2, cy = H / 2;
	auto magenta = [](const Pixel &p) { return p[0] > 150 && p[2] > 150 && p[1] < 60; };
	const int left = Count(sd, [&](int x, int y, const Pixel &p) { return x < cx - 70 && std::abs(y - cy) < 4 && magenta(p); });
	const int right = Count(sd, [&](int x, int y, const Pixel &p) { return x > cx + 70 && std::abs(y - cy) < 4 && magenta(p); });
	EXPECT_GT(left, 20);
	EXPECT_GT(right, 20);
	EXPECT_EQ(Count(sd, [&](int, int y, const Pixel &p) { return std::abs(y - cy) > 8 && magenta(p); }), 0);

	// The marker: a blue disc above the centre (6 ly at 30 ly is about 66 pixels).
	auto blue = [](const Pixel &p) { return p[2] > 120 && p[0] < 60 && p[1] < 60; };
	const int markerY = cy - 66;
	EXPECT_GT(Count(sd, [&](int x, int y, const Pixel &p) { return std::abs(x - cx) < 12 && std::abs(y - markerY) < 12 && blue(p); }), 30);

	// The sphere: cyan, strongest towards its outline (5 ly: about 55 pixels), none far outside.
	auto cyanLevelIn = [](const Graphics::ScreendumpState &shot, int x, int y) {
		const Pixel p = At(shot, x, y);
		return p[0] < 40 ? std::min(p[1], p[2]) : 0;
	};
	auto cyanLevel = [&](int x, int y) { return cyanLevelIn(sd, x, y); };
	const int middle = cyanLevel(cx + 10, cy + 10);
	const int rim = cyanLevel(cx + 50, cy + 10);
	EXPECT_GT(middle, 10);
	EXPECT_GT(rim, middle + 20);
	EXPECT_EQ(cyanLevel(cx + 90, cy + 60), 0);

	// The queued markers and spheres are gone after the frame; the route stays until cleared.
	const Graphics::ScreendumpState next = DrawFrame(*map);
	EXPECT_EQ(Count(next, [&](int, int, const Pixel &p) { return blue(p); }), 0);
	EXPECT_EQ(cyanLevelIn(next, cx + 50, cy + 10), 0) << "sphere still drawn";
	EXPECT_GT(Count(next, [&](int, int, const Pixel &p) { return magenta(p); }), 40);
	map->ClearRouteLines();
	const Graphics::ScreendumpState cleared = DrawFrame(*map);
	EXPECT_EQ(Count(cleared, [&](int, int, const Pixel &p) { return magenta(p); }), 0);
}

TEST(SectorMapGL, HiddenFactionsStarsVanishUnlessAlwaysShown)
{
	Env &env = GetEnv();
	FlagCallbacks *callbacks = nullptr;
	std::unique_ptr<SectorMap> map = MakeMap(env, vector3f(3.5f, 4.5f, 5.2f), 0.1f, &callbacks);
	const Graphics::ScreendumpState before = DrawFrame(*map);
	const std::vector<DrawnStar> stars = DrawnStars(*map, 2.5f);

	// The faction with the most clearly visible stars.
	std::map<const Faction *, int> counts;
	for (const DrawnStar &s : stars)
		if (!Covered(s, stars) && Near(At(before, int(s.position.x), int(s.position.y)), s.colour, 24))
			++counts[s.faction];
	ASSERT_FALSE(counts.empty());
	const Faction *hidden = std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) { return a.second < b.second; })->first;
	ASSERT_GE(counts[hidden], 2);
	ASSERT_TRUE(map->GetSeenFactions().count(hidden));

	// One of its systems is marked always shown by the owner.
	const DrawnStar *kept = nullptr;
	for (const DrawnStar &s : stars)
		if (s.faction == hidden && !Covered(s, stars) && Near(At(before, int(s.position.x), int(s.position.y)), s.colour, 24)) {
			kept = &s;
			break;
		}
	ASSERT_NE(kept, nullptr);
	callbacks->flags[kept->path] = SectorMapContext::Callbacks::AlwaysShown;

	map->SetFactionVisible(hidden, false);
	const Graphics::ScreendumpState after = DrawFrame(*map);
	int gone = 0, checked = 0;
	for (const DrawnStar &s : stars) {
		if (s.faction != hidden || Covered(s, stars) || !Near(At(before, int(s.position.x), int(s.position.y)), s.colour, 24))
			continue;
		const bool shown = StarShows(after, s);
		if (s.path == kept->path) {
			EXPECT_TRUE(shown) << "the always-shown system vanished";
			continue;
		}
		++checked;
		gone += shown ? 0 : 1;
	}
	ASSERT_GE(checked, 1);
	EXPECT_EQ(gone, checked);
	// Its labels went with it, but the faction is still seen.
	for (const auto &label : map->GetLabelParams().labels) {
		const auto *star = dynamic_cast<const SectorMap::StarLabel *>(label.get());
		if (star && !(star->path == kept->path)) {
			EXPECT_NE(map->FindSystem(star->path)->faction, hidden);
		}
	}
	EXPECT_TRUE(map->GetSeenFactions().count(hidden));

	// Shown again, its stars return.
	map->SetFactionVisible(hidden, true);
	const Graphics::ScreendumpState again = DrawFrame(*map);
	int back = 0;
	for (const DrawnStar &s : stars)
		if (s.faction == hidden && !Covered(s, stars) && Near(At(before, int(s.position.x), int(s.position.y)), s.colour, 24))
			back += StarShows(again, s) ? 1 : 0;
	EXPECT_EQ(back, checked + 1);
}

TEST(SectorMapGL, FarDetailShowsTheFactionsHomeworldsAndHidesHiddenOnes)
{
	Env &env = GetEnv();
	// Up to a zoom of 7.5 the near detail: star labels only.
	std::unique_ptr<SectorMap> nearMap = MakeMap(env, vector3f(3.5f, 4.5f, 5.2f), 7.5f);
	DrawFrame(*nearMap);
	ASSERT_FALSE(nearMap->GetLabelParams().labels.empty());
	for (const auto &label : nearMap->GetLabelParams().labels)
		EXPECT_NE(dynamic_cast<const SectorMap::StarLabel *>(label.get()), nullptr);

	// Just above it the far detail: a label at each seen faction's homeworld, none for stars.
	std::unique_ptr<SectorMap> map = MakeMap(env, vector3f(3.5f, 4.5f, 5.2f), 7.6f);
	DrawFrame(*map);
	std::map<std::string, SystemPath> homes;
	for (const auto &label : map->GetLabelParams().labels) {
		const auto *faction = dynamic_cast<const SectorMap::FactionLabel *>(label.get());
		ASSERT_NE(faction, nullptr);
		homes[faction->factionName] = faction->path;
	}
	ASSERT_EQ(homes.count("Solar Compact"), 1u);
	EXPECT_EQ(homes["Solar Compact"], SystemPath(3, 4, 5, 0));
	const Faction *compact = map->GetGalaxy()->GetFactions()->GetFactionByName("Solar Compact");
	ASSERT_TRUE(map->GetSeenFactions().count(compact));

	// Hidden, its homeworld label goes (the points are rebuilt), and comes back when shown.
	map->SetFactionVisible(compact, false);
	DrawFrame(*map);
	for (const auto &label : map->GetLabelParams().labels)
		EXPECT_NE(static_cast<const SectorMap::FactionLabel *>(label.get())->factionName, "Solar Compact");
	map->SetFactionVisible(compact, true);
	DrawFrame(*map);
	bool back = false;
	for (const auto &label : map->GetLabelParams().labels)
		back = back || static_cast<const SectorMap::FactionLabel *>(label.get())->factionName == "Solar Compact";
	EXPECT_TRUE(back);
}
