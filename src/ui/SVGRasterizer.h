#pragma once
// Rasterises an SVG file into straight-alpha RGBA pixels (rows top to bottom, no gaps).

#include <cstdint>
#include <string>
#include <vector>

namespace KxGui {

	// The document scaled so its intrinsic width fills width pixels (the height scales alike).
	// Empty, with an Error logged naming the file, when it cannot be read or parsed, or when
	// the size is not positive.
	std::vector<uint8_t> RasterizeSVGFile(const std::string &path, int width, int height);

	// The same from the file's bytes; name is used in messages.
	std::vector<uint8_t> RasterizeSVGData(const char *data, size_t size, const std::string &name, int width, int height);

	// Cairo's premultiplied native-endian ARGB32 to straight RGBA, in place order kept.
	void UnpremultiplyARGB32(const uint8_t *src, int width, int height, int stride, uint8_t *dst);

} // namespace KxGui
