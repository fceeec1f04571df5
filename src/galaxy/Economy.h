#pragma once
// The economy tables that star systems size themselves by and describe themselves with: the
// commodities (ids from 1; 0 is the null commodity and is not listed), their consumable variants
// and the economy types, read from the JSON files under "economy". They are filled on the main
// thread before any generation and only read afterwards, so worker threads read them unlocked.

#include "core/Json.h"
#include "core/fixed.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace FileSystem {
	class FileSourceUnion;
}

namespace Economy {
	using CommodityId = uint32_t;
	using EconomyId = uint32_t;

	struct CommodityInfo {
		CommodityId id = 0; // 1..N
		std::string name;
		EconomyId producer = 0; // 0 when the file names no known economy
		std::string l10nKey;
		// The first two inputs of the file; an unfilled slot is (0, 0).
		std::pair<CommodityId, fixed> inputs[2] = { { 0, fixed() }, { 0, fixed() } };
		float price = 0.0f;
		fixed defaultLegality = fixed::FromInt(1);
	};

	struct EconomyInfo {
		EconomyId id = 0; // 1..; 0 is "none"
		std::string name;
		// Core language tokens describing a system by its population.
		std::string smallDesc, mediumDesc, largeDesc, hugeDesc;
		fixed affinityAgricultural, affinityIndustrial, affinityMetallicity;
		fixed generationAgricultural, generationIndustrial, generationMetallicity, generationPopulation,
			generationRandom;
	};

	struct ConsumableInfo {
		int32_t randomMin = 0, randomMax = 0;
		fixed locallyProducedMin = fixed::FromInt(1);
	};

	// Loads "economy/economies.json", every file of "economy/commodities" and
	// "economy/consumables.json" from the game data. Bad data is logged as "Error loading
	// commodity data: <reason>" naming the file and the item, and gives false; the tables then
	// hold what was read before the fault.
	bool Init();
	bool Init(FileSystem::FileSourceUnion &files);

	const std::vector<CommodityInfo> &GetCommodities();
	const std::vector<EconomyInfo> &GetEconomies();
	const std::map<CommodityId, ConsumableInfo> &GetConsumables();
	// The null records for 0 or an unknown id.
	const CommodityInfo &GetCommodityById(CommodityId id);
	const EconomyInfo &GetEconomyById(EconomyId id);
	// 0 for a name that is not known.
	CommodityId GetCommodityIdByName(const std::string &name);
	EconomyId GetEconomyIdByName(const std::string &name);

	// Saved games: json["economyData"] maps every commodity and economy name to its id. Reading it
	// back changes nothing: ids come from the data files.
	void SaveToJson(Json &json);
	void LoadFromJson(const Json &json);

	// Replaces every table (tests and tools that make their own data).
	void SetTables(std::vector<CommodityInfo> commodities, std::vector<EconomyInfo> economies);
} // namespace Economy
