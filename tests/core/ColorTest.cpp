/*
 * Pins down luminance, conversion between byte and float channels, and channel-wise multiplication
 * of colours.
 */
#include "core/Color.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Color, LuminanceAndConversions)
{
	EXPECT_EQ(Color::WHITE.GetLuminance(), 255);
	// 0.587 * 255 is 149.685, and the fraction is dropped.
	EXPECT_EQ(Color(0, 255, 0).GetLuminance(), 149);
	EXPECT_EQ(Color::BLACK.GetLuminance(), 0);
	EXPECT_FLOAT_EQ(Color4f(1, 1, 1).GetLuminance(), 1.0f);
	EXPECT_FLOAT_EQ(Color4f(0, 1, 0).GetLuminance(), 0.587f);

	// Likewise 0.5 * 255 is 127.5 and becomes 127.
	EXPECT_EQ(Color(Color4f(1, 0.5f, 0)), Color(255, 127, 0, 255));
	EXPECT_EQ(Color(Color4f(2, -1, std::nanf(""), 0)), Color(255, 0, 0, 0)); // clamped, NaN as 0
	EXPECT_EQ(Color4f(Color(255, 0, 51, 0)), Color4f(1, 0, 0.2f, 0));
	EXPECT_EQ(Color::WHITE * Color(10, 20, 30, 40), Color(10, 20, 30, 40));
}
