#include "editor/app/LoadingPhase.h"

#include <gtest/gtest.h>

#include <cmath>

// The text pulses with cos(4 t): visible in the first and last quarter of each period, and never
// negative or above one.
TEST(LoadingPhase, TextAlphaPulsesAndClamps)
{
	const double pi = std::acos(-1.0);
	const struct {
		double t;
		float alpha;
	} cases[] = {
		{ 0.0, 1.0f },
		{ pi / 12, 0.5f },
		{ pi / 8, 0.0f },
		{ pi / 4, 0.0f }, // cos = -1
		{ 3 * pi / 8, 0.0f },
		{ pi / 2, 1.0f },
		{ pi / 2 + pi / 12, 0.5f },
	};
	for (const auto &c : cases)
		EXPECT_NEAR(Editor::LoadingPhase::TextAlpha(c.t), c.alpha, 1e-5f) << "t=" << c.t;
}
