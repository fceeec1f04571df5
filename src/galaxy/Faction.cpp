#include "galaxy/Faction.h"

#include "core/Random.h"
#include "lang/Lang.h"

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
	const int32_t r = int32_t(rng.Int32() % uint32_t(govtypeWeightsTotal));
	int32_t sum = 0;
	for (const auto &[type, weight] : govtypeWeights) {
		sum += weight;
		if (sum >= r + 1)
			return type;
	}
	return govtypeWeights.back().first;
}
