#pragma once
// Government types and economic systems of star systems and factions: one row per government
// type with its description, its economic system and its base lawlessness.

#include "core/fixed.h"

#include <cstdint>
#include <string>

// enum-table: PolitEcon prefix=ECON_
enum PolitEcon : int32_t {
	ECON_NONE = 0,
	ECON_VERY_CAPITALIST = 1,
	ECON_CAPITALIST = 2,
	ECON_MIXED = 3,
	ECON_PLANNED = 4,
};
constexpr int32_t ECON_MAX = 5;

// Value 0 is the invalid type; it has no name, so the name table lists the values by hand.
enum PolitGovType : int32_t {
	GOV_INVALID = 0,
	GOV_NONE = 1,
	GOV_EARTHCOLONIAL = 2,
	GOV_EARTHDEMOC = 3,
	GOV_EMPIRERULE = 4,
	GOV_CISLIBDEM = 5,
	GOV_CISSOCDEM = 6,
	GOV_LIBDEM = 7,
	GOV_CORPORATE = 8,
	GOV_SOCDEM = 9,
	GOV_EARTHMILDICT = 10,
	GOV_MILDICT1 = 11,
	GOV_MILDICT2 = 12,
	GOV_EMPIREMILDICT = 13,
	GOV_COMMUNIST = 14,
	GOV_PLUTOCRATIC = 15,
	GOV_DISORDER = 16,
	GOV_MAX // not a value
};

namespace Polit {
	// Each takes a government type in 0..16; a value outside answers as type 0.
	// The current core language's text ("<invalid turd>" for type 0).
	const std::string &GetGovernmentDesc(PolitGovType type);
	// The text of the row's economic system.
	const std::string &GetEconomicDesc(PolitGovType type);
	fixed GetBaseLawlessness(PolitGovType type);
	PolitEcon GetEconomicSystem(PolitGovType type);
} // namespace Polit
