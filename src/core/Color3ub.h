#pragma once
// A colour of three bytes (red, green, blue), as ship shields keep it.

#include <cstdint>

struct Color3ub {
	uint8_t r, g, b;

	constexpr Color3ub() :
		r(0), g(0), b(0) {}
	constexpr Color3ub(uint8_t r_, uint8_t g_, uint8_t b_) :
		r(r_), g(g_), b(b_) {}

	constexpr bool operator==(const Color3ub &o) const { return r == o.r && g == o.g && b == o.b; }
	constexpr bool operator!=(const Color3ub &o) const { return !(*this == o); }
};
