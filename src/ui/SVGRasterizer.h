#pragma once
// Rasterises an SVG file into straight-alpha RGBA pixels (rows top to bottom, no gaps).

#include <cstdint>
#include <string>
#include <vector>

namespace KxGui {

	// Icon sheets and UI images are a few hundred pixels a side; these bound what one document
	// may cost in memory. A cairo surface cannot be wider or higher than 32767 pixels anyway.
	constexpr int kMaxSVGSide = 16384; // pixels per side
	constexpr int64_t kMaxSVGPixels = int64_t(1) << 25; // pixels in all (128 MB of RGBA)

	// False, with an Error naming the file, when the document cannot be parsed or holds a filter
	// (a <filter> or any filter primitive): the rasteriser cannot be interrupted, and a filter
	// such as turbulence with millions of octaves would keep it busy for minutes. Neither icon
	// sheets nor UI images need filters.
	bool CheckSVGDocument(const char *data, size_t size, const std::string &name);

	// The document scaled so its intrinsic width fills width pixels (the height scales alike).
	// Empty, with an Error logged naming the file, when it cannot be read or parsed, holds a
	// filter (CheckSVGDocument), or when the size is not positive or beyond the bounds above.
	std::vector<uint8_t> RasterizeSVGFile(const std::string &path, int width, int height);

	// The same from the file's bytes; name is used in messages.
	std::vector<uint8_t> RasterizeSVGData(const char *data, size_t size, const std::string &name, int width, int height);

	// Cairo's premultiplied native-endian ARGB32 to straight RGBA, in place order kept.
	void UnpremultiplyARGB32(const uint8_t *src, int width, int height, int stride, uint8_t *dst);

} // namespace KxGui
