#pragma once
// Quaternion value type, stored w first (w, x, y, z); float (Quaternionf) and double
// (Quaterniond) forms. Rotations use unit quaternions: q rotates v to q v q*.

#include "core/matrix3x3.h"
#include "core/vector3.h"

#include <algorithm>
#include <cmath>

template <typename T>
class Quaternion {
public:
	T w, x, y, z;

	constexpr Quaternion() :
		w(1), x(0), y(0), z(0) {} // identity
	constexpr Quaternion(T w_, T x_, T y_, T z_) :
		w(w_), x(x_), y(y_), z(z_) {}
	// Rotation by radians about a unit axis (right-hand rule).
	Quaternion(T radians, const vector3<T> &axis)
	{
		const T s = std::sin(radians * T(0.5));
		w = std::cos(radians * T(0.5));
		x = axis.x * s, y = axis.y * s, z = axis.z * s;
	}
	template <typename U>
	constexpr explicit Quaternion(const Quaternion<U> &q) :
		w(T(q.w)), x(T(q.x)), y(T(q.y)), z(T(q.z))
	{
	}

	static constexpr Quaternion Identity() { return Quaternion(); }
	static Quaternion FromAxisAngle(const vector3<T> &axis, T radians) { return Quaternion(radians, axis); }
	// From a rotation matrix (row-major, orthonormal).
	static Quaternion FromMatrix3x3(const matrix3x3<T> &m)
	{
		Quaternion q;
		const T trace = m.At(0, 0) + m.At(1, 1) + m.At(2, 2);
		if (trace > T(0)) {
			const T s = std::sqrt(trace + T(1)) * T(2);
			q.w = s / T(4);
			q.x = (m.At(2, 1) - m.At(1, 2)) / s;
			q.y = (m.At(0, 2) - m.At(2, 0)) / s;
			q.z = (m.At(1, 0) - m.At(0, 1)) / s;
		} else if (m.At(0, 0) > m.At(1, 1) && m.At(0, 0) > m.At(2, 2)) {
			const T s = std::sqrt(T(1) + m.At(0, 0) - m.At(1, 1) - m.At(2, 2)) * T(2);
			q.w = (m.At(2, 1) - m.At(1, 2)) / s;
			q.x = s / T(4);
			q.y = (m.At(0, 1) + m.At(1, 0)) / s;
			q.z = (m.At(0, 2) + m.At(2, 0)) / s;
		} else if (m.At(1, 1) > m.At(2, 2)) {
			const T s = std::sqrt(T(1) + m.At(1, 1) - m.At(0, 0) - m.At(2, 2)) * T(2);
			q.w = (m.At(0, 2) - m.At(2, 0)) / s;
			q.x = (m.At(0, 1) + m.At(1, 0)) / s;
			q.y = s / T(4);
			q.z = (m.At(1, 2) + m.At(2, 1)) / s;
		} else {
			const T s = std::sqrt(T(1) + m.At(2, 2) - m.At(0, 0) - m.At(1, 1)) * T(2);
			q.w = (m.At(1, 0) - m.At(0, 1)) / s;
			q.x = (m.At(0, 2) + m.At(2, 0)) / s;
			q.y = (m.At(1, 2) + m.At(2, 1)) / s;
			q.z = s / T(4);
		}
		return q;
	}

	// Hamilton product: (a * b) rotates by b first, then a.
	constexpr Quaternion operator*(const Quaternion &b) const
	{
		return Quaternion(w * b.w - x * b.x - y * b.y - z * b.z,
			w * b.x + x * b.w + y * b.z - z * b.y,
			w * b.y - x * b.z + y * b.w + z * b.x,
			w * b.z + x * b.y - y * b.x + z * b.w);
	}
	Quaternion &operator*=(const Quaternion &b) { return *this = *this * b; }
	constexpr Quaternion operator*(T s) const { return Quaternion(w * s, x * s, y * s, z * s); }
	constexpr Quaternion operator+(const Quaternion &b) const { return Quaternion(w + b.w, x + b.x, y + b.y, z + b.z); }
	constexpr Quaternion operator-() const { return Quaternion(-w, -x, -y, -z); }
	constexpr bool operator==(const Quaternion &b) const { return w == b.w && x == b.x && y == b.y && z == b.z; }
	constexpr bool operator!=(const Quaternion &b) const { return !(*this == b); }

	constexpr Quaternion Conjugate() const { return Quaternion(w, -x, -y, -z); }
	constexpr T Dot(const Quaternion &b) const { return w * b.w + x * b.x + y * b.y + z * b.z; }
	T Length() const { return std::sqrt(Dot(*this)); }
	Quaternion Normalized() const { return *this * (T(1) / Length()); }
	Quaternion Inverse() const { return Conjugate() * (T(1) / Dot(*this)); }

	// Rotates v by this unit quaternion.
	constexpr vector3<T> Rotate(const vector3<T> &v) const
	{
		const vector3<T> u(x, y, z);
		const vector3<T> t = u.Cross(v) * T(2);
		return v + t * w + u.Cross(t);
	}
	// The row-major rotation matrix M with M * v equal to Rotate(v), for a unit quaternion.
	constexpr matrix3x3<T> ToMatrix3x3() const
	{
		matrix3x3<T> m;
		m.At(0, 0) = T(1) - T(2) * (y * y + z * z);
		m.At(0, 1) = T(2) * (x * y - w * z);
		m.At(0, 2) = T(2) * (x * z + w * y);
		m.At(1, 0) = T(2) * (x * y + w * z);
		m.At(1, 1) = T(1) - T(2) * (x * x + z * z);
		m.At(1, 2) = T(2) * (y * z - w * x);
		m.At(2, 0) = T(2) * (x * z - w * y);
		m.At(2, 1) = T(2) * (y * z + w * x);
		m.At(2, 2) = T(1) - T(2) * (x * x + y * y);
		return m;
	}
	// Spherical interpolation along the shorter arc; t = 0 gives a, t = 1 gives b.
	static Quaternion Slerp(const Quaternion &a, const Quaternion &b, T t)
	{
		Quaternion end = b;
		T cosAngle = a.Dot(b);
		if (cosAngle < T(0)) {
			end = -b;
			cosAngle = -cosAngle;
		}
		// Nearly parallel: the sine below vanishes, and a straight blend is as good.
		if (cosAngle > T(0.9995))
			return (a * (T(1) - t) + end * t).Normalized();
		const T angle = std::acos(std::min(cosAngle, T(1)));
		const T s = std::sin(angle);
		return a * (std::sin((T(1) - t) * angle) / s) + end * (std::sin(t * angle) / s);
	}
};

using Quaternionf = Quaternion<float>;
using Quaterniond = Quaternion<double>;
