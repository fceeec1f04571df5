/*
 * Fills the commodity, economy and consumable tables from the economy JSON files and answers
 * lookups by id or name. All state sits in the file-level tables below, which Init empties through
 * SetTables and then loads in a fixed order: economies first, since a commodity names its
 * producer, and consumables last, since they are keyed by commodity. An id is the entry's place in
 * its vector plus one, so 0 can mean none and a lookup is a plain index. A bad entry is skipped
 * with a warning, while a wrongly shaped economy or commodity file fails the load.
 */
#include "galaxy/Economy.h"

#include "core/JsonForms.h"
#include "core/Log.h"
#include "core/files/JsonFiles.h"
#include "filesystem/FileSystem.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

namespace {
	// Row i holds the commodity with id i + 1. Loading only appends rows, so an id that has been
	// given out stays valid as an index.
	std::vector<Economy::CommodityInfo> s_commodities;
	std::vector<Economy::EconomyInfo> s_economies;
	std::map<Economy::CommodityId, Economy::ConsumableInfo> s_consumables;
	// Name to id; the names that commodity inputs and consumables refer to are resolved through
	// this map.
	std::map<std::string, Economy::CommodityId> s_commodityIds;
	std::map<std::string, Economy::EconomyId> s_economyIds;

	const Economy::CommodityInfo &NullCommodity()
	{
		// Built on first use and kept for the rest of the run, so the reference handed out never
		// dangles. The id stays 0.
		static const Economy::CommodityInfo none = [] {
			Economy::CommodityInfo c;
			c.name = c.l10nKey = "NULL_COMMODITY";
			return c;
		}();
		return none;
	}

	fixed ReadFixed(const Json &j)
	{
		fixed f;
		JsonUtils::JsonToFixed(f, j);
		return f;
	}

	// The a/b of "default_legality"; 1 when absent. A zero denominator is a data error.
	fixed ReadLegality(const Json &value, const std::string &name)
	{
		// A value that is present but not an array counts as absent too. With [1, 4] the result is
		// 0.25, which the load log shows as 25%.
		if (!value.contains("default_legality") || !value["default_legality"].is_array())
			return fixed::FromInt(1);
		const Json &l = value["default_legality"];
		const int64_t a = l.at(0).get<int64_t>(), b = l.at(1).get<int64_t>();
		// LoadCommodities drops such entries through CheckCommodity before this is reached; the
		// test guards the division for a caller that has not checked.
		if (b == 0)
			throw std::runtime_error("commodity " + name + " has a default legality with a zero denominator");
		return fixed(a, b);
	}

	// " (from the patch ...)" when an overlay set the entry, so that the right file gets mended.
	std::string PatchOf(const std::vector<JsonUtils::AppliedPatch> &patches, const std::string &key)
	{
		const JsonUtils::AppliedPatch *patch = JsonUtils::FindPatchOfMember(patches, key);
		return patch ? " (set by the patch " + patch->where + ")" : std::string();
	}

	// Each top-level member is one economy under its name, so a patch is looked up by that same
	// key.
	void LoadEconomies(FileSystem::FileSourceUnion &files)
	{
		const char *path = "economy/economies.json";
		std::vector<JsonUtils::AppliedPatch> patches;
		const Json data = JsonUtils::LoadJsonDataFile(path, files, patches);
		if (!data.is_object())
			throw std::runtime_error(std::string("Error loading ") + path + ": not an object");
		for (auto it = data.begin(); it != data.end(); ++it) {
			// Filled as a local and stored only once every field has been read, so an error
			// halfway leaves no partial row.
			Economy::EconomyInfo e;
			try {
				const Json &v = it.value();
				const Json &desc = v.at("description"), &aff = v.at("affinity"), &gen = v.at("generation");
				e.smallDesc = desc.at("small").get<std::string>();
				e.mediumDesc = desc.at("medium").get<std::string>();
				e.largeDesc = desc.at("large").get<std::string>();
				e.hugeDesc = desc.at("huge").get<std::string>();
				e.affinityAgricultural = ReadFixed(aff.at("agricultural"));
				e.affinityIndustrial = ReadFixed(aff.at("industrial"));
				e.affinityMetallicity = ReadFixed(aff.at("metallicity"));
				e.generationAgricultural = ReadFixed(gen.at("agricultural"));
				e.generationIndustrial = ReadFixed(gen.at("industrial"));
				e.generationMetallicity = ReadFixed(gen.at("metallicity"));
				e.generationPopulation = ReadFixed(gen.at("population"));
				e.generationRandom = ReadFixed(gen.at("random"));
			} catch (const Json::exception &err) {
				// One bad entry (typically from a mod's overlay) costs only itself.
				Log::Warning("Error loading {}: economy {} skipped{}: {}", path, it.key(), PatchOf(patches, it.key()), err.what());
				continue;
			}
			if (s_economyIds.count(it.key()))
				Log::Warning("double-definition of economy {} in economy/economies.json\n", it.key());
			// The id is given after the entry has been read, so skipped entries leave no gap: if
			// the second of three fails, the other two get 1 and 2.
			e.id = Economy::EconomyId(s_economies.size() + 1);
			e.name = it.key();
			s_economyIds[e.name] = e.id;
			s_economies.push_back(std::move(e));
			const Economy::EconomyInfo &l = s_economies.back();
			Log::LogPrintf(Log::Severity::Debug,
				"Loaded economy %s (id %u)\n\tgeneration: agri. %.2f ind. %.2f metal. %.2f pop. %.2f random %.2f\n",
				l.name, l.id, l.generationAgricultural.ToDouble(), l.generationIndustrial.ToDouble(),
				l.generationMetallicity.ToDouble(), l.generationPopulation.ToDouble(), l.generationRandom.ToDouble());
		}
	}

	// Throws the JSON library's type error for an entry ReadCommodity could not read.
	void CheckCommodity(const Json &v)
	{
		// These checks must stay in step with what ReadCommodity asks for: an error found here
		// costs one entry, the same error found there ends the whole load. Names that match no
		// commodity or economy pass, as they only cause warnings later.
		if (!v.is_object()) throw Json::type_error::create(302, std::string("a commodity must be an object, not ") + v.type_name(), nullptr);
		v.at("l10n_key").get<std::string>();
		const Json &inputs = v.at("inputs");
		if (!inputs.is_array())
			throw Json::type_error::create(302, "\"inputs\" must be an array", nullptr);
		// Just the first two inputs are used, so a third one is neither checked nor read.
		for (size_t i = 0; i < 2 && i < inputs.size(); ++i) {
			if (inputs[i].is_array()) {
				inputs[i].at(0).get<std::string>();
				// The value is dropped; reading it here brings forward any error that
				// ReadCommodity would meet.
				ReadFixed(inputs[i].at(1));
			} else {
				inputs[i].get<std::string>();
			}
		}
		v.at("producer").get<std::string>();
		const double price = v.at("price").get<double>();
		// Tested as a float because that is how the price is stored: 1e39 is a finite double but
		// turns infinite as a float.
		if (!std::isfinite(float(price)))
			throw Json::out_of_range::create(406, "\"price\" does not fit a float", nullptr);
		if (v.contains("default_legality") && v["default_legality"].is_array()) {
			const Json &l = v["default_legality"];
			l.at(0).get<int64_t>();
			if (l.at(1).get<int64_t>() == 0)
				throw Json::out_of_range::create(406, "\"default_legality\" has a zero denominator", nullptr);
		}
	}

	// Fills a row whose id and name are already set. The economies must be loaded and every
	// commodity name registered, since names are turned into ids here. An unknown name leaves id 0
	// behind, so users of inputs and producer must expect 0.
	void ReadCommodity(const Json &v, Economy::CommodityInfo &c)
	{
		c.l10nKey = v.at("l10n_key").get<std::string>();
		const Json &inputs = v.at("inputs");
		if (!inputs.is_array())
			throw Json::type_error::create(302, "\"inputs\" must be an array", nullptr);
		// An input is a plain name, which counts as amount 1, or a pair of name and amount:
		// [["ore", 2], "water"] gives 2 of ore and 1 of water. With fewer than two inputs the
		// remaining slots keep their defaults.
		for (size_t i = 0; i < 2 && i < inputs.size(); ++i) {
			const Json &in = inputs[i];
			std::string name;
			fixed amount = fixed::FromInt(1);
			if (in.is_array()) {
				name = in.at(0).get<std::string>();
				amount = ReadFixed(in.at(1));
			} else {
				name = in.get<std::string>();
			}
			const Economy::CommodityId id = Economy::GetCommodityIdByName(name);
			if (id == 0)
				Log::Warning("Commodity {} has invalid input commodity {} (id {})\n", c.name, name, i);
			c.inputs[i] = { id, amount };
		}
		const std::string producer = v.at("producer").get<std::string>();
		c.producer = Economy::GetEconomyIdByName(producer);
		if (c.producer == 0)
			Log::Warning("Commodity {} has invalid producing economy {}\n", c.name, producer);
		c.price = v.at("price").get<float>();
		c.defaultLegality = ReadLegality(v, c.name);
	}

	// Works in three passes: parse and check all files, give out names and ids, then read the
	// bodies. An input may name a commodity from a later entry or file, so no body can be read
	// until every name has its id.
	void LoadCommodities(FileSystem::FileSourceUnion &files)
	{
		s_commodities.clear();
		s_commodityIds.clear();
		std::vector<std::pair<std::string, Json>> docs;
		for (FileSystem::FileEnumerator e = files.Enumerate("economy/commodities", 0); !e.Finished();
			 e.Next()) {
			const std::string path = e.Current().GetPath();
			// An overlay beside the files it patches is applied with them, not read as a list.
			if (path.size() >= 6 && path.compare(path.size() - 6, 6, ".patch") == 0) continue;
			std::vector<JsonUtils::AppliedPatch> patches;
			Json doc = JsonUtils::LoadJsonDataFile(path, files, patches);
			if (!doc.is_object() || !doc.contains("commodities"))
				throw std::runtime_error("error building commodity index: " + path + " has no \"commodities\"");
			if (!doc["commodities"].is_object())
				throw std::runtime_error("error building commodity index: " + path + ": \"commodities\" must be an object");
			// One bad entry (typically from a mod's overlay) costs only itself: it is dropped
			// before ids are given out, so the others keep theirs.
			Json &list = doc["commodities"];
			// The iterator advances only after a passed check. On an exception it still points at
			// the bad entry, and erase returns the one after it.
			for (auto it = list.begin(); it != list.end();) {
				try {
					CheckCommodity(it.value());
					++it;
				} catch (const Json::exception &err) {
					Log::Warning("Error loading {}: commodity {} skipped{}: {}", path, it.key(), PatchOf(patches, "commodities"), err.what());
					it = list.erase(it);
				}
			}
			docs.emplace_back(path, std::move(doc));
		}
		// Ids run on across the files: when the first file holds 10 commodities, the second starts
		// at 11.
		for (const auto &[path, doc] : docs) {
			const Json &list = doc["commodities"];
			for (auto it = list.begin(); it != list.end(); ++it) {
				Economy::CommodityInfo c;
				c.id = Economy::CommodityId(s_commodities.size() + 1);
				c.name = it.key();
				s_commodityIds.emplace(c.name, c.id); // the first definition keeps the name
				s_commodities.push_back(std::move(c));
			}
		}
		for (const auto &[path, doc] : docs) {
			const Json &list = doc["commodities"];
			for (auto it = list.begin(); it != list.end(); ++it) {
				// The pass above registered every key, so the lookup cannot insert a 0 that would
				// put the index out of range. The reference stays good because the vector no
				// longer grows.
				Economy::CommodityInfo &c = s_commodities[s_commodityIds[it.key()] - 1];
				try {
					ReadCommodity(it.value(), c);
				} catch (const Json::exception &err) {
					// Json::exception does not derive from std::runtime_error, the type Init
					// catches, so it is turned into one here and gains the file and commodity
					// names.
					throw std::runtime_error("error building commodity data: " + path + ": commodity " + it.key() + ": " +
						err.what());
				}
				Log::LogPrintf(Log::Severity::Debug,
					"Commodity %s (%u) loaded (producer: %u, price: %.1f, inputs: %u:%.1f, %u:%.1f, legality: %.0f%%)\n",
					c.name, c.id, c.producer, double(c.price), c.inputs[0].first, c.inputs[0].second.ToDouble(),
					c.inputs[1].first, c.inputs[1].second.ToDouble(), c.defaultLegality.ToDouble() * 100.0);
			}
		}
	}

	void LoadConsumables(FileSystem::FileSourceUnion &files)
	{
		const char *path = "economy/consumables.json";
		std::vector<JsonUtils::AppliedPatch> patches;
		const Json data = JsonUtils::LoadJsonDataFile(path, files, patches);
		// Not fatal, unlike a bad economy or commodity file: the table stays empty and Init can
		// still succeed.
		if (!data.is_object() || !data.contains("consumables") || !data["consumables"].is_object()) {
			Log::Warning("Could not load consumable commodities list from file economy/consumables.json\n");
			return;
		}
		const Json &list = data["consumables"];
		for (auto it = list.begin(); it != list.end(); ++it) {
			const Economy::CommodityId id = Economy::GetCommodityIdByName(it.key());
			if (id == 0) {
				Log::Warning("Commodity {} does not exist (referenced by consumables file)\n", it.key());
				continue;
			}
			Economy::ConsumableInfo info;
			try {
				const Json &r = it.value().at("random");
				info.randomMin = r.at(0).get<int32_t>();
				info.randomMax = r.at(1).get<int32_t>();
				if (it.value().contains("locally_produced_min"))
					info.locallyProducedMin = ReadFixed(it.value()["locally_produced_min"]);
			} catch (const Json::exception &err) {
				Log::Warning("Error loading {}: consumable {} skipped{}: {}", path, it.key(), PatchOf(patches, "consumables"), err.what());
				continue;
			}
			// Equal bounds are allowed: [3, 3] passes, while [5, 2] is skipped.
			if (info.randomMax < info.randomMin) {
				Log::Warning("Error loading {}: consumable {} skipped{}: \"random\" must be [min, max] with min <= max", path,
					it.key(), PatchOf(patches, "consumables"));
				continue;
			}
			// An id already in the table keeps its first data, and the log line appears only for a
			// row that was really added.
			if (s_consumables.emplace(id, info).second)
				Log::LogPrintf(Log::Severity::Debug, "Loaded consumable data for commodity %s (%u) -> (%d-%d, %.2f)\n",
					it.key(), id, info.randomMin, info.randomMax, info.locallyProducedMin.ToDouble());
		}
	}
} // namespace

namespace Economy {
	bool Init() { return Init(FileSystem::gameDataFiles); }

	bool Init(FileSystem::FileSourceUnion &files)
	{
		// LoadEconomies appends without clearing, so a second Init would otherwise add to the rows
		// of the first.
		SetTables({}, {});
		try {
			LoadEconomies(files);
			LoadCommodities(files);
			LoadConsumables(files);
		} catch (const std::runtime_error &err) {
			// Tables filled before the error keep their contents, so callers must go by the result
			// and not by whether the tables are empty.
			Log::Error("Error loading commodity data: {}\n", err.what());
			return false;
		}
		Log::Info("Loaded economy info: {} economies, {} commodities ({} consumable)\n\n", s_economies.size(),
			s_commodities.size(), s_consumables.size());
		return true;
	}

	// These are references to the live tables; a later Init or SetTables changes what they show.
	const std::vector<CommodityInfo> &GetCommodities() { return s_commodities; }
	const std::vector<EconomyInfo> &GetEconomies() { return s_economies; }
	const std::map<CommodityId, ConsumableInfo> &GetConsumables() { return s_consumables; }

	const CommodityInfo &GetCommodityById(CommodityId id)
	{
		// With 3 commodities, id 3 reads index 2, while 0 and 4 give the null commodity. Testing
		// for 1 first keeps id - 1 from wrapping around.
		return id >= 1 && id <= s_commodities.size() ? s_commodities[id - 1] : NullCommodity();
	}

	const EconomyInfo &GetEconomyById(EconomyId id)
	{
		static const EconomyInfo none;
		return id >= 1 && id <= s_economies.size() ? s_economies[id - 1] : none;
	}

	CommodityId GetCommodityIdByName(const std::string &name)
	{
		auto it = s_commodityIds.find(name);
		return it == s_commodityIds.end() ? 0 : it->second;
	}

	EconomyId GetEconomyIdByName(const std::string &name)
	{
		auto it = s_economyIds.find(name);
		return it == s_economyIds.end() ? 0 : it->second;
	}

	void SaveToJson(Json &json)
	{
		// Created as objects so that empty tables are saved as {} and not as null.
		Json commodity = Json::object(), economy = Json::object();
		for (const CommodityInfo &c : s_commodities)
			commodity[c.name] = c.id;
		for (const EconomyInfo &e : s_economies)
			economy[e.name] = e.id;
		Json data = Json::object();
		data["commodity"] = std::move(commodity);
		data["economy"] = std::move(economy);
		json["economyData"] = std::move(data);
	}

	void LoadFromJson(const Json &) {}

	// Takes the ids as given and does not renumber: row i must carry id i + 1, or lookups by id
	// and by name disagree. The consumables are cleared because they are keyed by the ids of the
	// replaced commodities.
	void SetTables(std::vector<CommodityInfo> commodities, std::vector<EconomyInfo> economies)
	{
		s_commodities = std::move(commodities);
		s_economies = std::move(economies);
		s_consumables.clear();
		s_commodityIds.clear();
		s_economyIds.clear();
		for (const CommodityInfo &c : s_commodities)
			s_commodityIds.emplace(c.name, c.id);
		for (const EconomyInfo &e : s_economies)
			s_economyIds[e.name] = e.id;
	}
} // namespace Economy
