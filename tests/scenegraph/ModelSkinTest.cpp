/*
 * Exercises ModelSkin, which holds three colours, four decal names and a label, through its three
 * uses. Saving and loading go through JSON, where a malformed save raises
 * SavedGameCorruptException. Random colours are compared with a second generator of the same seed
 * that repeats the draws by hand. Apply is checked by its effect on a model: decal textures, the
 * colour map's texels and the label's geometry.
 */
#include "core/Random.h"
#include "core/SavedGameCorruptException.h"
#include "scenegraph/Label3D.h"
#include "scenegraph/Model.h"
#include "scenegraph/ModelSkin.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace SceneGraph;
using SceneTest::MakeMaterial;
using SceneTest::RecordingRenderer;

TEST(SceneGraphModelSkin, NewSkinSavesItsDefaults)
{
	ModelSkin skin;
	Json out = Json::object();
	skin.SaveToJson(out);
	EXPECT_EQ(out, Json::parse(R"({"model_skin": {"colors": [[0,0,0,255],[0,0,0,255],[0,0,0,255]], "decals": ["","","",""], "label": ""}})"));
}

TEST(SceneGraphModelSkin, LoadKeepsWhatTheSaveDoesNotReplace)
{
	ModelSkin skin;
	skin.SetDecal("old", 2);
	// The second colour is a number instead of an array, and the decal list has one entry instead
	// of four. Neither is an error: slots without a usable value keep what they had, so decal 2
	// stays "old".
	skin.LoadFromJson(Json::parse(R"({"model_skin": {"colors": [[255,0,0,255], 7, [0,0,255,128]], "decals": ["stripes"], "label": "KX-42"}})"));
	EXPECT_EQ(skin.GetColors(), (std::vector<Color> { Color(255, 0, 0, 255), Color(0, 0, 0, 255), Color(0, 0, 255, 128) }));
	EXPECT_EQ(skin.GetDecal(0), "stripes");
	EXPECT_EQ(skin.GetDecal(1), "");
	EXPECT_EQ(skin.GetDecal(2), "old");
	EXPECT_EQ(skin.GetLabel(), "KX-42");

	ModelSkin copy = skin;
	Json out = Json::object();
	copy.SaveToJson(out);
	ModelSkin back;
	// Going through dump and parse checks the text form, as a saved game would be read back.
	back.LoadFromJson(Json::parse(out.dump()));
	EXPECT_EQ(back.GetColors(), skin.GetColors());
	EXPECT_EQ(back.GetDecal(2), "old");
	EXPECT_EQ(back.GetLabel(), "KX-42");
}

TEST(SceneGraphModelSkin, MalformedSavesAreCorrupt)
{
	// In turn: no model_skin, an array in its place, two colours instead of three, decals that are
	// no array, a label of the wrong type, no label, a channel that is a string, and a colour with
	// two channels. A colour that is an array must therefore be well formed, while a non-array is
	// tolerated.
	const char *bad[] = {
		R"({})",
		R"({"model_skin": []})",
		R"({"model_skin": {"colors": [[1,2,3,4],[1,2,3,4]], "decals": [], "label": ""}})",
		R"({"model_skin": {"colors": [[1,2,3,4],[1,2,3,4],[1,2,3,4]], "decals": "none", "label": ""}})",
		R"({"model_skin": {"colors": [[1,2,3,4],[1,2,3,4],[1,2,3,4]], "decals": [], "label": 5}})",
		R"({"model_skin": {"colors": [[1,2,3,4],[1,2,3,4],[1,2,3,4]], "decals": []}})",
		R"({"model_skin": {"colors": [[1,"x",3,4],[1,2,3,4],[1,2,3,4]], "decals": [], "label": ""}})",
		R"({"model_skin": {"colors": [[1,2],[1,2,3,4],[1,2,3,4]], "decals": [], "label": ""}})",
	};
	for (const char *text : bad) {
		ModelSkin skin;
		EXPECT_THROW(skin.LoadFromJson(Json::parse(text)), SavedGameCorruptException) << text;
	}
}

TEST(SceneGraphModelSkin, DecalSlotsOutsideTheFourAreRefused)
{
	ModelSkin skin;
	skin.SetDecal("a", 3);
	EXPECT_EQ(skin.GetDecal(3), "a");
	EXPECT_THROW(skin.SetDecal("b", 4), std::out_of_range);
	EXPECT_THROW(skin.ClearDecal(7), std::out_of_range);
	// The refused calls must leave the valid slots as they were.
	EXPECT_EQ(skin.GetDecal(3), "a");
	skin.ClearDecal(3);
	EXPECT_EQ(skin.GetDecal(3), "");
}

TEST(SceneGraphModelSkin, RandomColoursAreReproducibleAndTakeNineDraws)
{
	for (uint32_t seed : { 1u, 42u, 0xDEADBEEFu, 77777u }) {
		// a and b show that equal seeds give equal colours; twin follows the same sequence by
		// hand.
		Random a(seed), b(seed), twin(seed);
		ModelSkin s1, s2;
		s1.SetRandomColors(a);
		s2.SetRandomColors(b);
		EXPECT_EQ(s1.GetColors(), s2.GetColors());
		ASSERT_EQ(s1.GetColors().size(), 3u);

		// The same draws, read by hand: hue, saturation, brightness per colour.
		for (int i = 0; i < 3; ++i) {
			// Hue runs from 0 to 361 and saturation from 55 to 101, since 55 + 46 = 101. Both
			// ranges reach one past their usual end, which the checks below handle apart.
			const int hue = int(twin.Int32() % 362u);
			const int saturation = 55 + int(twin.Int32() % 47u);
			// Drawn before the test for hue 361, because a black colour uses up its three draws
			// too; otherwise twin would fall out of step.
			const uint32_t brightnessDraw = twin.Int32();
			const Color &c = s1.GetColors()[size_t(i)];
			EXPECT_EQ(c.a, 255);
			if (hue == 361) {
				EXPECT_EQ(c, Color(0, 0, 0, 255));
				continue;
			}
			// Hues from 334 up (wrapped reds) have a brightness floor of at least 50.
			const int floor = hue >= 334 && hue < 360 ? (saturation <= 60 ? 85 : saturation <= 70 ? 78
																: saturation <= 80				  ? 140 - saturation
																: saturation <= 90				  ? 60
																: saturation <= 100				  ? 55
																								  : 0)
													  : 0;
			// The modulus makes the range floor to 101. With saturation 60 and a red hue the floor
			// is 85, so the draw is taken modulo 17 and gives 85 to 101.
			const int brightness = floor + int(brightnessDraw % uint32_t(100 - floor + 2));
			if (brightness > 100 || saturation > 100) continue; // out-of-range values wrap bytes
			// The largest channel is the brightness, the smallest brightness × (1 − saturation).
			const double v = brightness / 100.0, s = saturation / 100.0;
			// With brightness 50 and saturation 75, the largest channel is 0.5 × 255 = 127.5, cut
			// to 127, and the smallest 0.5 × 0.25 × 255 = 31.875, cut to 31.
			const int hi = std::max({ c.r, c.g, c.b }), lo = std::min({ c.r, c.g, c.b });
			EXPECT_EQ(hi, int(std::floor(v * 255.0))) << seed << " " << i;
			EXPECT_EQ(lo, int(std::floor(v * (1.0 - s) * 255.0))) << seed << " " << i;
		}
		EXPECT_EQ(a.Int32(), twin.Int32()); // nine draws exactly
	}
}

TEST(SceneGraphModelSkin, ApplySetsColoursDecalsAndLabel)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	Model model(&r, "skinned");
	RefCountedPtr<Graphics::Material> hull(MakeMaterial(&r, true));
	model.GetMaterials().push_back({ "hull", hull });
	RefCountedPtr<Graphics::Material> decals[4];
	for (unsigned int i = 0; i < 4; ++i) {
		decals[i].Reset(MakeMaterial(&r));
		model.SetDecalMaterial(i, decals[i].Get());
	}
	// The font has one glyph, id 75, which is the letter K; the label set below uses no other.
	auto font = Text::DistanceFieldFont::FromText("info size=10\ncommon lineHeight=10 scaleW=64 scaleH=64\nchars count=1\nchar id=75 width=8 height=10 xadvance=10\n", nullptr);
	Label3D *label = new Label3D(&r, font);
	model.GetRoot()->AddChild(label);
	// Read before anything is assigned, this is the texture that an empty decal slot shows.
	Graphics::Texture *transparent = model.GetDecalTexture(0);
	RefCountedPtr<Graphics::Texture> other(r.CreateTexture(Graphics::TextureDescriptor()));
	// Slot 0 now holds another texture, so Apply has to reset empty slots, not merely skip them.
	model.SetDecalTexture(other.Get(), 0);

	ModelSkin skin;
	skin.SetColors({ Color(10, 20, 30), Color(40, 50, 60), Color(70, 80, 90) });
	skin.SetDecal("kestrel", 2);
	skin.SetLabel("KK");
	skin.Apply(&model);

	// The decal name becomes a path under textures/decals, and the lookup finds the texture that
	// Apply put in the renderer's cache.
	Graphics::Texture *decal = r.GetCachedTexture("decal", "textures/decals/kestrel.dds");
	ASSERT_NE(decal, nullptr);
	EXPECT_EQ(model.GetDecalTexture(2), decal);
	for (unsigned int i : { 0u, 1u, 3u })
		EXPECT_EQ(model.GetDecalTexture(i), transparent) << i;
	auto *colors = dynamic_cast<SceneTest::RecordingTexture *>(model.GetColorMapTexture());
	ASSERT_NE(colors, nullptr);
	EXPECT_EQ(colors->GetDescriptor().format, Graphics::RGB_888);
	// Four texels each of white, primary, secondary and trim.
	std::vector<uint8_t> expected;
	// The format has no alpha, so 16 texels of three bytes make 48 bytes.
	for (const Color &c : { Color(255, 255, 255), Color(10, 20, 30), Color(40, 50, 60), Color(70, 80, 90) })
		for (int i = 0; i < 4; ++i)
			expected.insert(expected.end(), { c.r, c.g, c.b });
	EXPECT_EQ(colors->texels, expected);
	// Two glyphs of two triangles each make 2 × 6 = 12 vertices.
	EXPECT_EQ(label->GetGeometry().GetNumVerts(), 12u);
}
