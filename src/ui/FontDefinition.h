#pragma once
// UI font definitions: a named family merged from TrueType faces and SVG icon sheets, read from
// the JSON files of the data folder's "fonts" directory.

#include "core/Json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KxGui {

	// A face's scale is kept in (0, kMaxFontScale]; a glyph is baked at most kMaxFontPixels high
	// whatever size is asked for. Larger glyphs would grow the font atlas past what a texture can
	// hold, and the baker refuses sizes that are not positive.
	constexpr float kMaxFontScale = 8.0f;
	constexpr int kMaxFontPixels = 256;

	// The pixel size a face of that scale is baked at for a font of that size: within
	// [1, kMaxFontPixels].
	float FacePixelSize(int size, float scale);

	struct FontFace {
		std::string fontFile; // TrueType file below "fonts"; empty for an icon sheet
		float scale = 1.0f; // face pixel size = font size × scale
		std::string svgFile; // icon sheet relative to the data folder; empty for TrueType
		int32_t rows = 0;
		int32_t columns = 0;
		uint16_t rangeBase = 0xF000; // codepoint of the top-left cell, cells row by row
		uint16_t rangeEnd = 0xF000; // one past the last cell's codepoint

		bool IsSVG() const { return fontFile.empty(); }
	};

	struct FontDefinition {
		std::string name = "unknown";
		std::vector<FontFace> faces;
		bool loadDefaultRange = true;
	};

	// Parses "%x"-style hexadecimal text ("0x" prefix allowed); 0xF000 when it is not such text.
	uint16_t ParseRangeBase(const std::string &text);

	// Reads a definition from its parsed file. Returns false, with the Warning naming path
	// logged, when the file must be skipped (bad types, empty name, no valid face). A "scale"
	// that is not a positive finite number becomes 1, one above kMaxFontScale that; either with
	// a Warning naming path.
	bool ReadFontDefinition(const Json &json, const std::string &path, FontDefinition &out);

} // namespace KxGui
