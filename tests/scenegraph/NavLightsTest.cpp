/*
 * Tests how navigation lights are set up from node names, how they blink and how their state is
 * saved. Constructing the lights on a model puts a billboard under each transform whose name
 * starts with "navlight_", and Update then shows or hides it by colour, mask and clock. The
 * texture cells are static data, so each test that needs them calls Init before building lights
 * and Uninit at the end.
 */
#include "SceneTestSupport.h"

#include "scenegraph/Billboard.h"
#include "scenegraph/MatrixTransform.h"
#include "scenegraph/Model.h"
#include "scenegraph/NavLights.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

using namespace SceneGraph;
using SceneTest::RecordingRenderer;

namespace {

	// Its six names cover a colour right after the prefix, a colour further along, pads with and
	// without a number, and a name with no special meaning.
	struct LitModel {
		std::unique_ptr<Model> model;
		explicit LitModel(RecordingRenderer &r) :
			model(new Model(&r, "lit"))
		{
			for (const char *name : { "navlight_left_red", "navlight_redtop", "navlight_green1", "navlight_pad3", "navlight_pad", "navlight_tail" }) {
				MatrixTransform *t = new MatrixTransform(&r, matrix4x4f::Identity());
				t->SetName(name);
				model->GetRoot()->AddChild(t);
			}
		}
	};

	// (color, mask) of the light under the transform of that name.
	const NavLights::LightBulb *Find(const NavLights &lights, Model &m, const std::string &name)
	{
		// Identifies a light by its billboard's parent, since the light itself does not store the
		// name. The result is null if the node has no light, and a pointer into the group's
		// storage otherwise.
		Node *t = m.GetRoot()->FindNode(name);
		for (const auto &group : lights.GetGroups())
			for (const NavLights::LightBulb &b : group.second)
				if (b.billboard->GetParent() == t) return &b;
		return nullptr;
	}

} // namespace

// Red and green lights get complementary masks, so exactly one of the two is lit at a time. A
// pad's number becomes its group, and a pad without one falls into group 0.
TEST(NavLights, GroupsColoursAndMasksFromNames)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	NavLights::Init(&r);
	LitModel lit(r);
	NavLights lights(lit.model.get(), 8.f);
	struct Case {
		const char *name;
		uint8_t color, mask, group;
	};
	const Case cases[] = {
		{ "navlight_left_red", NavLights::NAVLIGHT_STATIC, 0xFF, 0 }, // only the text right after the prefix counts
		{ "navlight_redtop", NavLights::NAVLIGHT_RED, 0x0F, 0 },
		{ "navlight_green1", NavLights::NAVLIGHT_GREEN, 0xF0, 0 },
		{ "navlight_pad3", NavLights::NAVLIGHT_STATIC, 0xF8, 3 },
		{ "navlight_pad", NavLights::NAVLIGHT_STATIC, 0xF8, 0 },
		{ "navlight_tail", NavLights::NAVLIGHT_STATIC, 0xFF, 0 },
	};
	for (const Case &c : cases) {
		const NavLights::LightBulb *b = Find(lights, *lit.model, c.name);
		ASSERT_TRUE(b) << c.name;
		EXPECT_EQ(b->color, c.color) << c.name;
		EXPECT_EQ(b->mask, c.mask) << c.name;
		EXPECT_EQ(b->group, c.group) << c.name;
	}
	EXPECT_EQ(Find(lights, *lit.model, "navlight_green1")->billboard->GetColorUVoffset(), vector2f(0.5f, 0.f));
	NavLights::Uninit();
}

// With a cycle of 8 seconds each of the eight mask bits covers one second, lowest bit first. The
// steps below stop at 0.5 (bit 0) and 4.5 (bit 4).
TEST(NavLights, BlinkingSwitchingRecolouringAndSaving)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	NavLights::Init(&r);
	LitModel lit(r);
	NavLights lights(lit.model.get(), 8.f);
	// A light is switched through its billboard's node mask: only a lit one takes part in the
	// transparent pass.
	auto shines = [&](const char *name) { return Find(lights, *lit.model, name)->billboard->GetNodeMask() == NODE_TRANSPARENT; };

	lights.Update(0.5f); // disabled: all dark, clock kept
	EXPECT_FALSE(shines("navlight_tail"));
	EXPECT_EQ(lights.GetTime(), 0.f);

	lights.SetEnabled(true);
	lights.Update(0.5f);
	EXPECT_TRUE(shines("navlight_redtop"));
	EXPECT_FALSE(shines("navlight_green1"));
	// The clock is now at 4.5, so bit 4 decides: clear in 0x0F, set in 0xF0 and in the pad's 0xF8.
	lights.Update(4.0f);
	EXPECT_FALSE(shines("navlight_redtop"));
	EXPECT_TRUE(shines("navlight_green1"));
	EXPECT_TRUE(shines("navlight_pad3"));

	lights.SetColor(3, NavLights::NAVLIGHT_OFF);
	// A step of zero refreshes the lights without moving the clock, so any change comes from the
	// colour alone.
	lights.Update(0.f);
	EXPECT_FALSE(shines("navlight_pad3"));
	// Switching off hides the light but leaves its texture cell as it was.
	EXPECT_EQ(Find(lights, *lit.model, "navlight_pad3")->billboard->GetColorUVoffset(), vector2f(0.f, 0.5f));
	lights.SetColor(3, NavLights::NAVLIGHT_DOCKING);
	lights.Update(0.f);
	EXPECT_TRUE(shines("navlight_pad3"));
	EXPECT_EQ(Find(lights, *lit.model, "navlight_pad3")->billboard->GetColorUVoffset(), vector2f(0.5f, 0.5f));

	Json saved = Json::object();
	lights.SaveToJson(saved);
	NavLights other(lit.model.get(), 8.f);
	other.LoadFromJson(saved);
	// 0.5 + 4.0: the first update ran while the lights were disabled and added nothing.
	EXPECT_EQ(other.GetTime(), 4.5f);
	EXPECT_TRUE(other.IsEnabled());
	EXPECT_THROW(other.LoadFromJson(Json::object()), Json::exception);
	NavLights::Uninit();
}

// Each half is read by itself: one that is missing or not a number becomes 0 and does not spoil
// the other.
TEST(NavLights, UVOffsets)
{
	const std::pair<const char *, vector2f> cases[] = {
		{ "0.5,0.25", vector2f(0.5f, 0.25f) },
		{ "0.5", vector2f(0.5f, 0.f) },
		{ "x,0.5", vector2f(0.f, 0.5f) },
		{ "", vector2f(0.f, 0.f) },
	};
	for (const auto &c : cases) EXPECT_EQ(NavLights::ParseUVOffset(c.first), c.second) << c.first;
}

TEST(NavLights, CellsComeFromTheIniFile)
{
	SceneTest::GameData data;
	// Has to be written before Init, which reads it. A key that is absent keeps its default cell,
	// but one with an unreadable value becomes (0, 0) instead of falling back to the default.
	data.Write("textures/NavLights.ini", "RightOrFreeUVOffset=0.25,0.75\nDockingUVOffset=oops\n");
	RecordingRenderer r;
	NavLights::Init(&r);
	EXPECT_EQ(NavLights::GetCell(NavLights::NAVLIGHT_GREEN), vector2f(0.25f, 0.75f));
	EXPECT_EQ(NavLights::GetCell(NavLights::NAVLIGHT_DOCKING), vector2f(0.f, 0.f));
	EXPECT_EQ(NavLights::GetCell(NavLights::NAVLIGHT_RED), vector2f(0.f, 0.f)); // the default
	EXPECT_EQ(NavLights::GetCell(NavLights::NAVLIGHT_STATIC), vector2f(0.f, 0.5f));
	NavLights::Uninit();
}
