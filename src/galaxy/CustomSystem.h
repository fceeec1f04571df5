#pragma once
// A hand-made star system: what the sector stages copy into its sector record and, when it
// defines them, the tree of its bodies that the custom star-system stage builds.

#include "core/fixed.h"
#include "core/vector3.h"
#include "galaxy/Polit.h"
#include "galaxy/SystemBody.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Faction;

// Body trees of hand-made systems are at most this many levels deep (the root is level 1). The
// checks, the generators and the tree's own destruction walk them level by level; a file or a
// script nesting deeper is refused when it is read, naming the file.
inline constexpr int kMaxCustomBodyDepth = 64;

// One body of a hand-made system with its children, in the order they are built.
class CustomSystemBody {
public:
	CustomSystemBody() = default;
	CustomSystemBody(const CustomSystemBody &) = delete;
	CustomSystemBody &operator=(const CustomSystemBody &) = delete;
	// Takes the subtree apart with a list of its own, so that no tree, however deep, costs one
	// stack frame per level.
	~CustomSystemBody();

	enum RingStatus : int32_t {
		WANT_RANDOM_RINGS = 0,
		WANT_RINGS = 1,
		WANT_NO_RINGS = 2,
		WANT_CUSTOM_RINGS = 3,
	};

	SystemBodyData bodyData;
	std::vector<std::unique_ptr<CustomSystemBody>> children;
	// What a script left open, filled in when its system is added (the file reader sets all).
	bool wantRandOffset = true;
	bool wantRandPhase = true;
	bool wantRandArgPeriapsis = true;
	bool wantRandSeed = true;
	RingStatus ringStatus = WANT_RANDOM_RINGS;
};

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
	std::unique_ptr<CustomSystemBody> sBody; // the root body; none lets the random stage make them
};
