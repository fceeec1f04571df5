#include "galaxy/Economy.h"

namespace {
	std::vector<Economy::CommodityInfo> s_commodities;
	std::vector<Economy::EconomyInfo> s_economies;
} // namespace

namespace Economy {
	const std::vector<CommodityInfo> &GetCommodities() { return s_commodities; }
	const std::vector<EconomyInfo> &GetEconomies() { return s_economies; }

	const EconomyInfo &GetEconomyById(EconomyId id)
	{
		static const EconomyInfo none;
		for (const EconomyInfo &e : s_economies)
			if (e.id == id && id != 0)
				return e;
		return none;
	}

	void SetTables(std::vector<CommodityInfo> commodities, std::vector<EconomyInfo> economies)
	{
		s_commodities = std::move(commodities);
		s_economies = std::move(economies);
	}
} // namespace Economy
