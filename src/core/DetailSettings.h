#pragma once
// The game's detail settings, read from its configuration at start-up and changed by its settings
// screen: one process-wide record that the game application fills in and the code that draws
// reads (the game's Kx refers to the same record). Main thread only.

#include <cstdint>

struct DetailSettings {
	static constexpr int32_t kMaxPlanets = 4;

	int32_t planets = 1; // "DetailPlanets", 0 to 4: resolution of planet surfaces
	int32_t cities = 1; // "DetailCities", 0 to 4: share of a city's buildings shown (all from 4)

	static DetailSettings &Process();
};
