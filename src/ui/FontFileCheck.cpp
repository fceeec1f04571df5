/*
 * Decides whether a font's bytes may be baked, in two stages that both have to pass. First the
 * table directory is read into a map by tag, and the metrics, glyph locations and character map
 * are compared with the table lengths found there. Then FreeType opens the same bytes, must still
 * offer the character map chosen in the first stage, and loads the glyphs one by one. The first
 * stage to fail leaves its explanation in reason.
 */
#include "ui/FontFileCheck.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fmt/format.h>

#include <map>
#include <utility>

namespace KxGui {

	namespace {

		// Font files store numbers big-endian, so they are put together byte by byte, which also
		// works at unaligned addresses.
		uint16_t U16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
		uint32_t U32(const uint8_t *p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

		struct Table {
			size_t offset = 0;
			size_t length = 0;
		};

		// The table directory of the font at fontOffset; every table must lie inside the file.
		bool ReadTables(const uint8_t *data, size_t size, size_t fontOffset, std::map<std::string, Table> &tables, std::string &reason)
		{
			// Testing the offset first keeps the unsigned subtraction from wrapping; the length
			// tests further down use the same order.
			if (fontOffset > size || size - fontOffset < 12) {
				reason = "the file is too short for a font header";
				return false;
			}
			const uint32_t numTables = U16(data + fontOffset + 4);
			if (size - fontOffset - 12 < size_t(numTables) * 16) {
				reason = "the table directory runs past the end of the file";
				return false;
			}
			for (uint32_t i = 0; i < numTables; ++i) {
				const uint8_t *rec = data + fontOffset + 12 + size_t(i) * 16;
				const std::string tag(reinterpret_cast<const char *>(rec), 4);
				const uint64_t offset = U32(rec + 8), length = U32(rec + 12);
				if (offset > size || length > size - offset) {
					reason = fmt::format("table '{}' lies outside the file", tag);
					return false;
				}
				tables[tag] = Table { size_t(offset), size_t(length) };
			}
			return true;
		}

		// pick: the platform and encoding of the character map the baker will use.
		bool CheckTables(const uint8_t *data, const std::map<std::string, Table> &tables, std::pair<int, int> &pick, std::string &reason)
		{
			// The minimum length covers the fields read from the table later: "hhea" needs 36
			// bytes because a 16-bit count is read at offset 34.
			auto find = [&](const char *tag, size_t minLength) -> const Table * {
				auto it = tables.find(tag);
				if (it == tables.end() || it->second.length < minLength) {
					reason = fmt::format("table '{}' is missing or too short", tag);
					return nullptr;
				}
				return &it->second;
			};
			const Table *head = find("head", 54), *hhea = find("hhea", 36), *maxp = find("maxp", 6), *hmtx = nullptr, *cmap = nullptr;
			if (!head || !hhea || !maxp || !(cmap = find("cmap", 4)) || !(hmtx = find("hmtx", 0))) return false;

			const uint32_t numGlyphs = U16(data + maxp->offset + 4);
			const uint32_t numMetrics = U16(data + hhea->offset + 34);
			// A full metric takes 4 bytes and each glyph beyond the last one only 2: 3 metrics for
			// 10 glyphs need 12 + 14 = 26 bytes.
			if (numMetrics == 0 || size_t(numMetrics) * 4 + size_t(numGlyphs > numMetrics ? numGlyphs - numMetrics : 0) * 2 > hmtx->length) {
				reason = "the horizontal metrics do not cover the glyphs";
				return false;
			}

			if (tables.count("glyf")) {
				const Table *loca = find("loca", 0), *glyf = find("glyf", 0);
				if (!loca || !glyf) return false;
				const bool longOffsets = U16(data + head->offset + 50) != 0;
				const size_t entry = longOffsets ? 4 : 2;
				// One entry more than there are glyphs, since a glyph's data ends where the next
				// entry begins.
				if ((size_t(numGlyphs) + 1) * entry > loca->length) {
					reason = "the glyph location table is shorter than the glyph count";
					return false;
				}
				uint64_t previous = 0;
				for (uint32_t i = 0; i <= numGlyphs; ++i) {
					const uint8_t *p = data + loca->offset + size_t(i) * entry;
					// Short entries hold half the offset, so a stored 100 means byte 200.
					const uint64_t at = longOffsets ? U32(p) : uint64_t(U16(p)) * 2;
					// Offsets may repeat, which marks an empty glyph, but may not fall: a glyph's
					// length is the difference of two neighbours and would come out negative.
					if (at < previous || at > glyf->length) {
						reason = fmt::format("glyph {} lies outside the glyph table", i);
						return false;
					}
					previous = at;
				}
			} else if (!tables.count("CFF ")) {
				reason = "the font has no glyph outlines";
				return false;
			}

			// The character map the baker picks: the first Unicode one. Its binary search runs on
			// the search parameters stored in the file, which FreeType does not check.
			const uint32_t numMaps = U16(data + cmap->offset + 2);
			if (4 + size_t(numMaps) * 8 > cmap->length) {
				reason = "the character map directory runs past its table";
				return false;
			}
			for (uint32_t i = 0; i < numMaps; ++i) {
				const uint8_t *rec = data + cmap->offset + 4 + size_t(i) * 8;
				const uint16_t platform = U16(rec), encoding = U16(rec + 2);
				const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
				if (!unicode) continue;
				const size_t sub = U32(rec + 4);
				// 14 bytes reach the end of the last search parameter read below, at offset 12.
				if (sub > cmap->length || cmap->length - sub < 14) {
					reason = "a character map lies outside its table";
					return false;
				}
				// Recorded for every format; only format 4 has its search parameters checked here.
				pick = { platform, encoding };
				const uint8_t *map = data + cmap->offset + sub;
				if (U16(map) == 4) {
					const uint32_t segX2 = U16(map + 6);
					// The largest power of two not above segX2. With 39 segments segX2 is 78, so
					// range is 64, selector is 5 and the remaining shift is 78 - 64 = 14.
					uint32_t range = 2;
					while (range * 2 <= segX2)
						range *= 2;
					uint32_t selector = 0;
					for (uint32_t r = range / 2; r > 1; r /= 2)
						++selector;
					// Four arrays of segX2 bytes follow, with 16 bytes of header and padding
					// around them: 78 needs 16 + 312 = 328 bytes.
					if (segX2 == 0 || (segX2 & 1) || U16(map + 8) != range || U16(map + 10) != selector || U16(map + 12) != segX2 - range ||
						cmap->length - sub < 16 + size_t(segX2) * 4) {
						reason = "the character map's segment table is damaged";
						return false;
					}
				}
				break;
			}
			if (pick.first < 0) {
				reason = "it has no Unicode character map";
				return false;
			}
			return true;
		}

	} // namespace

	bool CheckFontData(const uint8_t *data, size_t size, std::string &reason)
	{
		if (!data || size < 12) {
			reason = "the file is too short for a font";
			return false;
		}
		size_t fontOffset = 0;
		if (U32(data) == 0x74746366u) { // "ttcf": a collection; ImGui bakes its first font
			if (U32(data + 8) == 0) {
				reason = "the font collection is empty";
				return false;
			}
			fontOffset = U32(data + 12);
		}
		std::map<std::string, Table> tables;
		std::pair<int, int> pick(-1, -1);
		// The order matters: CheckTables reads at table offsets without comparing them with the
		// file size, relying on ReadTables having done so.
		if (!ReadTables(data, size, fontOffset, tables, reason) || !CheckTables(data, tables, pick, reason)) return false;

		FT_Library library = nullptr;
		if (FT_Init_FreeType(&library) != 0) {
			reason = "FreeType could not be started";
			return false;
		}
		FT_Face face = nullptr;
		bool ok = false;
		// FreeType reads from data without copying it, so the bytes have to outlive the face.
		if (FT_New_Memory_Face(library, data, FT_Long(size), 0, &face) != 0) {
			reason = "FreeType cannot read it as a font";
		} else if (!FT_IS_SCALABLE(face)) {
			reason = "it has no scalable outlines";
		} else {
			// FreeType keeps only the character maps that pass its checks.
			bool mapValid = false;
			for (FT_Int i = 0; i < face->num_charmaps; ++i)
				mapValid |= face->charmaps[i]->platform_id == pick.first && face->charmaps[i]->encoding_id == pick.second;
			ok = mapValid;
			if (!mapValid) reason = "its Unicode character map is damaged";
		}
		if (ok) {
			// Unscaled loading needs no pixel size to be set and still parses each outline; the
			// first failure ends the loop.
			for (FT_Long i = 0; i < face->num_glyphs && ok; ++i)
				if (FT_Load_Glyph(face, FT_UInt(i), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
					reason = fmt::format("glyph {} is damaged", i);
					ok = false;
				}
		}
		// The face stays null when opening failed, and it is released before the library that owns
		// it.
		if (face) FT_Done_Face(face);
		FT_Done_FreeType(library);
		return ok;
	}

} // namespace KxGui
