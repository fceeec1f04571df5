// Every icon glyph the editor and the UI layer draw must be a drawn cell of an icon sheet in the
// font it is drawn with: a codepoint outside the sheet's grid falls back to "?", and a cell left
// empty draws nothing. The fonts are baked from the checkout's data in memory (no window).

#include "support/TestData.h"
#include "support/ImGuiHeadless.h"
#include "ui/Instance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

	struct IconUse {
		const char *font; // the font family the glyph is drawn with
		uint16_t codepoint;
		const char *use;
	};

	// The editor's own font is "orvalline" (the default UI font); "icons" is the large-icon font
	// of the welcome screen's buttons.
	const IconUse ICONS[] = {
		{ "orvalline", 0xF023, "star body, model viewer lights" },
		{ "orvalline", 0xF024, "asteroid body" },
		{ "orvalline", 0xF025, "gravity point body" },
		{ "orvalline", 0xF033, "rocky planet body" },
		{ "orvalline", 0xF043, "moon body" },
		{ "orvalline", 0xF053, "gas giant body" },
		{ "orvalline", 0xF055, "model viewer pause" },
		{ "orvalline", 0xF056, "model viewer play" },
		{ "orvalline", 0xF05F, "system editor default value" },
		{ "orvalline", 0xF064, "system map clock back fast" },
		{ "orvalline", 0xF065, "system map clock back" },
		{ "orvalline", 0xF066, "system map clock back slow" },
		{ "orvalline", 0xF068, "system map clock forward slow" },
		{ "orvalline", 0xF069, "system map clock forward" },
		{ "orvalline", 0xF06A, "system map clock forward fast" },
		{ "orvalline", 0xF063, "orbital starport body" },
		{ "orvalline", 0xF073, "surface starport body" },
		{ "orvalline", 0xF077, "system map clock back to the epoch" },
		{ "orvalline", 0xF082, "debug window renderer tab" },
		{ "orvalline", 0xF088, "help marker" },
		{ "orvalline", 0xF092, "debug window world view tab" },
		{ "orvalline", 0xF0CA, "model viewer vertical grids" },
		{ "orvalline", 0xF0C7, "system editor random value" },
		{ "orvalline", 0xF0CB, "model viewer grid" },
		{ "orvalline", 0xF0EB, "system map current time" },
		{ "orvalline", 0xF0F0, "debug window performance tab" },
		{ "icons", 0xF073, "welcome screen model viewer" },
		{ "icons", 0xF08E, "welcome screen system editor" },
	};

	constexpr int SIZE = 16;

	// Pixels of the glyph's rectangle in the atlas with any coverage.
	int InkedPixels(const ImFontGlyph *g)
	{
		unsigned char *pixels = nullptr;
		int w = 0, h = 0;
		ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
		int n = 0;
		for (int y = int(g->V0 * float(h)); y < int(g->V1 * float(h)); ++y)
			for (int x = int(g->U0 * float(w)); x < int(g->U1 * float(w)); ++x)
				n += pixels[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3] > 64;
		return n;
	}

	// The private-use codepoints written as UTF-8 escapes ("\xEF\x80\xA3") in the sources below dir.
	std::set<uint16_t> CodepointsInSources(const std::filesystem::path &dir)
	{
		static const std::regex escape(R"(\\x([eE][eEfF])\\x([89abAB][0-9a-fA-F])\\x([89abAB][0-9a-fA-F]))");
		std::set<uint16_t> found;
		for (const auto &entry : std::filesystem::recursive_directory_iterator(dir)) {
			const std::string ext = entry.path().extension().string();
			if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
			std::ifstream in(entry.path(), std::ios::binary);
			std::stringstream text;
			text << in.rdbuf();
			const std::string s = text.str();
			for (auto it = std::sregex_iterator(s.begin(), s.end(), escape); it != std::sregex_iterator(); ++it) {
				const unsigned b0 = unsigned(std::stoul((*it)[1].str(), nullptr, 16));
				const unsigned b1 = unsigned(std::stoul((*it)[2].str(), nullptr, 16));
				const unsigned b2 = unsigned(std::stoul((*it)[3].str(), nullptr, 16));
				const unsigned c = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
				if (c >= 0xE000 && c <= 0xF8FF) found.insert(uint16_t(c));
			}
		}
		return found;
	}

} // namespace

TEST(EditorIcons, EveryIconInTheSourcesIsInTheTable)
{
	std::set<uint16_t> listed;
	for (const IconUse &icon : ICONS)
		listed.insert(icon.codepoint);
	const std::filesystem::path src = std::filesystem::path(KX_SOURCE_DIR) / "src";
	std::set<uint16_t> used = CodepointsInSources(src / "editor");
	used.merge(CodepointsInSources(src / "ui"));
	ASSERT_FALSE(used.empty()) << "the scan found no icon at all";
	for (uint16_t c : used)
		EXPECT_TRUE(listed.count(c)) << "U+" << std::hex << std::uppercase << c << " is drawn but not in the table";
}

TEST(EditorIcons, EveryIconTheEditorDrawsIsADrawnGlyph)
{
	GraphicsTest::GameData data;
	ImGuiHeadless imgui;
	RefCountedPtr<KxGui::Instance> ui(new KxGui::Instance(nullptr));
	for (const IconUse &icon : ICONS)
		ui->GetFont(icon.font, SIZE);
	ui->BakeFonts(); // no task graph: the sheets are rasterised in place

	for (const IconUse &icon : ICONS) {
		SCOPED_TRACE(testing::Message() << icon.font << " U+" << std::hex << std::uppercase << icon.codepoint << " (" << icon.use << ")");
		ImFont *font = ui->GetFont(icon.font, SIZE);
		ASSERT_NE(font, nullptr);
		const ImFontGlyph *glyph = font->FindGlyphNoFallback(ImWchar(icon.codepoint));
		if (!glyph) {
			ADD_FAILURE() << "no glyph: drawn as the fallback";
			continue;
		}
		EXPECT_FLOAT_EQ(glyph->X1 - glyph->X0, float(SIZE));
		// A drawn icon covers a fair part of its cell; an empty cell covers nothing.
		EXPECT_GE(InkedPixels(glyph), SIZE * SIZE / 10) << "the sheet's cell is empty";
	}
	// A cell the sheet leaves empty is a glyph without ink: the check above can tell.
	const ImFontGlyph *blank = ui->GetFont("orvalline", SIZE)->FindGlyphNoFallback(0xF0FF);
	ASSERT_NE(blank, nullptr);
	EXPECT_EQ(InkedPixels(blank), 0);
	ui->Uninit();
}
