/*
 * Does plane arithmetic on a plain pair of numbers. The binary operators build new values, the
 * compound assignments are written through them, and the length and normalising methods all rest
 * on LengthSqr. Nothing is checked for zero except in NormalizedSafe.
 */
#pragma once
// Two-component vector value type, float (vector2f) and double (vector2d) forms.

#include <cmath>

template <typename T>
class vector2 {
public:
	T x, y;

	constexpr vector2() :
		x(0), y(0) {}
	constexpr explicit vector2(T v) :
		x(v), y(v) {}
	constexpr vector2(T x_, T y_) :
		x(x_), y(y_) {}
	template <typename U>
	constexpr explicit vector2(const vector2<U> &v) :
		x(T(v.x)), y(T(v.y))
	{
	}
	constexpr explicit vector2(const T v[2]) :
		x(v[0]), y(v[1]) {}

	// Index 0 gives x and every other index gives y, so callers keep i to 0 or 1.
	T &operator[](int i) { return i == 0 ? x : y; }
	const T &operator[](int i) const { return i == 0 ? x : y; }

	constexpr vector2 operator+(const vector2 &a) const { return vector2(x + a.x, y + a.y); }
	constexpr vector2 operator-(const vector2 &a) const { return vector2(x - a.x, y - a.y); }
	constexpr vector2 operator-() const { return vector2(-x, -y); }
	constexpr vector2 operator*(T s) const { return vector2(x * s, y * s); }
	constexpr vector2 operator/(T s) const { return vector2(x / s, y / s); }
	// Component-wise product and quotient.
	constexpr vector2 operator*(const vector2 &a) const { return vector2(x * a.x, y * a.y); }
	constexpr vector2 operator/(const vector2 &a) const { return vector2(x / a.x, y / a.y); }
	friend constexpr vector2 operator*(T s, const vector2 &a) { return a * s; }

	vector2 &operator+=(const vector2 &a) { return *this = *this + a; }
	vector2 &operator-=(const vector2 &a) { return *this = *this - a; }
	vector2 &operator*=(T s) { return *this = *this * s; }
	vector2 &operator/=(T s) { return *this = *this / s; }

	// Exact comparison without tolerance; a vector with a NaN component is unequal even to itself.
	constexpr bool operator==(const vector2 &a) const { return x == a.x && y == a.y; }
	constexpr bool operator!=(const vector2 &a) const { return !(*this == a); }

	constexpr T Dot(const vector2 &a) const { return x * a.x + y * a.y; }
	// Positive when a lies counterclockwise of this vector with x right and y up: (1, 0) and (0,
	// 1) give 1, swapped they give -1.
	constexpr T Cross(const vector2 &a) const { return x * a.y - y * a.x; } // z of the 3-D cross product
	constexpr T LengthSqr() const { return x * x + y * y; }
	T Length() const { return std::sqrt(LengthSqr()); }
	// Needs a non-zero length: (3, 4) has length 5 and gives (0.6, 0.8).
	vector2 Normalized() const { return *this / Length(); }
	// The zero vector stays zero instead of becoming NaN.
	vector2 NormalizedSafe() const
	{
		const T l = Length();
		return l > T(0) ? *this / l : vector2();
	}
	// A positive angle turns x towards y: (1, 0) by a quarter turn gives about (0, 1).
	vector2 Rotate(T radians) const
	{
		const T c = std::cos(radians), s = std::sin(radians);
		return vector2(x * c - y * s, x * s + y * c);
	}
};

using vector2f = vector2<float>;
using vector2d = vector2<double>;
