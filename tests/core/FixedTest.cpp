/*
 * Checks a signed 64-bit fixed-point type through its raw value v, which has 32 fraction bits in
 * fixed and 48 in fixedf<48>. Comparing raw integers rather than doubles makes an error of a
 * single step visible. Arithmetic and division by zero come first, then conversions, roots and the
 * text form.
 */
#include "core/fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

TEST(Fixed, ArithmeticTruncatesTowardZero)
{
	const fixed third(1, 3), three(3, 1);
	// 2^32 / 3 is 1431655765.33, and the fraction is dropped.
	EXPECT_EQ(third.v, 1431655765);
	EXPECT_EQ((third * three).v, 4294967295); // both steps truncate: one below 1.0
	EXPECT_EQ(fixed(-1, 2).v, -2147483648LL);
	EXPECT_EQ(fixed(1, -3).v, -1431655765); // not floored to -1431655766
	EXPECT_EQ((-third * three).v, -4294967295);
	EXPECT_EQ((fixed(7, 1) / fixed(2, 1)).v, fixed(7, 2).v);
	EXPECT_EQ((fixed(-1, 1) / fixed(3, 1)).v, -1431655765);
	EXPECT_EQ((fixed(1, 2) + fixed(1, 4)).v, fixed(3, 4).v);
	EXPECT_EQ((fixed(1, 2) - fixed(3, 4)).v, fixed(-1, 4).v);
	EXPECT_EQ((fixed(3, 2) * int64_t(3)).v, fixed(9, 2).v); // exact integer product
	EXPECT_TRUE(fixed(1, 2) == fixed(2, 4));
	EXPECT_TRUE(fixed(1, 2) < fixed(2, 3));
	// Wide numerators go through 128 bits instead of overflowing the shift.
	EXPECT_EQ(fixed(int64_t(1) << 40, int64_t(1) << 20).v, int64_t(1) << 52);
	// Sums wrap silently.
	EXPECT_EQ((fixed::FromRaw(std::numeric_limits<int64_t>::max()) + fixed::FromRaw(1)).v, std::numeric_limits<int64_t>::min());
}

TEST(Fixed, DivisionByZeroSaturatesInsteadOfTrapping)
{
	// The numerator's sign picks the result: the largest raw value, the smallest, or zero for 0 /
	// 0.
	EXPECT_EQ((fixed(1, 1) / fixed()).v, std::numeric_limits<int64_t>::max());
	EXPECT_EQ((fixed(-1, 1) / fixed()).v, std::numeric_limits<int64_t>::min());
	EXPECT_EQ((fixed() / fixed()).v, 0);
	EXPECT_EQ(fixed(5, 0).v, std::numeric_limits<int64_t>::max());
	EXPECT_EQ((fixed(1, 1) / int64_t(0)).v, std::numeric_limits<int64_t>::max());
}

TEST(Fixed, Conversions)
{
	// 1.5 * 2^32 equals 3 * 2^31.
	EXPECT_EQ(fixed::FromDouble(1.5).v, 3LL << 31);
	EXPECT_EQ(fixed::FromDouble(-0.5).v, -(1LL << 31));
	EXPECT_EQ(fixed::FromDouble(1e-10).v, 0); // below one step: truncated toward zero
	EXPECT_EQ(fixed::FromDouble(-1e-10).v, 0);
	EXPECT_EQ(fixed::FromDouble(std::nan("")).v, 0);
	EXPECT_EQ(fixed::FromDouble(1e30).v, std::numeric_limits<int64_t>::max());
	EXPECT_EQ(fixed(-3, 2).ToDouble(), -1.5);
	EXPECT_EQ(fixed(-3, 2).ToInt32(), -2); // the integer part rounds down
	EXPECT_EQ(fixed(7, 2).ToInt64(), 3);
	EXPECT_EQ(fixed::FromInt(-4).ToDouble(), -4.0);

	const fixedf<48> wide(fixed(3, 2));
	// Widening adds 16 fraction bits, so 3 * 2^31 becomes 3 * 2^47.
	EXPECT_EQ(wide.v, 3LL << 47);
	EXPECT_EQ(fixed(wide).v, 3LL << 31);
	// Shifting -1 right leaves -1, where a division by 65536 would give 0.
	EXPECT_EQ(fixed(fixedf<48>::FromRaw(-1)).v, -1); // narrowing shifts arithmetically
}

TEST(Fixed, Roots)
{
	EXPECT_EQ(fixed::SquareRoot(fixed(4, 1)).v, fixed(2, 1).v);
	// The root of 2 times 2^32 is about 6074000999.95, cut to the integer below.
	EXPECT_EQ(fixed::SquareRoot(fixed(2, 1)).v, 6074000999); // isqrt(2 << 64)
	// A negative operand gives zero rather than an error.
	EXPECT_EQ(fixed::SquareRoot(fixed(-4, 1)).v, 0);
	EXPECT_EQ(fixedf<48>(0, 1).v, 0);
	EXPECT_NEAR(fixedf<48>::CubeRoot(fixedf<48>(27, 1)).ToDouble(), 3.0, 1e-9);
	EXPECT_NEAR(fixedf<48>::CubeRoot(fixedf<48>(1, 8)).ToDouble(), 0.5, 1e-9);
	EXPECT_EQ(fixedf<48>::CubeRoot(fixedf<48>()).v, 0);
}

TEST(Fixed, TextForm)
{
	struct Case {
		fixed value;
		const char *text;
	};
	// The text holds the upper and lower 32 bits as unsigned decimals. For -1.5 the integer part
	// rounds down to -2, written as 2^32 - 2 = 4294967294, and the remaining half is 2^31 =
	// 2147483648.
	const Case cases[] = {
		{ fixed(3, 2), "f1/2147483648" },
		{ fixed(-3, 2), "f4294967294/2147483648" },
		{ fixed(), "f0/0" },
		{ fixed::FromRaw(-1), "f4294967295/4294967295" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.value.ToString(), c.text);
		fixed back;
		ASSERT_TRUE(fixed::FromString(c.text, back)) << c.text;
		EXPECT_EQ(back, c.value);
	}
	for (const char *bad : { "", "f", "f1", "f1/", "f/2", "1/2", "f1/2x", "f-1/2", "f4294967296/0", "f1/2/3", "f 1/2" }) {
		// The 7 is a marker that shows a failed parse leaves the output alone. Among the bad
		// texts, 4294967296 is one more than 32 bits can hold.
		fixed untouched(7, 1);
		EXPECT_FALSE(fixed::FromString(bad, untouched)) << bad;
		EXPECT_EQ(untouched, fixed(7, 1));
	}
}
