#pragma once
// Three-component vector value type, float (vector3f) and double (vector3d) forms.

#include <cmath>

template <typename T>
class vector3 {
public:
	T x, y, z;

	constexpr vector3() :
		x(0), y(0), z(0) {}
	constexpr explicit vector3(T v) :
		x(v), y(v), z(v) {}
	constexpr vector3(T x_, T y_, T z_) :
		x(x_), y(y_), z(z_) {}
	template <typename U>
	constexpr explicit vector3(const vector3<U> &v) :
		x(T(v.x)), y(T(v.y)), z(T(v.z))
	{
	}
	constexpr explicit vector3(const T v[3]) :
		x(v[0]), y(v[1]), z(v[2]) {}

	static constexpr vector3 Zero() { return vector3(); }

	T &operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
	const T &operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

	constexpr vector3 operator+(const vector3 &a) const { return vector3(x + a.x, y + a.y, z + a.z); }
	constexpr vector3 operator-(const vector3 &a) const { return vector3(x - a.x, y - a.y, z - a.z); }
	constexpr vector3 operator-() const { return vector3(-x, -y, -z); }
	constexpr vector3 operator*(T s) const { return vector3(x * s, y * s, z * s); }
	constexpr vector3 operator/(T s) const { return vector3(x / s, y / s, z / s); }
	// Component-wise product and quotient.
	constexpr vector3 operator*(const vector3 &a) const { return vector3(x * a.x, y * a.y, z * a.z); }
	constexpr vector3 operator/(const vector3 &a) const { return vector3(x / a.x, y / a.y, z / a.z); }
	friend constexpr vector3 operator*(T s, const vector3 &a) { return a * s; }

	vector3 &operator+=(const vector3 &a) { return *this = *this + a; }
	vector3 &operator-=(const vector3 &a) { return *this = *this - a; }
	vector3 &operator*=(T s) { return *this = *this * s; }
	vector3 &operator/=(T s) { return *this = *this / s; }

	constexpr bool operator==(const vector3 &a) const { return x == a.x && y == a.y && z == a.z; }
	constexpr bool operator!=(const vector3 &a) const { return !(*this == a); }

	constexpr T Dot(const vector3 &a) const { return x * a.x + y * a.y + z * a.z; }
	constexpr vector3 Cross(const vector3 &a) const
	{
		return vector3(y * a.z - z * a.y, z * a.x - x * a.z, x * a.y - y * a.x);
	}
	constexpr T LengthSqr() const { return x * x + y * y + z * z; }
	T Length() const { return std::sqrt(LengthSqr()); }
	vector3 Normalized() const { return *this / Length(); }
	// The zero vector stays zero instead of becoming NaN.
	vector3 NormalizedSafe() const
	{
		const T l = Length();
		return l > T(0) ? *this / l : vector3();
	}
	// Rotated by the right-hand rule about a unit axis (Rodrigues' formula).
	vector3 Rotate(const vector3 &axis, T radians) const
	{
		const T c = std::cos(radians), s = std::sin(radians);
		return *this * c + axis.Cross(*this) * s + axis * (axis.Dot(*this) * (T(1) - c));
	}
};

using vector3f = vector3<float>;
using vector3d = vector3<double>;

namespace MathUtil {

	// Distance of p from the infinite line through start and end (not clamped to the segment).
	// NaN when start equals end: there is no line.
	inline float DistanceFromLine(const vector3f &start, const vector3f &end, const vector3f &p)
	{
		const vector3f d = end - start;
		const float t = (p - start).Dot(d) / d.LengthSqr();
		return (start + d * t - p).Length();
	}

} // namespace MathUtil
