#include "core/Random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

// Reference outputs were worked out from the definition (lookup3 word hash of the seed words,
// PCG32 seeding walk with increment 0x14057B7EF767814F, XSH-RR output), independently of this code.

namespace {
	std::vector<uint32_t> Draw(Random &r, int n)
	{
		std::vector<uint32_t> out;
		for (int i = 0; i < n; ++i)
			out.push_back(r.Int32());
		return out;
	}
} // namespace

TEST(Random, ReferenceSequences)
{
	const std::vector<uint32_t> defaultSeq = { 0x1A769F89u, 0x8DA2BF00u, 0xE9283C23u, 0x4B01F339u, 0x47791201u };
	Random byDefault;
	EXPECT_EQ(Draw(byDefault, 5), defaultSeq);
	Random oneWord(0xABCD1234u);
	EXPECT_EQ(Draw(oneWord, 5), defaultSeq);

	const uint32_t words[] = { 1, 2, 3 };
	Random three(words, 3);
	EXPECT_EQ(Draw(three, 5), (std::vector<uint32_t> { 0xA8750763u, 0x53783092u, 0x72549D85u, 0x063D968Cu, 0xD41DFF3Eu }));

	Random none(words, 0);
	EXPECT_EQ(Draw(none, 3), (std::vector<uint32_t> { 0xC3B00CCBu, 0xE7CC54A7u, 0x20D2F15Au }));

	// Reseeding restarts the sequence whatever was drawn before.
	three.Seed(0xABCD1234u);
	EXPECT_EQ(Draw(three, 5), defaultSeq);
}

TEST(Random, ReseedingDropsTheCachedNormal)
{
	Random fresh(77);
	const double first = fresh.Normal();

	Random used(77);
	used.Normal(); // leaves the pair's second value cached
	used.Seed(77);
	EXPECT_EQ(used.Normal(), first);
}

TEST(Random, IntegerRanges)
{
	// Each call draws exactly once, so a twin generator shows which raw value was used.
	Random r(5), twin(5);

	EXPECT_EQ(r.Int32(5, 5), 5);
	twin.Int32();
	EXPECT_EQ(r.Int32(), twin.Int32());

	// An empty range must not divide by zero.
	EXPECT_EQ(r.Int32(0u), 0u);
	twin.Int32();

	uint32_t raw = twin.Int32();
	EXPECT_EQ(r.Int32(10u), raw % 10u);

	// The full signed range has a span of 2^32: every raw value maps to a distinct result.
	raw = twin.Int32();
	EXPECT_EQ(r.Int32(INT32_MIN, INT32_MAX), int32_t(raw + 0x80000000u));

	raw = twin.Int32();
	EXPECT_EQ(r.Int32(-3, 3), -3 + int32_t(raw % 7u));

	bool seen[7] = {};
	for (int i = 0; i < 1000; ++i) {
		const int32_t v = r.Int32(-3, 3);
		ASSERT_GE(v, -3);
		ASSERT_LE(v, 3);
		seen[v + 3] = true;
	}
	for (bool s : seen)
		EXPECT_TRUE(s);
}

TEST(Random, RealAndFixedDraws)
{
	Random r(9), twin(9);
	for (int i = 0; i < 100; ++i) {
		uint32_t raw = twin.Int32();
		const double d = r.Double();
		EXPECT_EQ(d, raw / 4294967296.0);
		EXPECT_LT(d, 1.0);

		raw = twin.Int32();
		EXPECT_EQ(r.Double_closed(), raw / 4294967295.0);

		raw = twin.Int32();
		EXPECT_EQ(r.Double(-2.0, 6.0), -2.0 + raw / 4294967296.0 * 8.0);

		raw = twin.Int32();
		EXPECT_EQ(r.Fixed().v, int64_t(raw));
	}
}

TEST(Random, NormalsComeInPairsFromThePolarMethod)
{
	Random r(123), twin(123);
	for (int pair = 0; pair < 20; ++pair) {
		double u, v, s;
		do {
			u = 2.0 * twin.Double_closed() - 1.0;
			v = 2.0 * twin.Double_closed() - 1.0;
			s = u * u + v * v;
		} while (s >= 1.0);
		const double f = std::sqrt(-2.0 * std::log(s) / s);
		EXPECT_DOUBLE_EQ(r.Normal(), u * f);
		EXPECT_DOUBLE_EQ(r.Normal(), v * f); // the cached half: no draw
	}
	EXPECT_EQ(r.Int32(), twin.Int32());

	double sum = 0, sumSq = 0;
	const int n = 20000;
	for (int i = 0; i < n; ++i) {
		const double x = r.Normal(10.0, 2.0);
		sum += x;
		sumSq += x * x;
	}
	const double mean = sum / n;
	EXPECT_NEAR(mean, 10.0, 0.1);
	EXPECT_NEAR(std::sqrt(sumSq / n - mean * mean), 2.0, 0.1);
}

TEST(Random, PoissonCounts)
{
	Random r(4);
	for (int i = 0; i < 100; ++i)
		EXPECT_EQ(r.Poisson(0.0), 0u);

	double sum = 0;
	const int n = 20000;
	for (int i = 0; i < n; ++i)
		sum += r.Poisson(3.5);
	EXPECT_NEAR(sum / n, 3.5, 0.1);
}

TEST(Random, ProcessGeneratorOutlivesItsHolders)
{
	Random &process = Random::Process();
	EXPECT_EQ(&Random::Process(), &process);
	{
		RefCountedPtr<Random> holder(&process);
	} // dropping the only outside reference must not delete it
	EXPECT_GE(process.GetRefCount(), 1);
	process.Int32();
}
