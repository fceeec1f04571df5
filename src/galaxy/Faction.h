#pragma once
// A political power of the galaxy. Only what the sectors and star systems read of it so far: its
// name and its homeworld; the scripted factions fill the rest.

#include "core/DeleteEmitter.h"
#include "galaxy/SystemPath.h"

#include <cstdint>
#include <string>

class Faction : public DeleteEmitter {
public:
	Faction(); // named with the core text NO_CENTRAL_GOVERNANCE

	uint32_t idx = 0xFFFFFFFFu; // index in the database's list; none until added
	std::string name;
	bool hasHomeworld = false;
	SystemPath homeworld = SystemPath(0, 0, 0, SystemPath::NONE, SystemPath::NONE);
};
