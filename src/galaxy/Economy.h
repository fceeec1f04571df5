#pragma once
// The economy tables that star systems size themselves by and describe themselves with: the
// commodities (id 0 is the null commodity and is not listed) and the economy types. They are
// filled on the main thread before any generation and only read afterwards; empty until the
// economy data is loaded.

#include <cstdint>
#include <string>
#include <vector>

namespace Economy {
	using CommodityId = uint32_t;
	using EconomyId = uint32_t;

	struct CommodityInfo {
		CommodityId id = 0; // 1..N
		std::string name;
	};

	struct EconomyInfo {
		EconomyId id = 0;  // 1..; 0 is "none"
		std::string name;
		// Core language tokens describing a system by its population.
		std::string smallDesc, mediumDesc, largeDesc, hugeDesc;
	};

	const std::vector<CommodityInfo> &GetCommodities();
	const std::vector<EconomyInfo> &GetEconomies();
	// The economy of an id; an empty record (id 0, no texts) for 0 or an unknown id.
	const EconomyInfo &GetEconomyById(EconomyId id);

	void SetTables(std::vector<CommodityInfo> commodities, std::vector<EconomyInfo> economies);
} // namespace Economy
