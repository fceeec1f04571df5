#pragma once
// Fixed-point numbers: a signed 64-bit raw value with FRAC fraction bits (value = raw / 2^FRAC).
//
// The galaxy generator computes in fixedf<32> (alias fixed) and fixedf<48> so that generated
// content is the same on every machine; every operation below is therefore pinned to exact integer
// arithmetic: sums wrap, products and quotients go through 128 bits and truncate toward zero.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

template <int FRAC>
class fixedf {
	static_assert(FRAC > 0 && FRAC < 63, "fixedf needs between 1 and 62 fraction bits");

public:
	static constexpr int kFracBits = FRAC;
	static constexpr int64_t kOne = int64_t(1) << FRAC; // raw value of 1.0

	constexpr fixedf() :
		v(0) {}
	// numerator / denominator, truncated toward zero to FRAC fraction bits.
	constexpr fixedf(int64_t numerator, int64_t denominator) :
		v(Quotient(numerator, FRAC, denominator)) {}
	// Between fraction widths: a wider one gains zero bits, a narrower one drops them (rounding down).
	template <int OTHER>
	constexpr explicit fixedf(fixedf<OTHER> other) :
		v(OTHER < FRAC ? int64_t(uint64_t(other.v) << (FRAC - OTHER)) : other.v >> (OTHER - FRAC))
	{
	}

	static constexpr fixedf FromRaw(int64_t raw)
	{
		fixedf f;
		f.v = raw;
		return f;
	}
	static constexpr fixedf FromInt(int64_t n) { return FromRaw(int64_t(uint64_t(n) << FRAC)); }
	// value × 2^FRAC truncated toward zero; NaN gives 0 and values beyond the range saturate.
	static fixedf FromDouble(double d)
	{
		if (std::isnan(d))
			return fixedf();
		const double scaled = std::trunc(d * double(kOne));
		if (scaled >= 9223372036854775807.0)
			return FromRaw(std::numeric_limits<int64_t>::max());
		if (scaled <= -9223372036854775808.0)
			return FromRaw(std::numeric_limits<int64_t>::min());
		return FromRaw(int64_t(scaled));
	}

	constexpr double ToDouble() const { return double(v) / double(kOne); }
	constexpr float ToFloat() const { return float(ToDouble()); }
	constexpr int64_t ToInt64() const { return v >> FRAC; } // rounds toward minus infinity
	constexpr int32_t ToInt32() const { return int32_t(v >> FRAC); }

	// Lossless text "f<high>/<low>": the raw value's upper and lower 32 bits as unsigned decimals,
	// so 1.5 in fixedf<32> is "f1/2147483648".
	std::string ToString() const
	{
		const uint64_t raw = uint64_t(v);
		return "f" + std::to_string(raw >> 32) + "/" + std::to_string(raw & 0xFFFFFFFFu);
	}
	// Reads the ToString form; the whole text must be used. False (out unchanged) otherwise.
	static bool FromString(std::string_view text, fixedf &out)
	{
		if (text.size() < 4 || text[0] != 'f')
			return false;
		const size_t slash = text.find('/');
		uint64_t high = 0, low = 0;
		if (slash == std::string_view::npos || !ParseWord(text.substr(1, slash - 1), high) ||
			!ParseWord(text.substr(slash + 1), low))
			return false;
		out.v = int64_t((high << 32) | low);
		return true;
	}

	friend constexpr fixedf operator+(fixedf a, fixedf b) { return FromRaw(int64_t(uint64_t(a.v) + uint64_t(b.v))); }
	friend constexpr fixedf operator-(fixedf a, fixedf b) { return FromRaw(int64_t(uint64_t(a.v) - uint64_t(b.v))); }
	constexpr fixedf operator-() const { return FromRaw(int64_t(0 - uint64_t(v))); }

	// 128-bit product of the magnitudes shifted down FRAC bits, sign restored: rounds toward zero
	// and wraps on overflow.
	friend constexpr fixedf operator*(fixedf a, fixedf b)
	{
		const unsigned __int128 product = (unsigned __int128)Magnitude(a.v) * Magnitude(b.v);
		const uint64_t m = uint64_t(product >> FRAC);
		return FromRaw(int64_t((a.v < 0) != (b.v < 0) ? 0 - m : m));
	}
	// Magnitudes, dividend shifted up FRAC bits, truncated; a zero divisor saturates toward the
	// dividend's sign (0 / 0 is 0) instead of trapping.
	friend constexpr fixedf operator/(fixedf a, fixedf b) { return FromRaw(Quotient(a.v, FRAC, b.v)); }
	friend constexpr fixedf operator*(fixedf a, int64_t n) { return FromRaw(int64_t(uint64_t(a.v) * uint64_t(n))); }
	friend constexpr fixedf operator*(int64_t n, fixedf a) { return a * n; }
	friend constexpr fixedf operator/(fixedf a, int64_t n) { return FromRaw(Quotient(a.v, 0, n)); }

	fixedf &operator+=(fixedf o) { return *this = *this + o; }
	fixedf &operator-=(fixedf o) { return *this = *this - o; }
	fixedf &operator*=(fixedf o) { return *this = *this * o; }
	fixedf &operator/=(fixedf o) { return *this = *this / o; }
	fixedf &operator*=(int64_t n) { return *this = *this * n; }
	fixedf &operator/=(int64_t n) { return *this = *this / n; }

	friend constexpr bool operator==(fixedf a, fixedf b) { return a.v == b.v; }
	friend constexpr bool operator!=(fixedf a, fixedf b) { return a.v != b.v; }
	friend constexpr bool operator<(fixedf a, fixedf b) { return a.v < b.v; }
	friend constexpr bool operator<=(fixedf a, fixedf b) { return a.v <= b.v; }
	friend constexpr bool operator>(fixedf a, fixedf b) { return a.v > b.v; }
	friend constexpr bool operator>=(fixedf a, fixedf b) { return a.v >= b.v; }

	constexpr fixedf Abs() const { return v < 0 ? -*this : *this; }

	// Integer square root of raw × 2^FRAC; negative input gives 0.
	static constexpr fixedf SquareRoot(fixedf a)
	{
		if (a.v <= 0)
			return fixedf();
		unsigned __int128 n = (unsigned __int128)uint64_t(a.v) << FRAC;
		unsigned __int128 root = 0;
		unsigned __int128 bit = (unsigned __int128)1 << 126;
		while (bit > n)
			bit >>= 2;
		while (bit != 0) {
			if (n >= root + bit) {
				n -= root + bit;
				root = (root >> 1) + bit;
			} else {
				root >>= 1;
			}
			bit >>= 2;
		}
		return FromRaw(int64_t(root));
	}

	// 48 Newton steps y = (x / y² + 2y) × 1/3 from y = x, with 1/3 truncated to FRAC bits
	// (0x555555555555 for 48 bits). Cube root of 0 is 0.
	static constexpr fixedf CubeRoot(fixedf x)
	{
		if (x.v == 0)
			return x;
		const fixedf third = FromRaw(kOne / 3);
		fixedf y = x;
		for (int i = 0; i < 48; ++i)
			y = (x / (y * y) + y * int64_t(2)) * third;
		return y;
	}

	int64_t v; // raw value

private:
	static constexpr uint64_t Magnitude(int64_t x) { return x < 0 ? 0 - uint64_t(x) : uint64_t(x); }

	// (|num| << shift) / |den| with the sign restored, kept to 64 bits.
	static constexpr int64_t Quotient(int64_t num, int shift, int64_t den)
	{
		const bool negative = (num < 0) != (den < 0);
		if (den == 0) {
			if (num == 0)
				return 0;
			return num < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
		}
		const unsigned __int128 q = ((unsigned __int128)Magnitude(num) << shift) / Magnitude(den);
		const uint64_t m = uint64_t(q);
		return int64_t(negative ? 0 - m : m);
	}

	static bool ParseWord(std::string_view digits, uint64_t &out)
	{
		if (digits.empty() || digits.size() > 10)
			return false;
		uint64_t value = 0;
		for (char c : digits) {
			if (c < '0' || c > '9')
				return false;
			value = value * 10 + uint64_t(c - '0');
		}
		if (value > 0xFFFFFFFFu)
			return false;
		out = value;
		return true;
	}
};

using fixed = fixedf<32>;
