#pragma once
// What the background reads from the running game, which sits above it: the star settings, the
// task graph that samples stars, and the player's hyperspace jump for the streaks. The game fills
// these seams at start-up; empty, they give the settings' defaults and no hyperspace, and without
// a task graph stars are sampled on the calling thread.

#include "core/vector3.h"

#include "core/Seam.h"

class TaskGraph;

namespace Background {

	struct HyperspaceState {
		vector3d playerZAxis; // the player's Z axis in the world's axes
		double timeInJump = 0.0; // seconds spent in this jump
		double jumpDuration = 0.0; // seconds
	};

	struct GameServices {
		// "AmountOfBackgroundStars", in [0, 1]
		Seam<float()> amountOfBackgroundStars { "Background.amountOfBackgroundStars", Seams::Game };
		// "StarFieldStarSizeFactor", in [0, 1]
		Seam<float()> starFieldStarSizeFactor { "Background.starFieldStarSizeFactor", Seams::Game };
		// True, with the jump's state, while a game runs and the player is in hyperspace.
		Seam<bool(HyperspaceState &)> hyperspace { "Background.hyperspace", Seams::Game };
		TaskGraph *taskGraph = nullptr;

		static constexpr float kDefaultAmount = 0.25f;
		static constexpr float kDefaultSizeFactor = 0.7f;

		float GetAmount() const { return amountOfBackgroundStars.Or(kDefaultAmount); }
		float GetSizeFactor() const { return starFieldStarSizeFactor.Or(kDefaultSizeFactor); }
		// Empties every entry (the game at shut-down, tests).
		void Clear()
		{
			amountOfBackgroundStars.Clear();
			starFieldStarSizeFactor.Clear();
			hyperspace.Clear();
			taskGraph = nullptr;
		}

		// The one set of services of the process (main thread).
		static GameServices &Get();
	};

} // namespace Background
