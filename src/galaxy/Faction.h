#pragma once
// A political power of the galaxy: its name and texts, the governments it prefers, its homeworld
// and reach, the goods it outlaws and its map colour.

#include "core/Color.h"
#include "core/DeleteEmitter.h"
#include "core/fixed.h"
#include "core/vector3.h"
#include "galaxy/Polit.h"
#include "galaxy/SystemPath.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class Random;

class Faction : public DeleteEmitter {
public:
	Faction(); // named with the core text NO_CENTRAL_GOVERNANCE

	uint32_t idx = 0xFFFFFFFFu; // index in the database's list; none until added
	// The stand-in that independent systems point at, which no database lists.
	bool IsNoFaction() const { return idx == 0xFFFFFFFFu; }
	std::string name;
	bool hasHomeworld = false;
	SystemPath homeworld = SystemPath(0, 0, 0, SystemPath::NONE, SystemPath::NONE);
	std::string description_short;
	std::string description;
	std::vector<std::pair<PolitGovType, int32_t>> govtypeWeights; // in the order given
	int32_t govtypeWeightsTotal = 0;
	double foundingDate = 0.0; // years
	double expansionRate = 0.0; // distance units per year
	std::string military_name;
	std::string police_name;
	std::string police_ship;
	std::vector<SystemPath> claims; // a system index of -99 claims the whole sector
	std::map<uint32_t, uint32_t> illegalGoodsProbabilities; // commodity id -> percent
	Color colour = Color(204, 204, 204, 128);

	// Filled when the faction is added: the homeworld's place in distance units (sector × 8 plus
	// the record's position), when its system index names a record of the home sector. Kept by
	// value so that claimant searches on worker threads never touch the home sector itself.
	bool hasHomePosition = false;
	vector3f homePosition;

	// Influence radius: (3200 − foundingDate) × expansionRate, in sector distance units.
	double GetInfluenceRadius() const { return (3200.0 - foundingDate) * expansionRate; }

	// GOV_INVALID without weights (no draw); else one draw weighted by the list. A list whose
	// weights are all 0 picks its first type.
	PolitGovType PickGovernment(Random &rng) const;

	// The map colour of a system of this faction with the given population: more opaque for more
	// people, grey for none; opaque when the system is out of range.
	Color AdjustedColour(fixed population, bool inRange) const;
};
