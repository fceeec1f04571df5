#include "core/SimplexNoise.h"

#include <array>
#include <cmath>
#include <cstdint>

// Gradient noise over the tetrahedral (simplex) lattice of 3-D space. Terrain and gas-giant
// textures are generated from it, so its constants are part of the generated data: the falloff
// radius of 0.6 (larger than the textbook 0.5, which makes corners reach past their simplex) and
// the final scale of 32 must stay as they are.

namespace {

	// Ken Perlin's reference permutation of 0..255 from his improved noise, doubled so that the
	// nested look-ups below never wrap.
	constexpr uint8_t kPermutation[256] = {
		151,
		160,
		137,
		91,
		90,
		15,
		131,
		13,
		201,
		95,
		96,
		53,
		194,
		233,
		7,
		225,
		140,
		36,
		103,
		30,
		69,
		142,
		8,
		99,
		37,
		240,
		21,
		10,
		23,
		190,
		6,
		148,
		247,
		120,
		234,
		75,
		0,
		26,
		197,
		62,
		94,
		252,
		219,
		203,
		117,
		35,
		11,
		32,
		57,
		177,
		33,
		88,
		237,
		149,
		56,
		87,
		174,
		20,
		125,
		136,
		171,
		168,
		68,
		175,
		74,
		165,
		71,
		134,
		139,
		48,
		27,
		166,
		77,
		146,
		158,
		231,
		83,
		111,
		229,
		122,
		60,
		211,
		133,
		230,
		220,
		105,
		92,
		41,
		55,
		46,
		245,
		40,
		244,
		102,
		143,
		54,
		65,
		25,
		63,
		161,
		1,
		216,
		80,
		73,
		209,
		76,
		132,
		187,
		208,
		89,
		18,
		169,
		200,
		196,
		135,
		130,
		116,
		188,
		159,
		86,
		164,
		100,
		109,
		198,
		173,
		186,
		3,
		64,
		52,
		217,
		226,
		250,
		124,
		123,
		5,
		202,
		38,
		147,
		118,
		126,
		255,
		82,
		85,
		212,
		207,
		206,
		59,
		227,
		47,
		16,
		58,
		17,
		182,
		189,
		28,
		42,
		223,
		183,
		170,
		213,
		119,
		248,
		152,
		2,
		44,
		154,
		163,
		70,
		221,
		153,
		101,
		155,
		167,
		43,
		172,
		9,
		129,
		22,
		39,
		253,
		19,
		98,
		108,
		110,
		79,
		113,
		224,
		232,
		178,
		185,
		112,
		104,
		218,
		246,
		97,
		228,
		251,
		34,
		242,
		193,
		238,
		210,
		144,
		12,
		191,
		179,
		162,
		241,
		81,
		51,
		145,
		235,
		249,
		14,
		239,
		107,
		49,
		192,
		214,
		31,
		181,
		199,
		106,
		157,
		184,
		84,
		204,
		176,
		115,
		121,
		50,
		45,
		127,
		4,
		150,
		254,
		138,
		236,
		205,
		93,
		222,
		114,
		67,
		29,
		24,
		72,
		243,
		141,
		128,
		195,
		78,
		66,
		215,
		61,
		156,
		180,
	};

	constexpr bool IsPermutation()
	{
		bool seen[256] = {};
		for (uint8_t v : kPermutation) {
			if (seen[v]) return false;
			seen[v] = true;
		}
		return true;
	}
	static_assert(IsPermutation(), "the noise table must hold every byte value exactly once");

	constexpr std::array<uint8_t, 512> MakeDoubled()
	{
		std::array<uint8_t, 512> p {};
		for (int i = 0; i < 512; ++i)
			p[i] = kPermutation[i & 255];
		return p;
	}
	constexpr std::array<uint8_t, 512> kPerm = MakeDoubled();

	// The twelve edge midpoints of a cube.
	constexpr int kGradients[12][3] = {
		{ 1, 1, 0 },
		{ -1, 1, 0 },
		{ 1, -1, 0 },
		{ -1, -1, 0 },
		{ 1, 0, 1 },
		{ -1, 0, 1 },
		{ 1, 0, -1 },
		{ -1, 0, -1 },
		{ 0, 1, 1 },
		{ 0, -1, 1 },
		{ 0, 1, -1 },
		{ 0, -1, -1 },
	};

	// Integer part, minus one for everything not above zero: exact integers at or below zero land
	// one cell lower than floor() would put them. Generated terrain depends on that cell choice.
	// 64 bits, so that coordinates beyond the int range still find their cell.
	inline int64_t FastFloor(double v)
	{
		return v > 0 ? int64_t(v) : int64_t(v) - 1;
	}

	// Beyond this a coordinate has no fraction left and its cell index would not fit 64 bits.
	constexpr double kLargestCoordinate = 4503599627370496.0; // 2^52

	inline double Corner(int gradient, double dx, double dy, double dz)
	{
		double t = 0.6 - dx * dx - dy * dy - dz * dz;
		if (t <= 0)
			return 0.0;
		t *= t;
		const int *g = kGradients[gradient];
		return t * t * (g[0] * dx + g[1] * dy + g[2] * dz);
	}

} // namespace

double SimplexNoise(double x, double y, double z)
{
	constexpr double F3 = 1.0 / 3.0; // skew into the cubic lattice
	constexpr double G3 = 1.0 / 6.0; // unskew back

	// NaN and coordinates too large to hold a fraction have no meaningful noise.
	if (!(std::fabs(x) < kLargestCoordinate && std::fabs(y) < kLargestCoordinate && std::fabs(z) < kLargestCoordinate))
		return 0.0;

	const double s = (x + y + z) * F3;
	const int64_t i = FastFloor(x + s);
	const int64_t j = FastFloor(y + s);
	const int64_t k = FastFloor(z + s);
	const double t = double(i + j + k) * G3;
	const double x0 = x - (double(i) - t);
	const double y0 = y - (double(j) - t);
	const double z0 = z - (double(k) - t);

	// Which of the six tetrahedra of the skewed cube holds the point: walk the axes in decreasing
	// order of the point's offsets.
	int i1, j1, k1, i2, j2, k2;
	if (x0 >= y0) {
		if (y0 >= z0) {
			i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
		} else if (x0 >= z0) {
			i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;
		} else {
			i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;
		}
	} else {
		if (y0 < z0) {
			i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;
		} else if (x0 < z0) {
			i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;
		} else {
			i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
		}
	}

	const int ii = int(i & 255);
	const int jj = int(j & 255);
	const int kk = int(k & 255);
	auto gradient = [&](int a, int b, int c) {
		return kPerm[ii + a + kPerm[jj + b + kPerm[kk + c]]] % 12;
	};

	const double n0 = Corner(gradient(0, 0, 0), x0, y0, z0);
	const double n1 = Corner(gradient(i1, j1, k1), x0 - i1 + G3, y0 - j1 + G3, z0 - k1 + G3);
	const double n2 = Corner(gradient(i2, j2, k2), x0 - i2 + 2.0 * G3, y0 - j2 + 2.0 * G3, z0 - k2 + 2.0 * G3);
	const double n3 = Corner(gradient(1, 1, 1), x0 - 1.0 + 3.0 * G3, y0 - 1.0 + 3.0 * G3, z0 - 1.0 + 3.0 * G3);

	// Scales the sum into about [-1, 1].
	return 32.0 * (n0 + n1 + n2 + n3);
}
