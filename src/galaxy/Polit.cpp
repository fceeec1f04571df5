/*
 * Answers questions about a government type from one constant table. The lookups go through Row,
 * which turns a type into its table row, and the two description functions then pass the row's
 * token or its economy's token to the core language. The returned strings are references, so no
 * text is copied here.
 */
#include "galaxy/Polit.h"

#include "lang/Lang.h"

namespace {
	struct GovRow {
		const char *token; // core language token; null for the invalid type
		PolitEcon econ;
		fixed baseLawlessness;
	};

	// Indexed by the PolitGovType value, so the order must follow the enum: row 8 is
	// GOV_CORPORATE, capitalist with a lawlessness of 2/5.
	const GovRow kGovRows[GOV_MAX] = {
		{ nullptr, ECON_NONE, fixed(1, 1) },
		{ "NO_CENTRAL_GOVERNANCE", ECON_NONE, fixed(1, 1) },
		{ "EARTH_FEDERATION_COLONIAL_RULE", ECON_CAPITALIST, fixed(3, 10) },
		{ "EARTH_FEDERATION_DEMOCRACY", ECON_CAPITALIST, fixed(15, 100) },
		{ "IMPERIAL_RULE", ECON_PLANNED, fixed(15, 100) },
		{ "LIBERAL_DEMOCRACY", ECON_CAPITALIST, fixed(1, 4) },
		{ "SOCIAL_DEMOCRACY", ECON_MIXED, fixed(1, 5) },
		{ "LIBERAL_DEMOCRACY", ECON_CAPITALIST, fixed(1, 4) },
		{ "CORPORATE_SYSTEM", ECON_CAPITALIST, fixed(2, 5) },
		{ "SOCIAL_DEMOCRACY", ECON_MIXED, fixed(1, 4) },
		{ "MILITARY_DICTATORSHIP", ECON_CAPITALIST, fixed(2, 5) },
		{ "MILITARY_DICTATORSHIP", ECON_CAPITALIST, fixed(1, 4) },
		{ "MILITARY_DICTATORSHIP", ECON_MIXED, fixed(1, 4) },
		{ "MILITARY_DICTATORSHIP", ECON_MIXED, fixed(2, 5) },
		{ "COMMUNIST", ECON_PLANNED, fixed(1, 4) },
		{ "PLUTOCRATIC_DICTATORSHIP", ECON_VERY_CAPITALIST, fixed(45, 100) },
		{ "VIOLENT_ANARCHY", ECON_NONE, fixed(9, 10) },
	};

	// Indexed by PolitEcon, in the enum's order.
	const char *const ECON_TOKENS[ECON_MAX] = {
		"NO_ESTABLISHED_ORDER", "HARD_CAPITALIST", "CAPITALIST", "MIXED_ECONOMY", "PLANNED_ECONOMY"
	};

	const GovRow &Row(PolitGovType type)
	{
		// Values outside the table fall back to row 0, which keeps a bad type from reading past
		// the array.
		return kGovRows[(type >= 0 && type < GOV_MAX) ? type : 0];
	}
} // namespace

namespace Polit {
	const std::string &GetGovernmentDesc(PolitGovType type)
	{
		// Static because a reference to it is returned.
		static const std::string invalid = "<invalid turd>";
		const GovRow &row = Row(type);
		return row.token ? Lang::GetCore().Get(row.token) : invalid;
	}

	const std::string &GetEconomicDesc(PolitGovType type)
	{
		return Lang::GetCore().Get(ECON_TOKENS[Row(type).econ]);
	}

	fixed GetBaseLawlessness(PolitGovType type) { return Row(type).baseLawlessness; }

	PolitEcon GetEconomicSystem(PolitGovType type) { return Row(type).econ; }
} // namespace Polit
