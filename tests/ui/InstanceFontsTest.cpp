// Font definition files as the instance finds them in the game data (no window needed).

#include "support/TestData.h"
#include "core/IniConfig.h"
#include "filesystem/ModLoader.h"
#include "graphics/Renderer.h"
#include "support/ImGuiHeadless.h"
#include "support/LogCapture.h"
#include "ui/Instance.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

TEST(KxGuiInstanceFonts, DefinitionFilesByNameAndOrder)
{
	GraphicsTest::GameData data;
	data.Write("fonts/upper.JSON", R"({"name": "upper", "faces": [{"fontFile": "DejaVuSans.ttf"}]})");
	data.Write("fonts/later.json.bak", R"({"name": "bak", "faces": [{"fontFile": "DejaVuSans.ttf"}]})");
	data.Write("fonts/broken.json", R"({"name": "broken", "faces": [{"svgFile": "x.svg"}]})");
	data.Write("fonts/notjson.json", "{ nope");
	TestSupport::LogCapture log;
	RefCountedPtr<KxGui::Instance> ui(new KxGui::Instance(nullptr));
	const auto &defs = ui->GetFontDefinitions();
	EXPECT_EQ(defs.count("upper"), 1u);
	EXPECT_EQ(defs.count("bak"), 0u);
	EXPECT_EQ(defs.count("broken"), 0u);
	EXPECT_EQ(log.Count("Malformed font definition file fonts/broken.json, not loading."), 1);
	EXPECT_GE(log.Count("fonts/notjson.json"), 1); // the parser names it as well
	// The shipped default font exists and is requested at construction: the next frame bakes it.
	ASSERT_EQ(defs.count("orvalline"), 1u);
	EXPECT_NE(ui->GetFontInstance("orvalline", 14), nullptr);
	EXPECT_TRUE(ui->AreFontsDirty());
	EXPECT_EQ(log.Count("Loaded KxGui fonts from disk:"), 1);
	EXPECT_EQ(log.Count("font upper:0"), 1);
}

TEST(KxGuiInstanceFonts, NoDefaultDefinitionIsAnErrorNotACrash)
{
	GraphicsTest::GameData data;
	// The test folder's own definition replaces the shipped default under the same name with
	// nothing valid, so the default is simply not there.
	data.Write("fonts/orvalline.json", R"({"name": "", "faces": []})");
	TestSupport::LogCapture log;
	RefCountedPtr<KxGui::Instance> ui(new KxGui::Instance(nullptr));
	EXPECT_EQ(ui->GetFontDefinitions().count("orvalline"), 0u);
	EXPECT_EQ(ui->GetFontInstance("orvalline", 14), nullptr);
	EXPECT_EQ(log.Count("No font definition with name orvalline"), 1);
}

namespace {

	std::string ReadDejaVu()
	{
		std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}

	// A mod "badfonts" in a temporary user folder, in front of the test's game data.
	class ModFonts : public ::testing::Test {
	protected:
		void SetUp() override
		{
			data.Write("fonts/orvalline.json", R"({"name": "orvalline", "faces": [{"fontFile": "DejaVuSans.ttf"}]})");
			dejaVu = ReadDejaVu();
			ASSERT_GT(dejaVu.size(), 100000u);
		}
		void TearDown() override { ModLoader::UnloadMods(); }
		void LoadMods()
		{
			IniConfig config;
			ModLoader::LoadMods(config, userFolder, FileSystem::gameDataFiles);
		}
		void WriteMod(const std::string &path, const std::string &bytes) { user.Write("mods/badfonts/" + path, bytes); }

		GraphicsTest::GameData data;
		TestSupport::TempDir user;
		FileSystem::FileSourceFS userFolder { user.Path() };
		ImGuiHeadless imgui;
		std::string dejaVu;
	};

} // namespace

TEST_F(ModFonts, ADamagedFontIsNamedWithItsModAndTheDefaultFontStandsIn)
{
	// A font cut short and one of garbage; ImGui's own reader would crash or assert on either.
	WriteMod("fonts/cut.json", R"({"name": "cut", "faces": [{"fontFile": "Cut.ttf"}]})");
	WriteMod("fonts/Cut.ttf", dejaVu.substr(0, dejaVu.size() / 3));
	WriteMod("fonts/junk.json", R"({"name": "junk", "faces": [{"fontFile": "Junk.ttf"}]})");
	WriteMod("fonts/Junk.ttf", std::string(5000, '\x5a'));
	LoadMods();
	TestSupport::LogCapture log;
	RefCountedPtr<KxGui::Instance> ui(new KxGui::Instance(nullptr));
	EXPECT_EQ(ui->GetFont("cut", 20), nullptr);
	EXPECT_EQ(ui->GetFont("junk", 20), nullptr);
	ui->BakeFonts();

	ImFont *standIn = ui->GetFont(KxGui::Instance::DEFAULT_FONT, KxGui::Instance::kDefaultFontSize);
	ASSERT_NE(standIn, nullptr);
	EXPECT_EQ(ui->GetFont("cut", 20), standIn);
	EXPECT_EQ(ui->GetFont("junk", 20), standIn);
	EXPECT_FALSE(ui->AreFontsDirty()) << "a font that fell back is not asked for again every frame";
	for (const char *file : { "Cut.ttf", "Junk.ttf" }) {
		EXPECT_EQ(log.Count(user / "mods/badfonts/fonts/" + file + " (mod 'badfonts') cannot be used"), 1) << file;
	}
	// The check is made once per file, not at every rebuild.
	ui->BakeFonts();
	EXPECT_EQ(log.Count("cannot be used"), 2);
}

TEST_F(ModFonts, ScalesAreKeptWithinWhatTheAtlasCanHold)
{
	// 1e300 is a valid JSON number that no float holds: it was infinite once read.
	WriteMod("fonts/scales.json", R"({"name": "scales", "faces": [
		{"fontFile": "DejaVuSans.ttf", "scale": 0}, {"fontFile": "DejaVuSans.ttf", "scale": -2},
		{"fontFile": "DejaVuSans.ttf", "scale": 1e300}, {"fontFile": "DejaVuSans.ttf", "scale": 1000},
		{"fontFile": "DejaVuSans.ttf", "scale": 0.5}]})");
	LoadMods();
	TestSupport::LogCapture log;
	RefCountedPtr<KxGui::Instance> ui(new KxGui::Instance(nullptr));
	const std::vector<KxGui::FontFace> &faces = ui->GetFontDefinitions().at("scales").faces;
	ASSERT_EQ(faces.size(), 5u);
	const float expected[] = { 1.0f, 1.0f, KxGui::kMaxFontScale, KxGui::kMaxFontScale, 0.5f };
	for (size_t i = 0; i < faces.size(); ++i)
		EXPECT_EQ(faces[i].scale, expected[i]) << i;
	EXPECT_EQ(log.Count("Font definition fonts/scales.json: face DejaVuSans.ttf has \"scale\""), 4);

	// Baked at a size far beyond any screen: the glyphs stop at the pixel bound and the atlas
	// fits a texture.
	ui->GetFont("scales", 5000);
	ui->BakeFonts();
	ImFont *font = ui->GetFont("scales", 5000);
	ASSERT_NE(font, nullptr);
	EXPECT_EQ(font->FontSize, float(KxGui::kMaxFontPixels));
	const ImFontAtlas *atlas = ImGui::GetIO().Fonts;
	EXPECT_GT(atlas->TexHeight, 0);
	EXPECT_LE(atlas->TexWidth, Graphics::Renderer::kDefaultMaxTextureSize);
	EXPECT_LE(atlas->TexHeight, Graphics::Renderer::kDefaultMaxTextureSize);
	EXPECT_EQ(log.Count("larger than the renderer's largest texture"), 0);
}
