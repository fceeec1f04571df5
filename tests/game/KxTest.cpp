#include "game/Kx.h"

#include "core/Random.h"

#include <gtest/gtest.h>

TEST(Kx, ServicesAreEmptyUntilFilledAndShareTheProcessRandom)
{
	EXPECT_EQ(Kx::config, nullptr);
	EXPECT_EQ(Kx::player, nullptr);
	EXPECT_EQ(Kx::game, nullptr);

	Random &rng = Kx::GetRandom();
	EXPECT_EQ(&rng, &Random::Process());
	// Built with the default seed, like a fresh default generator (this test draws first).
	Random fresh;
	EXPECT_EQ(rng.Int32(), fresh.Int32());
	// Holders dropping their references never delete the shared generator.
	{
		RefCountedPtr<Random> holder(&rng);
	}
	EXPECT_GE(rng.GetRefCount(), 1);
}
