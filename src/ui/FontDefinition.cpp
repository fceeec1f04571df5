/*
 * Turns the parsed JSON of a font definition into a FontDefinition and works out the pixel size
 * its faces are baked at. ReadFontDefinition sorts failures into two kinds: a wrong type or
 * missing required key throws and refuses the whole file, while a face that is merely unusable is
 * skipped. ParseRangeBase supplies the first codepoint of an icon sheet.
 */
#include "ui/FontDefinition.h"

#include "core/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace KxGui {

	uint16_t ParseRangeBase(const std::string &text)
	{
		unsigned int value = 0;
		// Catches a character left after the number: "F000" converts one item and is accepted,
		// "F0z" converts two and falls back, as does empty text.
		char tail = 0;
		// "%x" takes an optional 0x prefix itself; trailing text makes the value unreliable.
		if (std::sscanf(text.c_str(), "%x%c", &value, &tail) != 1) return 0xF000;
		return uint16_t(value);
	}

	float FacePixelSize(int size, float scale)
	{
		const float px = float(size) * scale;
		// Size 14 at scale 1.5 gives 21 pixels; 100 at scale 8 gives 800, cut to 256.
		return std::isfinite(px) ? std::clamp(px, 1.0f, float(kMaxFontPixels)) : 1.0f;
	}

	bool ReadFontDefinition(const Json &json, const std::string &path, FontDefinition &out)
	{
		// Filled locally and moved to out at the end, so a refused file leaves out untouched.
		FontDefinition def;
		try {
			if (!json.is_object()) throw std::runtime_error("not an object");
			def.name = json.at("name").get<std::string>();
			if (def.name.empty()) {
				Log::Warning("Malformed font definition {}, not loading.", path);
				return false;
			}
			def.loadDefaultRange = json.value("loadDefaultRange", true);
			const Json faces = json.value("faces", Json::array());
			if (!faces.is_array()) throw std::runtime_error("faces is not an array");
			for (const Json &f : faces) {
				if (!f.is_object()) continue;
				FontFace face;
				const auto font = f.find("fontFile");
				const auto svg = f.find("svgFile");
				if (font != f.end() && font->is_string()) {
					face.fontFile = font->get<std::string>();
					// Read in double precision: 1e300 is a valid number that no float holds.
					const double scale = f.value("scale", 1.0);
					if (!std::isfinite(scale) || scale <= 0.0) {
						Log::Warning("Font definition {}: face {} has \"scale\" {}, which is not a positive number; using 1.", path, face.fontFile, scale);
						face.scale = 1.0f;
					} else if (scale > kMaxFontScale) {
						Log::Warning("Font definition {}: face {} has \"scale\" {}, more than {}; using {}.", path, face.fontFile, scale, kMaxFontScale, kMaxFontScale);
						face.scale = kMaxFontScale;
					} else {
						face.scale = float(scale);
					}
					if (face.fontFile.empty()) continue;
				} else if (svg != f.end() && svg->is_string()) {
					face.svgFile = svg->get<std::string>();
					face.rangeBase = ParseRangeBase(f.value("rangeBase", std::string("0xF000")));
					// A missing grid throws and refuses the file, unlike the empty grid below,
					// which costs only this face.
					const Json &grid = f.at("grid");
					if (!grid.is_array() || grid.size() != 2 || !grid[0].is_number_integer() || !grid[1].is_number_integer())
						throw std::runtime_error("grid is not two integers");
					face.columns = grid[0].get<int32_t>();
					face.rows = grid[1].get<int32_t>();
					// A sheet without cells, or one past the 16-bit codepoints, has no usable icon.
					if (face.columns <= 0 || face.rows <= 0 || face.svgFile.empty() ||
						uint32_t(face.rangeBase) + uint32_t(face.columns) * uint32_t(face.rows) > 0xFFFFu)
						continue;
					// Base 0xF000 with 16 columns and 4 rows ends at 0xF040, so the last icon is
					// 0xF03F.
					face.rangeEnd = uint16_t(face.rangeBase + face.columns * face.rows);
				} else {
					continue;
				}
				def.faces.push_back(face);
			}
		} catch (const std::exception &) {
			Log::Warning("Malformed font definition file {}, not loading.", path);
			return false;
		}
		if (def.faces.empty()) {
			Log::Warning("Font definition {} has no valid faces.", path);
			return false;
		}
		out = std::move(def);
		return true;
	}

} // namespace KxGui
