#pragma once
// The record of a hand-made star system: what the sector stages copy into its sector record.
// Its bodies and the readers of custom-system files are not part of this library yet.

#include "core/fixed.h"
#include "core/vector3.h"
#include "galaxy/Polit.h"
#include "galaxy/SystemBody.h"

#include <cstdint>
#include <string>
#include <vector>

class Faction;

class CustomSystem {
public:
	std::string name;
	std::vector<std::string> otherNames;
	SystemBodyType::BodyType primaryType[4] = { SystemBodyType::TYPE_GRAVPOINT, SystemBodyType::TYPE_GRAVPOINT,
		SystemBodyType::TYPE_GRAVPOINT, SystemBodyType::TYPE_GRAVPOINT };
	int32_t numStars = 0;
	int32_t sectorX = 0, sectorY = 0, sectorZ = 0;
	uint32_t systemIndex = 0;
	vector3f pos;
	uint32_t seed = 0;
	bool wantRandSeed = true;
	bool wantRandExplored = true;
	bool overrideRandom = false;
	bool explored = false;
	std::string factionName;
	Faction *faction = nullptr;
	PolitGovType govType = GOV_INVALID;
	bool wantRandLawlessness = true;
	fixed lawlessness;
	std::string shortDesc, longDesc;
};
