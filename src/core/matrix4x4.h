#pragma once
// 4x4 matrix stored column-major: element (row r, column c) is cell[4c + r], the translation sits
// in cells 12, 13 and 14. A * B applied to a point applies B first, then A. Float (matrix4x4f)
// and double (matrix4x4d) forms; the renderer uploads the float cells as they are.

#include "core/matrix3x3.h"
#include "core/vector3.h"

#include <cmath>

template <typename T>
class matrix4x4 {
public:
	T cell[16];

	constexpr matrix4x4() :
		cell { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } {}
	constexpr explicit matrix4x4(T diagonal) :
		cell { diagonal, 0, 0, 0, 0, diagonal, 0, 0, 0, 0, diagonal, 0, 0, 0, 0, diagonal } {}
	constexpr explicit matrix4x4(const T v[16]) :
		cell {}
	{
		for (int i = 0; i < 16; ++i)
			cell[i] = v[i];
	}
	template <typename U>
	constexpr explicit matrix4x4(const matrix4x4<U> &m) :
		cell {}
	{
		for (int i = 0; i < 16; ++i)
			cell[i] = T(m[i]);
	}
	// The rotation part from a row-major 3x3 matrix, no translation.
	constexpr explicit matrix4x4(const matrix3x3<T> &m) :
		matrix4x4(T(1)) { SetOrient(m); }

	T &operator[](int i) { return cell[i]; }
	constexpr const T &operator[](int i) const { return cell[i]; }
	T &At(int row, int col) { return cell[4 * col + row]; }
	constexpr const T &At(int row, int col) const { return cell[4 * col + row]; }

	static constexpr matrix4x4 Identity() { return matrix4x4(T(1)); }
	static constexpr matrix4x4 Translation(T x, T y, T z)
	{
		matrix4x4 m = Identity();
		m[12] = x, m[13] = y, m[14] = z;
		return m;
	}
	static constexpr matrix4x4 Translation(const vector3<T> &v) { return Translation(v.x, v.y, v.z); }
	static constexpr matrix4x4 ScaleMatrix(T x, T y, T z)
	{
		matrix4x4 m = Identity();
		m[0] = x, m[5] = y, m[10] = z;
		return m;
	}
	static constexpr matrix4x4 ScaleMatrix(T s) { return ScaleMatrix(s, s, s); }
	// A rotation written row by row, as it reads on paper, in the column-major storage; no
	// translation.
	static constexpr matrix4x4 FromRows(const T (&rows)[3][3])
	{
		matrix4x4 m = Identity();
		for (int row = 0; row < 3; ++row)
			for (int col = 0; col < 3; ++col)
				m.cell[4 * col + row] = rows[row][col];
		return m;
	}
	// Rotations by the right-hand rule.
	static matrix4x4 RotateXMatrix(T radians) { return matrix4x4(matrix3x3<T>::RotateX(radians)); }
	static matrix4x4 RotateYMatrix(T radians) { return matrix4x4(matrix3x3<T>::RotateY(radians)); }
	static matrix4x4 RotateZMatrix(T radians) { return matrix4x4(matrix3x3<T>::RotateZ(radians)); }
	// About the unit axis (x, y, z).
	static matrix4x4 RotateMatrix(T radians, T x, T y, T z)
	{
		const T c = std::cos(radians), s = std::sin(radians), t = T(1) - c;
		matrix4x4 m = Identity();
		m.At(0, 0) = t * x * x + c, m.At(0, 1) = t * x * y - s * z, m.At(0, 2) = t * x * z + s * y;
		m.At(1, 0) = t * x * y + s * z, m.At(1, 1) = t * y * y + c, m.At(1, 2) = t * y * z - s * x;
		m.At(2, 0) = t * x * z - s * y, m.At(2, 1) = t * y * z + s * x, m.At(2, 2) = t * z * z + c;
		return m;
	}

	constexpr vector3<T> GetTranslate() const { return vector3<T>(cell[12], cell[13], cell[14]); }
	void SetTranslate(const vector3<T> &v) { cell[12] = v.x, cell[13] = v.y, cell[14] = v.z; }
	// The upper-left 3x3 part as a row-major matrix.
	constexpr matrix3x3<T> GetOrient() const
	{
		matrix3x3<T> m;
		for (int r = 0; r < 3; ++r)
			for (int c = 0; c < 3; ++c)
				m.At(r, c) = At(r, c);
		return m;
	}
	constexpr void SetOrient(const matrix3x3<T> &m)
	{
		for (int r = 0; r < 3; ++r)
			for (int c = 0; c < 3; ++c)
				cell[4 * c + r] = m.At(r, c);
	}
	void ClearToRotOnly() { cell[12] = cell[13] = cell[14] = 0; }

	constexpr vector3<T> Right() const { return vector3<T>(cell[0], cell[1], cell[2]); }
	constexpr vector3<T> Up() const { return vector3<T>(cell[4], cell[5], cell[6]); }
	constexpr vector3<T> Back() const { return vector3<T>(cell[8], cell[9], cell[10]); }

	// C = A * B: column j of C is the sum over k = 0..3 of column k of A times B(k, j), added in
	// that order so that both precisions give the plain sum of products.
	constexpr matrix4x4 operator*(const matrix4x4 &b) const
	{
		matrix4x4 m;
		for (int j = 0; j < 4; ++j) {
			for (int r = 0; r < 4; ++r) {
				T sum = cell[r] * b.cell[4 * j];
				for (int k = 1; k < 4; ++k)
					sum += cell[4 * k + r] * b.cell[4 * j + k];
				m.cell[4 * j + r] = sum;
			}
		}
		return m;
	}
	matrix4x4 &operator*=(const matrix4x4 &b) { return *this = *this * b; }
	// Transforms a point (w = 1).
	constexpr vector3<T> operator*(const vector3<T> &v) const
	{
		return vector3<T>(cell[0] * v.x + cell[4] * v.y + cell[8] * v.z + cell[12],
			cell[1] * v.x + cell[5] * v.y + cell[9] * v.z + cell[13],
			cell[2] * v.x + cell[6] * v.y + cell[10] * v.z + cell[14]);
	}
	// Transforms a direction (w = 0): the upper 3x3 part only.
	constexpr vector3<T> ApplyRotationOnly(const vector3<T> &v) const
	{
		return vector3<T>(cell[0] * v.x + cell[4] * v.y + cell[8] * v.z,
			cell[1] * v.x + cell[5] * v.y + cell[9] * v.z,
			cell[2] * v.x + cell[6] * v.y + cell[10] * v.z);
	}

	constexpr matrix4x4 Transpose() const
	{
		matrix4x4 t;
		for (int r = 0; r < 4; ++r)
			for (int c = 0; c < 4; ++c)
				t.cell[4 * r + c] = cell[4 * c + r];
		return t;
	}
	// Full inverse by cofactors; a singular matrix gives non-finite cells.
	constexpr matrix4x4 Inverse() const
	{
		const T *m = cell;
		matrix4x4 inv;
		T *o = inv.cell;
		o[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
		o[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
		o[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
		o[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
		o[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
		o[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
		o[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
		o[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
		o[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
		o[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
		o[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
		o[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
		o[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
		o[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
		o[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
		o[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
		const T det = m[0] * o[0] + m[1] * o[4] + m[2] * o[8] + m[3] * o[12];
		const T invDet = T(1) / det;
		for (int i = 0; i < 16; ++i)
			o[i] *= invDet;
		return inv;
	}

	constexpr bool operator==(const matrix4x4 &b) const
	{
		for (int i = 0; i < 16; ++i)
			if (cell[i] != b.cell[i])
				return false;
		return true;
	}
	constexpr bool operator!=(const matrix4x4 &b) const { return !(*this == b); }
};

using matrix4x4f = matrix4x4<float>;
using matrix4x4d = matrix4x4<double>;
