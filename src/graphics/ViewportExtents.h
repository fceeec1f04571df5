#pragma once
// A rectangle of window pixels: origin x, y and size w, h.

#include <cstdint>

namespace Graphics {

	struct ViewportExtents {
		ViewportExtents() = default;
		ViewportExtents(int32_t x_, int32_t y_, int32_t w_, int32_t h_) :
			x(x_), y(y_), w(w_), h(h_) {}

		bool operator==(const ViewportExtents &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
		bool operator!=(const ViewportExtents &o) const { return !(*this == o); }

		int32_t x = 0, y = 0, w = 0, h = 0;
	};

} // namespace Graphics
