// Font definition files as the instance finds them in the game data (no window needed).

#include "../graphics/TestData.h"
#include "support/LogCapture.h"
#include "ui/Instance.h"

#include <gtest/gtest.h>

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
