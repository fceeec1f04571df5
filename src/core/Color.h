#pragma once
// Colours: Color holds four bytes r, g, b, a; Color4f four floats in [0, 1].

#include <cstdint>

struct Color4f;

struct Color {
	uint8_t r, g, b, a;

	constexpr Color() :
		r(0), g(0), b(0), a(255) {} // opaque black
	constexpr Color(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_ = 255) :
		r(r_), g(g_), b(b_), a(a_) {}
	// Each channel × 255, clamped to [0, 255] and truncated.
	constexpr explicit Color(const Color4f &c);

	constexpr bool operator==(const Color &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
	constexpr bool operator!=(const Color &o) const { return !(*this == o); }
	// Channel-wise product scaled back to bytes (255 × 255 gives 255).
	constexpr Color operator*(const Color &o) const
	{
		return Color(uint8_t(r * o.r / 255), uint8_t(g * o.g / 255), uint8_t(b * o.b / 255), uint8_t(a * o.a / 255));
	}

	// (299 r + 587 g + 114 b) / 1000 in integers: 0 to 255.
	constexpr uint8_t GetLuminance() const { return uint8_t((299 * r + 587 * g + 114 * b) / 1000); }

	static const Color BLANK; // transparent black
	static const Color BLACK;
	static const Color WHITE;
	static const Color RED;
	static const Color GREEN;
	static const Color BLUE;
	static const Color YELLOW;
	static const Color GRAY;
};

struct Color4f {
	float r, g, b, a;

	constexpr Color4f() :
		r(0), g(0), b(0), a(1) {} // opaque black
	constexpr Color4f(float r_, float g_, float b_, float a_ = 1.0f) :
		r(r_), g(g_), b(b_), a(a_) {}
	// Each byte / 255.
	constexpr explicit Color4f(const Color &c) :
		r(c.r / 255.0f), g(c.g / 255.0f), b(c.b / 255.0f), a(c.a / 255.0f) {}

	constexpr bool operator==(const Color4f &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
	constexpr bool operator!=(const Color4f &o) const { return !(*this == o); }
	constexpr Color4f operator*(float s) const { return Color4f(r * s, g * s, b * s, a * s); }

	// 0.299 r + 0.587 g + 0.114 b in single precision.
	constexpr float GetLuminance() const { return 0.299f * r + 0.587f * g + 0.114f * b; }

	static const Color4f BLACK;
	static const Color4f WHITE;
};

namespace ColorDetail {
	constexpr uint8_t ToByte(float v)
	{
		// NaN fails both comparisons and ends as 0.
		return v >= 1.0f ? 255 : (v > 0.0f ? uint8_t(v * 255.0f) : 0);
	}
} // namespace ColorDetail

constexpr Color::Color(const Color4f &c) :
	r(ColorDetail::ToByte(c.r)), g(ColorDetail::ToByte(c.g)), b(ColorDetail::ToByte(c.b)), a(ColorDetail::ToByte(c.a)) {}

inline constexpr Color Color::BLANK { 0, 0, 0, 0 };
inline constexpr Color Color::BLACK { 0, 0, 0, 255 };
inline constexpr Color Color::WHITE { 255, 255, 255, 255 };
inline constexpr Color Color::RED { 255, 0, 0, 255 };
inline constexpr Color Color::GREEN { 0, 255, 0, 255 };
inline constexpr Color Color::BLUE { 0, 0, 255, 255 };
inline constexpr Color Color::YELLOW { 255, 255, 0, 255 };
inline constexpr Color Color::GRAY { 128, 128, 128, 255 };
inline constexpr Color4f Color4f::BLACK { 0.0f, 0.0f, 0.0f, 1.0f };
inline constexpr Color4f Color4f::WHITE { 1.0f, 1.0f, 1.0f, 1.0f };
