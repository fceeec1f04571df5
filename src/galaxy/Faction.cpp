/*
 * Draws a government from a faction's weighted list and shades its map colour by population. Both
 * only read the faction, whose weight total must equal the sum of the list.
 */
#include "galaxy/Faction.h"

#include "core/Random.h"
#include "lang/Lang.h"

#include <algorithm>
#include <cmath>

Faction::Faction() :
	name(Lang::GetCore().Get("NO_CENTRAL_GOVERNANCE"))
{
}

PolitGovType Faction::PickGovernment(Random &rng) const
{
	if (govtypeWeights.empty())
		return GOV_INVALID;
	if (govtypeWeightsTotal <= 0)
		return govtypeWeights.front().first;
	// r runs from 0 to the total less 1, and the first running sum above it wins: with weights 2
	// and 3, 0 and 1 take the first type, 2 to 4 the second.
	const int32_t r = int32_t(rng.Int32() % uint32_t(govtypeWeightsTotal));
	int32_t sum = 0;
	for (const auto &[type, weight] : govtypeWeights) {
		sum += weight;
		if (sum >= r + 1)
			return type;
	}
	return govtypeWeights.back().first;
}

Color Faction::AdjustedColour(fixed population, bool inRange) const
{
	const bool populated = population > fixed();
	uint8_t alpha = 0x66;
	if (populated) {
		const float lnP = std::log(float((population / fixed(5, 4)).ToDouble()));
		const double a = std::floor(((double(lnP) + 2.718281828459045) / 5.836563662878555 + 0.4000000059604645) * 255.0);
		// Held to a byte: wrapping would make the most populous systems the palest.
		alpha = uint8_t(std::clamp(a, 0.0, 255.0));
	}
	const Color base = populated ? colour : Color(204, 204, 204, 255);
	return Color(base.r, base.g, base.b, inRange ? alpha : 255);
}
