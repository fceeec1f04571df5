#pragma once
// Random pronounceable names from fixed syllable tables. The number of draws of each pattern is
// part of the generated galaxy: callers go on drawing from the same generator afterwards.

#include <string>

class Random;

namespace NameGenerator {
	std::string GetName(Random &rng);
}
