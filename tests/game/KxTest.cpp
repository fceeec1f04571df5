#include "game/Kx.h"

#include "core/DetailSettings.h"
#include "core/Random.h"
#include "galaxy/background/GameServices.h"
#include "support/ChildScenario.h"
#include "terrain/GeoPatch.h"

#include <gtest/gtest.h>

namespace {
	// The process's first draw, in a process of its own (other tests draw from the same
	// generator as they build games): it is that of a fresh default generator.
	const TestSupport::Scenario firstDraw("kx-first-random-draw", [] {
		Random fresh;
		return Kx::GetRandom().Int32() == fresh.Int32() ? 0 : 1;
	});
	// The starfield's settings before the configuration is read (a fresh process): the
	// configuration's defaults, not the densest field.
	const TestSupport::Scenario backgroundDefaults("kx-background-defaults", [] {
		Kx::InstallServices();
		const Background::GameServices &background = Background::GameServices::Get();
		const bool defaults = background.GetAmount() == Background::GameServices::kDefaultAmount &&
			background.GetSizeFactor() == Background::GameServices::kDefaultSizeFactor;
		Kx::UninstallServices();
		return defaults ? 0 : 1;
	});
} // namespace

TEST(Kx, ServicesAreEmptyUntilFilledAndShareTheProcessRandom)
{
	EXPECT_EQ(Kx::config, nullptr);
	EXPECT_EQ(Kx::player, nullptr);
	EXPECT_EQ(Kx::game, nullptr);

	Random &rng = Kx::GetRandom();
	EXPECT_EQ(&rng, &Random::Process());
	// Built with the default seed, like a fresh default generator.
	EXPECT_EQ(TestSupport::RunScenario("kx-first-random-draw").exitCode, 0);
	EXPECT_EQ(TestSupport::RunScenario("kx-background-defaults").exitCode, 0);
	// Holders dropping their references never delete the shared generator.
	{
		RefCountedPtr<Random> holder(&rng);
	}
	EXPECT_GE(rng.GetRefCount(), 1);
}

TEST(Kx, DetailSettingsAndPatchCountersAreTheProcessWideOnes)
{
	EXPECT_EQ(Kx::renderer, nullptr);
	EXPECT_EQ(&Kx::detail, &DetailSettings::Process());
	EXPECT_EQ(&Kx::statNumPatches, &patchDrawCount);
	EXPECT_EQ(&Kx::statSceneTris, &patchTriangleCount);
	// What the game sets is what the planet code reads.
	Kx::detail.planets = 3;
	EXPECT_EQ(DetailSettings::Process().planets, 3);
	Kx::detail.planets = 1;
}
