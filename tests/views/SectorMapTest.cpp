// The sector map without a renderer, on the project's galaxy: the camera and its configuration,
// the saved form, the mouse wheel and middle button, finding systems by place and by name, the
// eviction of sectors away from the view, and the labels (size, fading, hit tests, overlap).

#include "support/GalaxyTestEnv.h"
#include "support/ImGuiHeadless.h"

#include "core/IniConfig.h"
#include "core/SavedGameCorruptException.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/Sector.h"
#include "input/InputManager.h"
#include "ui/RendererBackend.h"
#include "views/SectorMap.h"

#include <SDL_keycode.h>
#include <SDL_mouse.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

	class RecordingCallbacks : public SectorMapContext::Callbacks {
	public:
		RecordingCallbacks(std::vector<SystemPath> *clicks, std::function<void()> *then) :
			m_clicks(clicks), m_then(then) {}
		void OnClickLabel(const SystemPath &path) override
		{
			m_clicks->push_back(path);
			if (*m_then)
				(*m_then)();
		}
		int PickLabelFlags(const SystemPath &) override { return 0; }

	private:
		std::vector<SystemPath> *m_clicks;
		std::function<void()> *m_then;
	};

	class SectorMapTest : public ::testing::Test {
	protected:
		static void SetUpTestSuite() { galaxy = GalaxyTest::MakeGalaxy().Get(); }
		static void TearDownTestSuite()
		{
			galaxy->FlushCaches();
			galaxy.Reset();
		}

		std::unique_ptr<SectorMap> MakeMap(Input::Manager *input = nullptr)
		{
			SectorMapContext context;
			context.galaxy = galaxy;
			context.config = &config;
			context.input = input;
			context.callbacks = std::make_unique<RecordingCallbacks>(&clicks, &afterClick);
			return std::make_unique<SectorMap>(std::move(context));
		}

		// The first system of a sector that has one, searching outwards along x from (x, 0, 0).
		SystemPath SomeSystem(int32_t x = 0)
		{
			for (;; ++x) {
				RefCountedPtr<Sector> s = galaxy->GetSectorCache()->GetCached(SystemPath(x, 0, 0));
				if (!s->m_systems.empty())
					return SystemPath(x, 0, 0, 0);
			}
		}

		static RefCountedPtr<Galaxy> galaxy;
		IniConfig config;
		std::vector<SystemPath> clicks;
		std::function<void()> afterClick; // what the owner does when told of a click
	};

	RefCountedPtr<Galaxy> SectorMapTest::galaxy;

	// The map position (sectors) of a system.
	vector3f PositionOf(Galaxy *galaxy, const SystemPath &path)
	{
		RefCountedPtr<Sector> s = galaxy->GetSectorCache()->GetCached(path.SectorOnly());
		return vector3f(float(path.sectorX), float(path.sectorY), float(path.sectorZ)) + s->m_systems[path.systemIndex].pos / 8.0f;
	}

} // namespace

TEST_F(SectorMapTest, ConfiguredViewIsClampedAndSavedViewIsNot)
{
	config.SetFloat("", "SectorViewXRotation", 0.0f);
	config.SetFloat("", "SectorViewZRotation", 400.0f);
	config.SetFloat("", "SectorViewZoom", 10.0f);
	std::unique_ptr<SectorMap> map = MakeMap();
	EXPECT_EQ(map->GetRotX(), -10.0f);
	EXPECT_EQ(map->GetRotZ(), 400.0f); // the turn is not clamped
	EXPECT_EQ(map->GetZoom(), 5.0f);
	EXPECT_EQ(map->GetZoomDetail(), 5.0f);

	// A saved zoom of 10 and a tilt of 0 stay as saved; the detail follows the zoom.
	const Json saved = Json::parse(R"({"sector_map": {"pos_x": 1.5, "pos_y": -2.25, "pos_z": 3, "rot_x": 0,
		"rot_z": 725, "zoom": 10, "detail_box_visible": 0}})");
	SectorMapContext context;
	context.galaxy = galaxy;
	context.config = &config;
	SectorMap loaded(saved, std::move(context));
	EXPECT_EQ(loaded.GetZoom(), 10.0f);
	EXPECT_EQ(loaded.GetZoomTarget(), 10.0f);
	EXPECT_EQ(loaded.GetZoomDetail(), 10.0f);
	EXPECT_EQ(loaded.GetRotX(), 0.0f);
	EXPECT_EQ(loaded.GetRotZ(), 725.0f);
	EXPECT_EQ(loaded.GetPosition(), vector3f(1.5f, -2.25f, 3.0f));
	EXPECT_EQ(loaded.GetPositionTarget(), vector3f(1.5f, -2.25f, 3.0f));
	EXPECT_FALSE(loaded.GetDetailBoxVisible());
	// The configured targets remain the reset targets.
	EXPECT_EQ(loaded.GetZoomInitial(), 5.0f);

	Json again;
	loaded.SaveToJson(again);
	EXPECT_EQ(again, saved);
}

TEST_F(SectorMapTest, DamagedSavesAreRejectedAndBooleansAccepted)
{
	const Json good = Json::parse(R"({"sector_map": {"pos_x": 0, "pos_y": 0, "pos_z": 0, "rot_x": -20,
		"rot_z": 5, "zoom": 2, "detail_box_visible": 1}})");
	struct Case {
		const char *what;
		std::function<void(Json &)> edit;
		bool ok;
		bool detailBox;
	};
	const Case cases[] = {
		{ "as saved", [](Json &) {}, true, true },
		{ "boolean flag", [](Json &j) { j["sector_map"]["detail_box_visible"] = false; }, true, false },
		{ "fraction truncated", [](Json &j) { j["sector_map"]["detail_box_visible"] = 0.7; }, true, false },
		{ "no map object", [](Json &j) { j.erase("sector_map"); }, false, false },
		{ "map not an object", [](Json &j) { j["sector_map"] = 3; }, false, false },
		{ "missing key", [](Json &j) { j["sector_map"].erase("zoom"); }, false, false },
		{ "text value", [](Json &j) { j["sector_map"]["pos_y"] = "1"; }, false, false },
		{ "null value", [](Json &j) { j["sector_map"]["rot_x"] = nullptr; }, false, false },
		{ "not finite", [](Json &j) { j["sector_map"]["zoom"] = std::nan(""); }, false, false },
		{ "infinite", [](Json &j) { j["sector_map"]["pos_x"] = HUGE_VAL; }, false, false },
	};
	for (const Case &c : cases) {
		Json j = good;
		c.edit(j);
		SectorMapContext context;
		context.galaxy = galaxy;
		if (c.ok) {
			SectorMap map(j, std::move(context));
			EXPECT_EQ(map.GetDetailBoxVisible(), c.detailBox) << c.what;
		} else {
			EXPECT_THROW(SectorMap(j, std::move(context)), SavedGameCorruptException) << c.what;
		}
	}
}

TEST_F(SectorMapTest, WheelNotchMovesTheZoomTargetScaledByShift)
{
	config.SetFloat("", "SectorViewZoom", 5.0f);
	Input::Manager input(config, nullptr);
	struct Case {
		int wheel;
		SDL_Keycode shift; // SDLK_UNKNOWN: none
		float target;
	};
	const Case cases[] = {
		{ 1, SDLK_UNKNOWN, 4.55f },
		{ 2, SDLK_UNKNOWN, 4.1f },
		{ 1, SDLK_RSHIFT, 0.5f },
		{ 1, SDLK_LSHIFT, 0.1f }, // 5 − 45, kept at the lower bound
		{ -1, SDLK_LSHIFT, 46.0f }, // 5 + 45, kept at the upper bound
		{ -1, SDLK_UNKNOWN, 5.45f },
	};
	for (const Case &c : cases) {
		std::unique_ptr<SectorMap> map = MakeMap(&input);
		input.keyState.clear();
		if (c.shift != SDLK_UNKNOWN)
			input.keyState[c.shift] = Input::STATE_HELD;
		input.mouseWheel = c.wheel;
		map->Update(0.0f);
		EXPECT_NEAR(map->GetZoomTarget(), c.target, 1e-5f) << c.wheel << " " << c.shift;
		EXPECT_EQ(map->GetZoom(), 5.0f); // no time passed
		// The zoom glides to its target.
		input.mouseWheel = 0;
		for (int i = 0; i < 200; ++i)
			map->Update(0.05f);
		EXPECT_NEAR(map->GetZoom(), map->GetZoomTarget(), 1e-4f);
		EXPECT_EQ(map->GetZoomDetail(), std::clamp(map->GetZoom(), 1.0f, 36.0f));
	}
}

TEST_F(SectorMapTest, ResetViewTurnsTheShortWay)
{
	config.SetFloat("", "SectorViewXRotation", -40.0f);
	config.SetFloat("", "SectorViewZoom", 3.0f);
	std::unique_ptr<SectorMap> map = MakeMap();
	const float turns[][2] = { { 725.0f, 5.0f }, { -725.0f, -5.0f }, { 180.0f, 180.0f }, { 181.0f, -179.0f },
		{ -540.0f, -180.0f }, { 3600005.0f, 5.0f } };
	for (const auto &t : turns) {
		map->SetRotZ(t[0]);
		map->ResetView();
		EXPECT_NEAR(map->GetRotZ(), t[1], 1e-3f) << t[0];
		EXPECT_EQ(map->GetRotZTarget(), 0.0f);
		EXPECT_EQ(map->GetRotXTarget(), -40.0f);
		EXPECT_EQ(map->GetZoomTarget(), 3.0f);
	}
}

TEST_F(SectorMapTest, CentredOnASystemOnlyAfterTheGlide)
{
	std::unique_ptr<SectorMap> map = MakeMap();
	const SystemPath path = SomeSystem(3);
	ASSERT_TRUE(map->GotoSystem(path));
	EXPECT_EQ(map->GetPositionTarget(), PositionOf(galaxy.Get(), path));
	EXPECT_FALSE(map->IsCenteredOn(path));
	map->Update(0.02f);
	EXPECT_FALSE(map->IsCenteredOn(path)); // on the way
	EXPECT_FALSE(map->IsMoving()); // a requested glide is no movement by the keys
	for (int i = 0; i < 300; ++i)
		map->Update(0.02f);
	EXPECT_TRUE(map->IsCenteredOn(path));
	EXPECT_EQ(map->GetSystemPosition(path), PositionOf(galaxy.Get(), path) * 8.0f);

	// A path naming no system of its sector changes nothing and is centred on nothing.
	const SystemPath none(path.sectorX, path.sectorY, path.sectorZ, 100000);
	EXPECT_FALSE(map->GotoSystem(none));
	EXPECT_FALSE(map->IsCenteredOn(none));
	EXPECT_FALSE(map->IsCenteredOn(path.SectorOnly()));
	EXPECT_EQ(map->GetPositionTarget(), PositionOf(galaxy.Get(), path));
	EXPECT_EQ(map->GetSystemPosition(none), vector3f(float(path.sectorX), float(path.sectorY), float(path.sectorZ)) * 8.0f);
}

TEST_F(SectorMapTest, NearestSystemIsFoundAcrossSectorFaces)
{
	std::unique_ptr<SectorMap> map = MakeMap();
	// The true nearest system, over every sector within three of p's.
	auto bruteForce = [&](const vector3f &p) {
		const vector3f lp = p * 8.0f;
		float best = 1e30f;
		SystemPath result;
		for (int x = -3; x <= 3; ++x)
			for (int y = -3; y <= 3; ++y)
				for (int z = -3; z <= 3; ++z) {
					const SystemPath sp(int32_t(std::floor(p.x)) + x, int32_t(std::floor(p.y)) + y, int32_t(std::floor(p.z)) + z);
					RefCountedPtr<Sector> s = galaxy->GetSectorCache()->GetCached(sp);
					for (const Sector::System &sys : s->m_systems) {
						const vector3f q = vector3f(float(sp.sectorX), float(sp.sectorY), float(sp.sectorZ)) * 8.0f + sys.pos;
						if ((q - lp).LengthSqr() < best) {
							best = (q - lp).LengthSqr();
							result = sys.GetPath();
						}
					}
				}
		return result;
	};
	// Points close to the faces of their sectors, where a neighbour is often nearer than anything
	// inside: the search must step across.
	int acrossFaces = 0;
	int n = 0;
	for (int i = 0; i < 12; ++i) {
		for (const vector3f &frac : { vector3f(0.02f, 0.5f, 0.5f), vector3f(0.98f, 0.3f, 0.6f), vector3f(0.5f, 0.01f, 0.4f),
				 vector3f(0.3f, 0.99f, 0.7f), vector3f(0.6f, 0.5f, 0.03f), vector3f(0.4f, 0.2f, 0.97f) }) {
			const vector3f p = vector3f(float(100 + i), float(100 + i % 3), float(-(i % 2))) + frac;
			const SystemPath truth = bruteForce(p);
			const SystemPath found = map->GetNearestSystem(p);
			++n;
			EXPECT_TRUE(found.IsSameSystem(truth)) << p.x << " " << p.y << " " << p.z;
			EXPECT_EQ(found.bodyIndex, SystemPath::NONE);
			const bool ownSector = found.sectorX == int32_t(std::floor(p.x)) && found.sectorY == int32_t(std::floor(p.y)) &&
				found.sectorZ == int32_t(std::floor(p.z));
			acrossFaces += ownSector ? 0 : 1;
		}
	}
	// The set holds both kinds: systems in the point's own sector and across a face.
	EXPECT_GT(acrossFaces, 5);
	EXPECT_LT(acrossFaces, n);

	// At a system's own place, that system.
	const SystemPath some = SomeSystem(97);
	EXPECT_TRUE(map->GetNearestSystem(PositionOf(galaxy.Get(), some)).IsSameSystem(some));
}

TEST_F(SectorMapTest, NoSystemWithinFourSectorsGivesAnUnsetIndex)
{
	std::unique_ptr<SectorMap> map = MakeMap();
	// Far outside the galaxy's disc every sector is empty.
	const SystemPath found = map->GetNearestSystem(vector3f(9000.5f, 9000.5f, 900.5f));
	EXPECT_EQ(found.systemIndex, SystemPath::NONE);
	EXPECT_EQ(found.bodyIndex, SystemPath::NONE);
}

TEST_F(SectorMapTest, NameSearchOverTheSectorsAroundTheView)
{
	std::unique_ptr<SectorMap> map = MakeMap();
	size_t total = 0;
	std::vector<const Sector::System *> systems;
	// Around (100, 100, 0), where sectors hold a few systems each.
	for (int x = 99; x <= 101; ++x)
		for (int y = 99; y <= 101; ++y) {
			const SystemPath sector(x, y, 0);
			for (uint32_t i = 0; map->FindSystem(SystemPath(x, y, 0, i)); ++i)
				systems.push_back(map->FindSystem(SystemPath(x, y, 0, i)));
			total += galaxy->GetSectorCache()->GetCached(sector)->m_systems.size();
		}
	ASSERT_GT(total, 3u);
	ASSERT_EQ(map->GetNumCachedSectors(), 9u);

	// An empty text matches every system, in the cache's sector order.
	const std::vector<SystemPath> all = map->SearchNearbyStarSystemsByName("");
	ASSERT_EQ(all.size(), total);
	for (size_t i = 1; i < all.size(); ++i)
		EXPECT_FALSE(SystemPath::LessSectorOnly()(all[i].SectorOnly(), all[i - 1].SectorOnly()));

	// Two letters from inside a name, in the other case: found wherever they stand.
	const std::string &name = systems.front()->name;
	ASSERT_GE(name.size(), 3u);
	std::string letters = name.substr(1, 2);
	for (char &ch : letters)
		ch = char(std::isupper(static_cast<unsigned char>(ch)) ? std::tolower(ch) : std::toupper(ch));
	const std::vector<SystemPath> found = map->SearchNearbyStarSystemsByName(letters);
	auto contains = [&](const std::string &text) { return strcasestr(text.c_str(), letters.c_str()) != nullptr; };
	size_t expected = 0;
	for (const Sector::System *sys : systems) {
		bool match = contains(sys->name);
		for (const std::string &other : sys->otherNames)
			match = match || contains(other);
		expected += match ? 1 : 0;
		const bool listed = std::any_of(found.begin(), found.end(), [&](const SystemPath &p) { return sys->IsSameSystem(p); });
		EXPECT_EQ(listed, match) << sys->name << " / " << letters;
	}
	EXPECT_GE(found.size(), expected);
	EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const SystemPath &p) { return systems.front()->IsSameSystem(p); }));
	EXPECT_TRUE(map->SearchNearbyStarSystemsByName("no such system name here").empty());
}

TEST_F(SectorMapTest, SectorsAwayFromTheViewAreEvicted)
{
	std::unique_ptr<SectorMap> map = MakeMap();
	map->FindSystem(SystemPath(0, 0, 0, 0));
	map->FindSystem(SystemPath(5, -5, 5, 0)); // the corner of the box around the view
	map->FindSystem(SystemPath(6, 0, 0, 0));
	map->FindSystem(SystemPath(-40, 2, 0, 0));
	ASSERT_EQ(map->GetNumCachedSectors(), 4u);
	map->Update(0.0f);
	EXPECT_EQ(map->GetNumCachedSectors(), 2u);
	// The view moves: the box moves with it and the old centre goes.
	map->GotoSector(SystemPath(-40, 2, 0));
	map->Update(1.0f);
	map->FindSystem(SystemPath(-40, 2, 0, 0));
	map->Update(0.0f);
	EXPECT_EQ(map->GetNumCachedSectors(), 1u);
	EXPECT_EQ(map->GetPosition(), vector3f(-40.0f, 2.0f, 0.0f));
}

TEST_F(SectorMapTest, StarLabelSizeAlphaAndBrightnessFollowDepth)
{
	SectorMap::LabelParams params; // no fonts yet: the text height at −0.03 is the font size, 15
	const Color c(200, 100, 50, 255);
	struct Case {
		float depth;
		float textSize;
		int alpha;
		float brightness;
	};
	const Case cases[] = {
		{ -0.03f, 15.0f, 255, 1.0f },
		{ -0.06f, 30.0f, 255, 1.0f },
		{ -0.015f, 7.5f, 255, (-0.001f + 0.015f) / 0.029f },
		{ -0.16f, 80.0f, 127, 1.0f },
		{ -0.08f, 40.0f, 255, 1.0f },
		{ -0.0155f, 7.75f, 255, 0.5f },
		{ -0.0005f, 0.25f, 255, 0.0f },
	};
	for (const Case &k : cases) {
		SectorMap::StarLabel label(&params, vector2f(100, 50), k.depth, c, "Tau", SystemPath(1, 2, 3, 4), 6.0f);
		EXPECT_NEAR(label.textSize, k.textSize, 1e-3f) << k.depth;
		EXPECT_EQ(label.colour.a, k.alpha) << k.depth;
		EXPECT_NEAR(label.colour.r, int(200 * k.brightness), 1) << k.depth;
		EXPECT_NEAR(label.colour.g, int(100 * k.brightness), 1) << k.depth;
		EXPECT_NEAR(label.textGap, 2.0f / 0.03f * -k.depth, 1e-3f);
		EXPECT_FLOAT_EQ(label.textPos.x, 100.0f + 6.0f + 2.0f * label.textGap);
		EXPECT_FLOAT_EQ(label.textPos.y, 50.0f - label.textSize / 2.0f);
	}
}

TEST_F(SectorMapTest, LabelHitTests)
{
	ImGuiHeadless gui;
	SectorMap::LabelParams params;
	gui.Frame([&] {
		params.bigFont = params.font = params.smallFont = ImGui::GetFont();
	});
	// Star at (100, 50) with radius 6; text of size 15 (depth −0.03 with this font's 13 / 5).
	SectorMap::StarLabel star(&params, vector2f(100, 50), -0.03f, Color(255, 255, 255), "Tau Ceti", SystemPath(1, 2, 3, 4), 6.0f);
	const float textWidth = star.textSize / params.bigFont->FontSize *
		params.bigFont->CalcTextSizeA(params.bigFont->FontSize, FLT_MAX, 0.0f, "Tau Ceti").x;
	const float textMid = star.textPos.x + textWidth / 2.0f;
	struct Case {
		vector2f mouse;
		bool hit;
	};
	const Case starCases[] = {
		{ { 100, 50 }, true }, // the star's centre
		{ { 104, 53 }, true }, // inside the disc
		{ { 93, 50 }, false }, // left of the disc
		{ { textMid, star.textPos.y + 2.0f }, true }, // on the text
		{ { star.textPos.x + textWidth + star.textGap + 3.0f, star.textPos.y + 2.0f }, false }, // past its end
		{ { textMid, 50.0f + 6.0f + star.textSize + 5.0f }, false }, // below both
	};
	for (const Case &c : starCases)
		EXPECT_EQ(star.HitTest(c.mouse), c.hit) << c.mouse.x << ", " << c.mouse.y;
	ASSERT_TRUE(star.HitTest(vector2f(100, 50)));
	EXPECT_FLOAT_EQ(params.starRect[0], star.textPos.x - star.textGap);
	EXPECT_FLOAT_EQ(params.starRect[3], star.textPos.y + star.textSize + star.textGap);

	SectorMap::FactionLabel faction(&params, vector2f(200, 100), -0.01f, Color(10, 200, 10), "Home", "The Compact",
		SystemPath(0, 0, 0, 1));
	EXPECT_FLOAT_EQ(faction.textPos.x, 200.0f + 15.0f + 2.0f);
	EXPECT_FLOAT_EQ(faction.textPos.y, 100.0f - 15.0f - 2.0f);
	EXPECT_FLOAT_EQ(faction.factionTextPos.y, 100.0f + 2.0f);
	const Case factionCases[] = {
		{ { 200, 100 }, true }, // the diamond's centre
		{ { 200, 86 }, true }, // near its top corner
		{ { 212, 112 }, false }, // outside the diamond, below the text's start
		{ { 184, 100 }, false }, // left of it
		{ { 225, 100 + 2.0f + 4.0f }, true }, // on the faction's name
		{ { 400, 100 }, false },
	};
	for (const Case &c : factionCases)
		EXPECT_EQ(faction.HitTest(c.mouse), c.hit) << c.mouse.x << ", " << c.mouse.y;
}

TEST_F(SectorMapTest, NearerOfTwoOverlappingLabelsIsHoveredClickedOnceAndDrawnLast)
{
	ImGuiHeadless gui;
	Input::Manager input(config, nullptr);
	std::unique_ptr<SectorMap> map = MakeMap(&input);
	map->SetSize(vector2d(400, 300));
	const SystemPath far(1, 1, 1, 0), near(2, 2, 2, 0), faint(3, 3, 3, 0);
	auto addLabels = [&] {
		SectorMap::LabelParams &params = map->GetLabelParams();
		params.labels.clear();
		params.labels.push_back(std::make_unique<SectorMap::StarLabel>(&params, vector2f(100, 80), -0.05f, Color(255, 0, 0), "Near", near, 8.0f));
		params.labels.push_back(std::make_unique<SectorMap::StarLabel>(&params, vector2f(100, 80), -0.02f, Color(0, 255, 0), "Far", far, 8.0f));
		params.labels.push_back(std::make_unique<SectorMap::StarLabel>(&params, vector2f(300, 200), -0.03f, Color(0, 0, 255), "Faint", faint, 8.0f));
	};
	// The map's image stands at (10, 20) on the screen.
	ImGui::GetIO().MousePos = ImVec2(110, 100);
	input.mouseButton[SDL_BUTTON_LEFT] = Input::STATE_RELEASED;
	addLabels();
	gui.Frame([&] { map->DrawLabels(true, vector2f(10, 20)); });
	ASSERT_EQ(clicks.size(), 1u);
	EXPECT_EQ(clicks[0], near);
	ASSERT_NE(map->GetHoveredLabel(), nullptr);
	EXPECT_EQ(static_cast<const SectorMap::StarLabel *>(map->GetHoveredLabel())->path, near);

	// Drawn last, in a command of its own with depth 1, after the others with depth × −1.01.
	const ImDrawList *list = map->GetLabelDrawList();
	std::vector<float> params;
	for (const ImDrawCmd &cmd : list->CmdBuffer)
		if (cmd.UserCallback == &KxGui::ShaderParamCallback) {
			float v;
			std::memcpy(&v, &cmd.UserCallbackData, sizeof(float));
			params.push_back(v);
		}
	ASSERT_EQ(params.size(), 3u);
	EXPECT_FLOAT_EQ(params[0], 0.02f * 1.01f); // the farthest first
	EXPECT_FLOAT_EQ(params[1], 0.03f * 1.01f);
	EXPECT_FLOAT_EQ(params[2], 1.0f);
	int lastWithGeometry = -1;
	for (int i = 0; i < list->CmdBuffer.Size; ++i)
		if (list->CmdBuffer[i].ElemCount > 0)
			lastWithGeometry = i;
	ASSERT_GT(lastWithGeometry, 0);
	EXPECT_EQ(list->CmdBuffer[lastWithGeometry - 1].UserCallback, &KxGui::ShaderParamCallback);
	// The highlighted label draws its mark in the highlight colour.
	bool highlight = false;
	for (unsigned i = 0; i < list->CmdBuffer[lastWithGeometry].ElemCount; ++i) {
		const ImDrawVert &v = list->VtxBuffer[list->IdxBuffer[list->CmdBuffer[lastWithGeometry].IdxOffset + i]];
		highlight = highlight || v.col == IM_COL32(255, 255, 255, 100);
	}
	EXPECT_TRUE(highlight);

	// Without a release no click; with the middle button rotating, no hover and no click.
	clicks.clear();
	input.mouseButton[SDL_BUTTON_LEFT] = Input::STATE_HELD;
	addLabels();
	gui.Frame([&] { map->DrawLabels(true, vector2f(10, 20)); });
	EXPECT_TRUE(clicks.empty());
	EXPECT_NE(map->GetHoveredLabel(), nullptr);

	input.mouseButton[SDL_BUTTON_MIDDLE] = Input::STATE_HELD;
	map->Update(0.0f);
	ASSERT_TRUE(map->IsRotatingWithMouse());
	input.mouseButton[SDL_BUTTON_LEFT] = Input::STATE_RELEASED;
	addLabels();
	gui.Frame([&] { map->DrawLabels(true, vector2f(10, 20)); });
	EXPECT_TRUE(clicks.empty());
	EXPECT_EQ(map->GetHoveredLabel(), nullptr);
	input.mouseButton[SDL_BUTTON_MIDDLE] = Input::STATE_UP;
	map->Update(0.0f);
	EXPECT_FALSE(map->IsRotatingWithMouse());

	// Hidden labels: nothing drawn, nothing clicked.
	map->SetLabelsVisibility(true);
	addLabels();
	gui.Frame([&] { map->DrawLabels(true, vector2f(10, 20)); });
	EXPECT_TRUE(clicks.empty());
	EXPECT_EQ(map->GetHoveredLabel(), nullptr);
	map->SetLabelsVisibility(false);
	addLabels();
	gui.Frame([&] { map->DrawLabels(true, vector2f(10, 20)); });
	EXPECT_EQ(clicks.size(), 1u);
}

// The owner's answer to a click may draw the map again (a script's map: its click function calls
// Draw), which makes the labels anew: the click is told once the labels are drawn, and the hover
// forgets a label that went.
TEST_F(SectorMapTest, AClickIsToldAfterTheLabelsAreDrawn)
{
	ImGuiHeadless gui;
	Input::Manager input(config, nullptr);
	std::unique_ptr<SectorMap> map = MakeMap(&input);
	map->SetSize(vector2d(400, 300));
	const SystemPath near(2, 2, 2, 0), other(3, 3, 3, 0);
	SectorMap::LabelParams &params = map->GetLabelParams();
	params.labels.push_back(std::make_unique<SectorMap::StarLabel>(&params, vector2f(100, 80), -0.05f, Color(255, 0, 0), "Near", near, 8.0f));
	params.labels.push_back(std::make_unique<SectorMap::StarLabel>(&params, vector2f(300, 200), -0.03f, Color(0, 0, 255), "Other", other, 8.0f));
	ImGui::GetIO().MousePos = ImVec2(110, 100);
	input.mouseButton[SDL_BUTTON_LEFT] = Input::STATE_RELEASED;
	size_t drawnAtClick = 0;
	afterClick = [&] {
		drawnAtClick = map->GetLabelDrawList()->VtxBuffer.Size;
		params.labels.clear();
	};
	gui.Frame([&] { map->DrawLabels(true, vector2f(10, 20)); });
	afterClick = nullptr;
	ASSERT_EQ(clicks.size(), 1u);
	EXPECT_EQ(clicks[0], near);
	EXPECT_GT(drawnAtClick, 0u) << "both labels were drawn before the click was told";
	EXPECT_EQ(map->GetHoveredLabel(), nullptr) << "the hovered label went with the others";
}

TEST_F(SectorMapTest, StarTypeTable)
{
	EXPECT_EQ(SectorMap::StarTypeColour(5), Color(255, 255, 102));
	EXPECT_FLOAT_EQ(SectorMap::StarTypeScale(5), 0.8f);
	EXPECT_EQ(SectorMap::StarTypeColour(36), Color(0, 255, 0));
	EXPECT_FLOAT_EQ(SectorMap::StarTypeScale(36), 4.0f);
	EXPECT_EQ(SectorMap::StarTypeColour(2), Color(102, 102, 204));
	// Out of the table: the red dwarf's.
	EXPECT_EQ(SectorMap::StarTypeColour(37), Color(255, 51, 0));
	EXPECT_EQ(SectorMap::StarTypeColour(-1), Color(255, 51, 0));
	EXPECT_FLOAT_EQ(SectorMap::StarTypeScale(99), 0.7f);
}

TEST_F(SectorMapTest, ZoomLevelAndSize)
{
	std::unique_ptr<SectorMap> map = MakeMap();
	const Json saved = Json::parse(R"({"sector_map": {"pos_x": 0, "pos_y": 0, "pos_z": 0, "rot_x": -20,
		"rot_z": 0, "zoom": 36, "detail_box_visible": 1}})");
	SectorMapContext context;
	context.galaxy = galaxy;
	SectorMap far(saved, std::move(context));
	EXPECT_NEAR(far.GetZoomLevel(), 196.0, 0.01);
	EXPECT_NEAR(map->GetZoomLevel(), 4.0 + 40.0 / 7.5, 0.01); // zoom 0.1 gives detail 1

	map->SetSize(vector2d(320, 200));
	EXPECT_EQ(map->GetSize(), vector2f(320, 200));
}

TEST_F(SectorMapTest, MapControlsAreRegisteredAndItsAxesMoveTheView)
{
	Input::Manager input(config, nullptr);
	SectorMap::RegisterInputBindings(&input);
	const Input::BindingPage &page = input.bindingPages["MapControls"];
	ASSERT_EQ(page.count("GeneralViewControls"), 1u);
	ASSERT_EQ(page.count("SectorMapViewControls"), 1u);
	EXPECT_EQ(page.at("GeneralViewControls").size(), 7u);
	EXPECT_EQ(page.at("SectorMapViewControls").size(), 2u);
	EXPECT_TRUE(input.HasActionBinding("BindResetOrientationAndZoom"));
	EXPECT_TRUE(input.HasActionBinding("BindMapWarpToSelectedSystem"));
	EXPECT_EQ(input.GetAxisBinding("BindMapViewMoveForward")->positive.activator.keycode, SDLK_w);

	std::unique_ptr<SectorMap> map = MakeMap(&input);
	SectorMap::InputBinding *frame = map->GetInputFrame();
	ASSERT_EQ(frame->moveForward, input.GetAxisBinding("BindMapViewMoveForward"));
	ASSERT_EQ(frame->zoom, input.GetAxisBinding("BindMapViewZoom"));
	// At rest the axes read 0 and nothing moves.
	map->Update(0.1f);
	EXPECT_FALSE(map->IsMoving());
	EXPECT_EQ(map->GetPositionTarget(), vector3f(0, 0, 0));
	// Forward with no turn moves along +y, by dt × zoom detail; the view is then moving.
	frame->moveForward->value = 1.0f;
	map->Update(0.5f);
	frame->moveForward->value = 0.0f;
	EXPECT_TRUE(map->IsMoving());
	EXPECT_NEAR(map->GetPositionTarget().y, 0.5f * map->GetZoomDetail(), 1e-5f);
	EXPECT_NEAR(map->GetPositionTarget().x, 0.0f, 1e-6f);
	for (int i = 0; i < 100; ++i)
		map->Update(0.1f);
	EXPECT_FALSE(map->IsMoving());
}

TEST_F(SectorMapTest, ClickOnAFactionLabelReportsItsHomeworld)
{
	ImGuiHeadless gui;
	Input::Manager input(config, nullptr);
	std::unique_ptr<SectorMap> map = MakeMap(&input);
	map->SetSize(vector2d(400, 300));
	const SystemPath home(3, 4, 5, 0);
	SectorMap::LabelParams &params = map->GetLabelParams();
	params.labels.push_back(std::make_unique<SectorMap::FactionLabel>(&params, vector2f(50, 60), -0.01f, Color(80, 120, 255),
		"Home", "Compact", home));
	ImGui::GetIO().MousePos = ImVec2(52, 58); // inside the diamond
	input.mouseButton[SDL_BUTTON_LEFT] = Input::STATE_RELEASED;
	gui.Frame([&] { map->DrawLabels(true, vector2f(0, 0)); });
	ASSERT_EQ(clicks.size(), 1u);
	EXPECT_EQ(clicks[0], home);
	// With the mouse not enabled (the image not hovered) nothing is tried.
	gui.Frame([&] { map->DrawLabels(false, vector2f(0, 0)); });
	EXPECT_EQ(clicks.size(), 1u);
	EXPECT_EQ(map->GetHoveredLabel(), nullptr);
}
