/*
 * Builds, combines and inverts the matrices used to rotate and scale vectors. Operations return a
 * new matrix, except Orthonormalize and *=, which replace the object's own cells. Products apply
 * right to left, and the columns are the images of the three axes, which is what FromVectors sets
 * and VectorX, VectorY and VectorZ read back.
 */
#pragma once
// 3x3 matrix stored row-major: element (row r, column c) is cell[3r + c], and M * v gives
// component r as row r dotted with v. Float (matrix3x3f) and double (matrix3x3d) forms. Saved
// games and orbit orientations read the nine cells in this order.

#include "core/vector3.h"

#include <cmath>

template <typename T>
class matrix3x3 {
public:
	T cell[9];

	constexpr matrix3x3() :
		cell { 0, 0, 0, 0, 0, 0, 0, 0, 0 } {}
	// Explicit, so that a bare number does not silently become a matrix.
	constexpr explicit matrix3x3(T diagonal) :
		cell { diagonal, 0, 0, 0, diagonal, 0, 0, 0, diagonal } {}
	// The parameter is really a pointer, so its length is not checked: it must lead to nine
	// readable values in row order.
	constexpr explicit matrix3x3(const T v[9]) :
		cell { v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8] } {}
	// Converts cell by cell; going from double to float rounds, so a rotation may come out
	// slightly less exact.
	template <typename U>
	constexpr explicit matrix3x3(const matrix3x3<U> &m) :
		cell { T(m[0]), T(m[1]), T(m[2]), T(m[3]), T(m[4]), T(m[5]), T(m[6]), T(m[7]), T(m[8]) }
	{
	}

	// Flat index from 0 to 8, unchecked; At(1, 2) reaches the same cell as index 5.
	T &operator[](int i) { return cell[i]; }
	constexpr const T &operator[](int i) const { return cell[i]; }
	T &At(int row, int col) { return cell[3 * row + col]; }
	constexpr const T &At(int row, int col) const { return cell[3 * row + col]; }

	static constexpr matrix3x3 Identity() { return matrix3x3(T(1)); }
	static constexpr matrix3x3 Scale(T x, T y, T z)
	{
		matrix3x3 m;
		m[0] = x, m[4] = y, m[8] = z;
		return m;
	}
	// Rotations by the right-hand rule about each axis.
	static matrix3x3 RotateX(T radians)
	{
		// A quarter turn has c near 0 and s near 1, which takes (0, 1, 0) to about (0, 0, 1).
		const T c = std::cos(radians), s = std::sin(radians);
		matrix3x3 m = Identity();
		m.At(1, 1) = c, m.At(1, 2) = -s;
		m.At(2, 1) = s, m.At(2, 2) = c;
		return m;
	}
	// The minus sign sits below the diagonal here, unlike in the other two, because a positive
	// turn about y leads from z to x: a quarter turn takes (0, 0, 1) to about (1, 0, 0).
	static matrix3x3 RotateY(T radians)
	{
		const T c = std::cos(radians), s = std::sin(radians);
		matrix3x3 m = Identity();
		m.At(0, 0) = c, m.At(0, 2) = s;
		m.At(2, 0) = -s, m.At(2, 2) = c;
		return m;
	}
	// A quarter turn takes (1, 0, 0) to about (0, 1, 0).
	static matrix3x3 RotateZ(T radians)
	{
		const T c = std::cos(radians), s = std::sin(radians);
		matrix3x3 m = Identity();
		m.At(0, 0) = c, m.At(0, 1) = -s;
		m.At(1, 0) = s, m.At(1, 1) = c;
		return m;
	}
	// A matrix whose columns are the given vectors.
	static constexpr matrix3x3 FromVectors(const vector3<T> &right, const vector3<T> &up, const vector3<T> &back)
	{
		matrix3x3 m;
		// Each statement fills one row, so right ends up in cells 0, 3 and 6, and M * (1, 0, 0)
		// gives right.
		m[0] = right.x, m[1] = up.x, m[2] = back.x;
		m[3] = right.y, m[4] = up.y, m[5] = back.y;
		m[6] = right.z, m[7] = up.z, m[8] = back.z;
		return m;
	}

	constexpr vector3<T> Row(int r) const { return vector3<T>(cell[3 * r], cell[3 * r + 1], cell[3 * r + 2]); }
	constexpr vector3<T> Column(int c) const { return vector3<T>(cell[c], cell[3 + c], cell[6 + c]); }
	constexpr vector3<T> VectorX() const { return Column(0); }
	constexpr vector3<T> VectorY() const { return Column(1); }
	constexpr vector3<T> VectorZ() const { return Column(2); }

	// For a pure rotation this is also the inverse, without the division that Inverse needs.
	constexpr matrix3x3 Transpose() const
	{
		matrix3x3 t;
		for (int r = 0; r < 3; ++r)
			for (int c = 0; c < 3; ++c)
				t.cell[3 * c + r] = cell[3 * r + c];
		return t;
	}
	constexpr T Determinant() const
	{
		// Expanded along the top row; Scale(2, 3, 4) gives 2 * 12 = 24.
		return cell[0] * (cell[4] * cell[8] - cell[5] * cell[7]) - cell[1] * (cell[3] * cell[8] - cell[5] * cell[6]) +
			cell[2] * (cell[3] * cell[7] - cell[4] * cell[6]);
	}
	// Full inverse by cofactors; a singular matrix gives non-finite cells.
	constexpr matrix3x3 Inverse() const
	{
		const T inv = T(1) / Determinant();
		matrix3x3 m;
		m[0] = (cell[4] * cell[8] - cell[5] * cell[7]) * inv;
		// Each cell takes the cofactor of its mirrored position, here row 1, column 0. The minus
		// sign that cofactor carries is folded into the order of the subtraction, so swapping the
		// two products would flip the cell.
		m[1] = (cell[2] * cell[7] - cell[1] * cell[8]) * inv;
		m[2] = (cell[1] * cell[5] - cell[2] * cell[4]) * inv;
		m[3] = (cell[5] * cell[6] - cell[3] * cell[8]) * inv;
		m[4] = (cell[0] * cell[8] - cell[2] * cell[6]) * inv;
		m[5] = (cell[2] * cell[3] - cell[0] * cell[5]) * inv;
		m[6] = (cell[3] * cell[7] - cell[4] * cell[6]) * inv;
		m[7] = (cell[1] * cell[6] - cell[0] * cell[7]) * inv;
		m[8] = (cell[0] * cell[4] - cell[1] * cell[3]) * inv;
		return m;
	}
	// Gram-Schmidt on the columns, so that accumulated rotations stay rotations.
	void Orthonormalize()
	{
		// The x column keeps its direction, y gives up its part along x, and the old z is dropped
		// and rebuilt from the other two, so the result is right-handed even if the input was
		// mirrored. Needs a nonzero x and a y not parallel to it.
		vector3<T> x = VectorX().Normalized();
		// With x = (1, 0, 0) and y = (0.1, 1, 0), the part along x is 0.1, which leaves (0, 1, 0).
		vector3<T> y = (VectorY() - x * x.Dot(VectorY())).Normalized();
		*this = FromVectors(x, y, x.Cross(y));
	}

	// In (A * B) * v, B acts on the vector first, then A.
	constexpr matrix3x3 operator*(const matrix3x3 &b) const
	{
		matrix3x3 m;
		for (int r = 0; r < 3; ++r)
			for (int c = 0; c < 3; ++c)
				m.cell[3 * r + c] = cell[3 * r] * b.cell[c] + cell[3 * r + 1] * b.cell[3 + c] + cell[3 * r + 2] * b.cell[6 + c];
		return m;
	}
	constexpr vector3<T> operator*(const vector3<T> &v) const { return vector3<T>(Row(0).Dot(v), Row(1).Dot(v), Row(2).Dot(v)); }
	constexpr matrix3x3 operator*(T s) const
	{
		matrix3x3 m;
		for (int i = 0; i < 9; ++i)
			m.cell[i] = cell[i] * s;
		return m;
	}
	constexpr matrix3x3 operator+(const matrix3x3 &b) const
	{
		matrix3x3 m;
		for (int i = 0; i < 9; ++i)
			m.cell[i] = cell[i] + b.cell[i];
		return m;
	}
	// The product is complete before it is assigned, so m *= m works too.
	matrix3x3 &operator*=(const matrix3x3 &b) { return *this = *this * b; }
	// Exact comparison without tolerance: rounding differences count, and a matrix with a NaN cell
	// is not even equal to itself.
	constexpr bool operator==(const matrix3x3 &b) const
	{
		for (int i = 0; i < 9; ++i)
			if (cell[i] != b.cell[i])
				return false;
		return true;
	}
	constexpr bool operator!=(const matrix3x3 &b) const { return !(*this == b); }
};

// Row vector times matrix: v^T M, the same as M^T v.
template <typename T>
constexpr vector3<T> operator*(const vector3<T> &v, const matrix3x3<T> &m)
{
	// With a rotation this turns the vector the opposite way to m * v.
	return m.Transpose() * v;
}

using matrix3x3f = matrix3x3<float>;
using matrix3x3d = matrix3x3<double>;
