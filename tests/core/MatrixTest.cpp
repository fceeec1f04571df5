/*
 * Pins down the conventions of the vector, matrix and quaternion types with small cases that can
 * be checked by hand. The 4x4 matrix is stored by columns and the 3x3 by rows, yet both apply to a
 * column vector on their right, and in a product the right operand acts first. Quaternions follow
 * the same order, and the tests convert between the forms to show that they describe the same
 * rotation. Exact comparison is used where the arithmetic has no rounding, a tolerance where
 * sines, roots or division come in.
 */
#include "core/Quaternion.h"
#include "core/matrix3x3.h"
#include "core/matrix4x4.h"
#include "core/vector2.h"
#include "core/vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

	constexpr double kHalfPi = std::numbers::pi / 2;

	template <typename T>
	void ExpectNear(const vector3<T> &a, const vector3<T> &b, double eps = 1e-6)
	{
		EXPECT_NEAR(a.x, b.x, eps);
		EXPECT_NEAR(a.y, b.y, eps);
		EXPECT_NEAR(a.z, b.z, eps);
	}

	// A(r, c) = 4c + r + 1, i.e. cells 1..16 in storage order; B and C = A x B worked out by hand
	// (C(0,0) = 1*-3 + 5*0 + 9*3 + 13*-1 = 11).
	constexpr double kA[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
	constexpr double kB[16] = { -3, 0, 3, -1, 2, -2, 1, -3, 0, 3, -1, 2, -2, 1, -3, 0 };
	constexpr double kC[16] = { 11, 10, 9, 8, -38, -40, -42, -44, 32, 36, 40, 44, -24, -28, -32, -36 };

	template <typename T>
	class Matrix4x4Product : public ::testing::Test {
	};
	using Precisions = ::testing::Types<float, double>;
	TYPED_TEST_SUITE(Matrix4x4Product, Precisions);

} // namespace

TYPED_TEST(Matrix4x4Product, ColumnMajorProductMatchesHandComputedCells)
{
	using T = TypeParam;
	// The values are small whole numbers, which float holds exactly, so both precisions can be
	// compared without a tolerance.
	matrix4x4<T> a, b;
	for (int i = 0; i < 16; ++i)
		a[i] = T(kA[i]), b[i] = T(kB[i]);
	const matrix4x4<T> c = a * b;
	for (int i = 0; i < 16; ++i)
		EXPECT_EQ(c[i], T(kC[i])) << "cell " << i;
	EXPECT_EQ(a.At(1, 2), T(10)); // row 1, column 2 is cell 4*2+1
	EXPECT_EQ(matrix4x4<T>::Identity() * a, a);
	EXPECT_EQ(a * matrix4x4<T>::Identity(), a);
}

TEST(Matrix4x4, ProductAppliesRightOperandFirst)
{
	// The point is scaled first and moved second: (1, 1, 1) becomes (2, 3, 4), then (3, 5, 7). The
	// opposite order would give (4, 9, 16).
	const matrix4x4d m = matrix4x4d::Translation(1, 2, 3) * matrix4x4d::ScaleMatrix(2, 3, 4);
	EXPECT_EQ(m * vector3d(1, 1, 1), vector3d(3, 5, 7));
	EXPECT_EQ(m.GetTranslate(), vector3d(1, 2, 3));
	// Only the upper 3x3 part acts here, so the scale stays in the result and the translation
	// drops out.
	EXPECT_EQ(m.ApplyRotationOnly(vector3d(1, 1, 1)), vector3d(2, 3, 4));
	ExpectNear(matrix4x4d::RotateZMatrix(kHalfPi) * vector3d(1, 0, 0), vector3d(0, 1, 0));
	ExpectNear(matrix4x4d::RotateMatrix(kHalfPi, 1, 0, 0) * vector3d(0, 1, 0), vector3d(0, 0, 1));

	const matrix4x4d inv = m.Inverse();
	const matrix4x4d round = inv * m;
	for (int i = 0; i < 16; ++i)
		EXPECT_NEAR(round[i], matrix4x4d::Identity()[i], 1e-12);
}

// Rows as written: the first row is the first output component; the rest is the identity.
TEST(Matrix4x4, FromRowsReadsAsOnPaper)
{
	const double rows[3][3] = { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } };
	const matrix4x4d m = matrix4x4d::FromRows(rows);
	// A unit vector picks out one column of the rows as written; a transposed reading would give
	// (1, 2, 3) instead.
	EXPECT_EQ(m.ApplyRotationOnly(vector3d(1, 0, 0)), vector3d(1, 4, 7));
	EXPECT_EQ(m.ApplyRotationOnly(vector3d(0, 0, 1)), vector3d(3, 6, 9));
	EXPECT_EQ(m.At(0, 1), 2.0);
	EXPECT_EQ(m.At(2, 0), 7.0);
	EXPECT_EQ(m.GetTranslate(), vector3d(0.0));
	EXPECT_EQ(m[15], 1.0);
	EXPECT_EQ(m[3], 0.0);
	// A quarter turn about z written out turns x into y.
	const double quarter[3][3] = { { 0, -1, 0 }, { 1, 0, 0 }, { 0, 0, 1 } };
	ExpectNear(matrix4x4d::FromRows(quarter) * vector3d(1, 0, 0), matrix4x4d::RotateZMatrix(kHalfPi) * vector3d(1, 0, 0));
}

TEST(Matrix3x3, RowMajorProductAndVector)
{
	// M(r, c) = 3r + c + 1 in storage order; M * v takes row r dotted with v.
	const double cells[9] = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
	const matrix3x3d m(cells);
	EXPECT_EQ(m * vector3d(1, 0, -1), vector3d(-2, -2, -2));
	EXPECT_EQ(m.At(1, 0), 4.0);
	// Cell (0, 0) of the square is 1*1 + 2*4 + 3*7 = 30.
	const matrix3x3d sq = m * m;
	const double expected[9] = { 30, 36, 42, 66, 81, 96, 102, 126, 150 };
	EXPECT_EQ(sq, matrix3x3d(expected));
	// The first component is 1*1 + 0*4 - 1*7 = -6, taken down column 0. Multiplying from the other
	// side gives -2, so the two operators cannot be swapped.
	EXPECT_EQ(vector3d(1, 0, -1) * m, vector3d(-6, -6, -6)); // row vector: columns dotted
	EXPECT_EQ(m.Transpose().At(0, 1), 4.0);

	// The three quarter turns follow the right-hand rule: y to z about x, z to x about y, x to y
	// about z.
	ExpectNear(matrix3x3d::RotateX(kHalfPi) * vector3d(0, 1, 0), vector3d(0, 0, 1));
	ExpectNear(matrix3x3d::RotateY(kHalfPi) * vector3d(0, 0, 1), vector3d(1, 0, 0));
	ExpectNear(matrix3x3d::RotateZ(kHalfPi) * vector3d(1, 0, 0), vector3d(0, 1, 0));

	// The determinant is 2*(3*4 - 0*1) + 1*(1*1 - 3*0) = 25, so an inverse exists. The matrix is
	// not symmetric, which lets a transposed inverse show up as an error.
	const double invertible[9] = { 2, 0, 1, 1, 3, 0, 0, 1, 4 };
	const matrix3x3d n(invertible);
	const matrix3x3d id = n * n.Inverse();
	for (int i = 0; i < 9; ++i)
		EXPECT_NEAR(id[i], matrix3x3d::Identity()[i], 1e-12);

	// The 4x4 form keeps the same rotation.
	const matrix4x4d m4(matrix3x3d::RotateZ(0.3));
	ExpectNear(m4 * vector3d(1, 2, 3), matrix3x3d::RotateZ(0.3) * vector3d(1, 2, 3), 1e-12);
	EXPECT_EQ(m4.GetOrient(), matrix3x3d::RotateZ(0.3));
}

TEST(Quaternion, ProductsRotationsAndConversions)
{
	const Quaterniond i(0, 1, 0, 0), j(0, 0, 1, 0), k(0, 0, 0, 1);
	// Swapping the factors flips the sign, so these two lines fix the handedness of the product.
	EXPECT_EQ(i * j, k);
	EXPECT_EQ(j * i, -k);
	EXPECT_EQ(i * i, Quaterniond(-1, 0, 0, 0));

	// This constructor takes an angle and an axis, unlike the four-number one above. The
	// quaternion stores the half angle, so w is cos(45°) = sqrt(0.5) for a quarter turn.
	const Quaterniond qz(kHalfPi, vector3d(0, 0, 1));
	EXPECT_NEAR(qz.w, std::sqrt(0.5), 1e-15); // w first
	ExpectNear(qz.Rotate(vector3d(1, 0, 0)), vector3d(0, 1, 0));

	const Quaterniond qx(0.7, vector3d(1, 0, 0));
	const vector3d v(0.3, -1.2, 2.0);
	ExpectNear((qz * qx).Rotate(v), qz.Rotate(qx.Rotate(v)), 1e-12); // right operand first
	ExpectNear((qz * qx).ToMatrix3x3() * v, (qz * qx).Rotate(v), 1e-12);
	EXPECT_EQ(qz.ToMatrix3x3().At(1, 0) > 0.99, true); // x axis goes to y

	const Quaterniond back = Quaterniond::FromMatrix3x3((qz * qx).ToMatrix3x3());
	// q and -q are the same rotation and the conversion may return either, hence the absolute
	// value. A dot product of size 1 between unit quaternions means equal rotations.
	EXPECT_NEAR(std::abs(back.Dot(qz * qx)), 1.0, 1e-12);

	// Half of a quarter turn is 45°, which takes x to (sqrt(0.5), sqrt(0.5), 0).
	const Quaterniond half = Quaterniond::Slerp(Quaterniond(), qz, 0.5);
	ExpectNear(half.Rotate(vector3d(1, 0, 0)), vector3d(std::sqrt(0.5), std::sqrt(0.5), 0), 1e-12);
	// The shorter arc: -q is the same rotation.
	ExpectNear(Quaterniond::Slerp(Quaterniond(), -qz, 0.5).Rotate(vector3d(1, 0, 0)), half.Rotate(vector3d(1, 0, 0)), 1e-12);
	// Equal ends leave an angle of zero between them, where dividing by its sine would give NaN;
	// the result must still be the input.
	EXPECT_EQ(Quaterniond::Slerp(qx, qx, 0.5), qx.Normalized());
}

TEST(Vector, ProductsLengthsAndDistanceFromLine)
{
	EXPECT_EQ(vector3d(1, 0, 0).Cross(vector3d(0, 1, 0)), vector3d(0, 0, 1));
	EXPECT_EQ(vector3d(1, 2, 3).Dot(vector3d(4, -5, 6)), 12.0);
	EXPECT_EQ(vector3d(3, 4, 12).Length(), 13.0);
	// A zero vector has no direction, and dividing by its length would give NaN; this form returns
	// zero.
	EXPECT_EQ(vector3d().NormalizedSafe(), vector3d::Zero());
	EXPECT_EQ(vector2f(3, 4).Length(), 5.0f);
	EXPECT_EQ(vector2d(1, 0).Cross(vector2d(0, 1)), 1.0);
	ExpectNear(vector3d(1, 0, 0).Rotate(vector3d(0, 0, 1), kHalfPi), vector3d(0, 1, 0));
	EXPECT_EQ(vector3f(vector3d(1.5, 2, 3)), vector3f(1.5f, 2, 3));

	const vector3f s(0, 0, 0), e(1, 0, 0);
	EXPECT_FLOAT_EQ(MathUtil::DistanceFromLine(s, e, vector3f(0.5f, 2, 0)), 2.0f);
	EXPECT_FLOAT_EQ(MathUtil::DistanceFromLine(s, e, vector3f(5, 0, 3)), 3.0f); // beyond E: the extended line
	// With both points equal there is no line, and the result is NaN rather than a distance, so
	// callers must rule that case out.
	EXPECT_TRUE(std::isnan(MathUtil::DistanceFromLine(s, s, vector3f(1, 1, 1))));
}
