#pragma once
// Checks a TrueType or OpenType font before ImGui's font baker reads it. The baker trusts every
// offset and count in the file, so a truncated font, one with bad table offsets or plain garbage
// makes it read out of bounds or fail an assertion. FreeType loads the font and every glyph
// (it validates what it reads); the tables the baker reads by offset are checked here.

#include <cstddef>
#include <cstdint>
#include <string>

namespace KxGui {

	// True when the font (the first font of a collection) can be baked; otherwise false with
	// the reason in words.
	bool CheckFontData(const uint8_t *data, size_t size, std::string &reason);

} // namespace KxGui
