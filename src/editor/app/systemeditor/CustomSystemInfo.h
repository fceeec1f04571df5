#pragma once
// What a custom-system file says about a system that the StarSystem object does not carry: which
// values the generator still chooses, the faction's name, and the author's comment.

#include <cstdint>
#include <string>

namespace Editor {

	struct CustomSystemInfo {
		enum ExplorationState : int32_t {
			EXPLORE_Random = 0, // left to the generator
			EXPLORE_ExploredAtStart = 1,
			EXPLORE_Unexplored = 2,
		};

		ExplorationState explored = EXPLORE_Random;
		bool randomLawlessness = true;
		bool randomFaction = true;
		bool overrideRandom = false;
		std::string faction;
		std::string comment;
	};

} // namespace Editor
