#pragma once
// What the background reads from the running game, which sits above it: the star settings, the
// task graph that samples stars, and the player's hyperspace jump for the streaks. The game fills
// these at start-up; unset entries give the settings' defaults, sampling on the calling thread
// and no hyperspace.

#include "core/vector3.h"

#include <functional>

class TaskGraph;

namespace Background {

	struct HyperspaceState {
		vector3d playerZAxis; // the player's Z axis in the world's axes
		double timeInJump = 0.0; // seconds spent in this jump
		double jumpDuration = 0.0; // seconds
	};

	struct GameServices {
		std::function<float()> amountOfBackgroundStars; // "AmountOfBackgroundStars", in [0, 1]
		std::function<float()> starFieldStarSizeFactor; // "StarFieldStarSizeFactor", in [0, 1]
		// True, with the jump's state, while a game runs and the player is in hyperspace.
		std::function<bool(HyperspaceState &)> hyperspace;
		TaskGraph *taskGraph = nullptr;

		static constexpr float kDefaultAmount = 0.25f;
		static constexpr float kDefaultSizeFactor = 0.7f;

		float GetAmount() const { return amountOfBackgroundStars ? amountOfBackgroundStars() : kDefaultAmount; }
		float GetSizeFactor() const { return starFieldStarSizeFactor ? starFieldStarSizeFactor() : kDefaultSizeFactor; }

		// The one set of services of the process (main thread).
		static GameServices &Get();
	};

} // namespace Background
