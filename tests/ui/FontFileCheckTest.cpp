// Fonts are checked before ImGui's baker reads them: it trusts every offset in the file.

#include "ui/FontFileCheck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

	const char *kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

	std::vector<uint8_t> ReadFont()
	{
		// A missing font gives an empty vector, not an error; the tests assert the size first,
		// because the damage functions index into the data unchecked.
		std::ifstream in(kFont, std::ios::binary);
		return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}

	// Font files store numbers with the high byte first, so bytes are combined and written by hand
	// instead of copied.
	uint32_t Get32(const std::vector<uint8_t> &f, size_t at) { return (uint32_t(f[at]) << 24) | (uint32_t(f[at + 1]) << 16) | (uint32_t(f[at + 2]) << 8) | f[at + 3]; }
	void Put16(std::vector<uint8_t> &f, size_t at, uint16_t v)
	{
		f[at] = uint8_t(v >> 8);
		f[at + 1] = uint8_t(v);
	}
	void Put32(std::vector<uint8_t> &f, size_t at, uint32_t v)
	{
		Put16(f, at, uint16_t(v >> 16));
		Put16(f, at + 2, uint16_t(v));
	}

	// The offset of the directory record of a table, and the table's own offset.
	size_t Record(const std::vector<uint8_t> &f, const char *tag)
	{
		// The table count is at byte 4 and the 16-byte records follow the 12-byte header, so
		// record 2 starts at 44.
		const size_t n = (size_t(f[4]) << 8) | f[5];
		for (size_t i = 0; i < n; ++i)
			if (std::string(reinterpret_cast<const char *>(&f[12 + 16 * i]), 4) == tag) return 12 + 16 * i;
		ADD_FAILURE() << "no table " << tag;
		return 0;
	}
	// A record is tag, checksum, offset and length, four bytes each, hence the 8.
	size_t Table(const std::vector<uint8_t> &f, const char *tag) { return Get32(f, Record(f, tag) + 8); }

	// The first Unicode character map's subtable.
	size_t UnicodeMap(const std::vector<uint8_t> &f)
	{
		const size_t cmap = Table(f, "cmap");
		const size_t n = (size_t(f[cmap + 2]) << 8) | f[cmap + 3];
		for (size_t i = 0; i < n; ++i) {
			const size_t rec = cmap + 4 + 8 * i;
			const int platform = (f[rec] << 8) | f[rec + 1], encoding = (f[rec + 2] << 8) | f[rec + 3];
			// Platform 0 is Unicode; platform 3 is Windows, where encodings 1 and 10 are Unicode.
			// The stored offset counts from the start of the cmap table, so cmap is added.
			if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) return cmap + Get32(f, rec + 4);
		}
		ADD_FAILURE() << "no Unicode map";
		return 0;
	}

} // namespace

TEST(FontFileCheck, TheInstalledFontPasses)
{
	const std::vector<uint8_t> font = ReadFont();
	ASSERT_GT(font.size(), 100000u) << kFont;
	std::string reason;
	EXPECT_TRUE(KxGui::CheckFontData(font.data(), font.size(), reason)) << reason;
}

TEST(FontFileCheck, DamagedFontsAreRefusedWithAReason)
{
	const std::vector<uint8_t> good = ReadFont();
	ASSERT_GT(good.size(), 100000u) << kFont;
	// Each case damages a copy of the good font and gives a part of the reason expected. For
	// example, a metrics count of 0xFFFF at four bytes each would need 262140 bytes of hmtx, and a
	// count of 0 leaves no width for any glyph.
	const struct {
		const char *what;
		std::function<void(std::vector<uint8_t> &)> damage;
		const char *reason;
	} cases[] = {
		{ "empty", [](auto &f) { f.clear(); }, "too short" },
		{ "header only", [](auto &f) { f.resize(11); }, "too short" },
		{ "directory cut", [](auto &f) { f.resize(40); }, "table directory" },
		{ "truncated to half", [](auto &f) { f.resize(f.size() / 2); }, "outside the file" },
		{ "last byte missing", [](auto &f) { f.pop_back(); }, "outside the file" },
		{ "glyph table offset beyond the file", [](auto &f) { Put32(f, Record(f, "glyf") + 8, 0xFFFFFF00u); }, "table 'glyf' lies outside the file" },
		{ "garbage", [](auto &f) { for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 2654435761u >> 13); }, "" },
		{ "glyph location past the glyph table",
			[](auto &f) {
				// The low byte of the location format in head: non-zero means four-byte offsets,
				// zero means two-byte offsets stored halved. Entry 10 is overwritten at the width
				// the font uses.
				const bool longOffsets = f[Table(f, "head") + 51] != 0;
				const size_t loca = Table(f, "loca");
				if (longOffsets)
					Put32(f, loca + 4 * 10, 0x7FFFFFF0u);
				else
					Put16(f, loca + 2 * 10, 0xFFF0);
			},
			"lies outside the glyph table" },
		{ "metrics count beyond the metrics table", [](auto &f) { Put16(f, Table(f, "hhea") + 34, 0xFFFF); }, "horizontal metrics" },
		{ "no glyph count for the metrics", [](auto &f) { Put16(f, Table(f, "hhea") + 34, 0); }, "horizontal metrics" },
		{ "character map search range", [](auto &f) { Put16(f, UnicodeMap(f) + 8, 0x7FFE); }, "segment table" },
		{ "character map beyond its table", [](auto &f) { Put32(f, Table(f, "cmap") + 8, 0x7FFFFFFFu); }, "character map" },
	};
	for (const auto &c : cases) {
		std::vector<uint8_t> font = good;
		c.damage(font);
		std::string reason;
		EXPECT_FALSE(KxGui::CheckFontData(font.data(), font.size(), reason)) << c.what;
		EXPECT_FALSE(reason.empty()) << c.what;
		// An empty expected text is found at position 0, so garbage may be refused for any reason,
		// provided that one is given.
		EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
	}
}
