/*
 * Carries a star system from construction to destruction: it numbers the bodies, keeps the
 * exploration state and the short description in step, saves references to the system and prints
 * it. A body's index is its position in m_bodies, which is what lets a path be resolved by plain
 * indexing. Exploring changes the state first, then the sector record, then the description, and
 * emits the signal last, so listeners see the finished result. Saved games hold only the path;
 * loading asks the star-system cache for the system.
 */
#include "galaxy/StarSystem.h"

#include "core/EnumNameTable.h"
#include "core/FormatString.h"
#include "galaxy/Economy.h"
#include "galaxy/Faction.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/Sector.h"
#include "lang/Lang.h"
#include "lang/TextFormat.h"

#include <nlohmann/json.hpp>

// Both commodity tables get one slot more than there are commodities: with 30 commodities, indices
// 0 to 30 are valid. Trade levels start at 0 and every commodity starts legal.
StarSystem::StarSystem(const SystemPath &path, RefCountedPtr<Galaxy> galaxy, Cache *cache) :
	m_galaxy(std::move(galaxy)),
	m_path(path.SystemOnly()),
	m_tradeLevel(Economy::GetCommodities().size() + 1, 0),
	m_commodityLegal(Economy::GetCommodities().size() + 1, true),
	m_cache(cache)
{
}

StarSystem::~StarSystem()
{
	// Members are destroyed only after this body has run, so the tree still exists while its links
	// are cleared. A body may outlive the system through a reference held elsewhere.
	if (m_rootBody)
		m_rootBody->ClearParentAndChildPointers();
	// A system made without a cache, as Regenerate does, has no live-map entry to remove.
	if (m_cache)
		m_cache->RemoveFromLiveMap(m_path, this);
}

sigc::signal<void, StarSystem *> &StarSystem::SystemExploredSignal()
{
	// One signal serves all systems; it is constructed on the first call.
	static sigc::signal<void, StarSystem *> signal;
	return signal;
}

StarSystem::GeneratorAPI::GeneratorAPI(const SystemPath &path, RefCountedPtr<Galaxy> galaxy, Cache *cache, Random &) :
	StarSystem(path, std::move(galaxy), cache)
{
}

SystemBody *StarSystem::GeneratorAPI::NewBody()
{
	// The index is the list size before the append, so the first body gets 0 and the next 1.
	// Appending first would shift every index by one and break GetBodyByPath.
	SystemBody *body = new SystemBody(SystemPath(m_path.sectorX, m_path.sectorY, m_path.sectorZ,
										  m_path.systemIndex, uint32_t(m_bodies.size())),
		this);
	m_bodies.emplace_back(body);
	return body;
}

SystemBody *StarSystem::GetBodyByPath(const SystemPath &path) const
{
	// Only the body index is looked at. The caller must make sure that the path's sector and
	// system are this system's.
	return path.bodyIndex < m_bodies.size() ? m_bodies[path.bodyIndex].Get() : nullptr;
}

void StarSystem::MakeShortDescription()
{
	const LanguageResource &lang = Lang::GetCore();
	// The text is stored, not computed on demand, so this must run again after the exploration
	// state, population or economy type changes.
	switch (m_explored) {
	case eUNEXPLORED:
		m_shortDesc = lang.Get("UNEXPLORED_SYSTEM_NO_DATA");
		return;
	case eRECENTLY_EXPLORED: {
		const std::string date = FormatDateOnly(m_exploredTime);
		const FormatArgT<std::string> arg("date", date);
		const FormatArg *args[] = { &arg };
		m_shortDesc = FormatString(lang.Get("RECENTLY_EXPLORED_SYSTEM").c_str(), 1, args);
		return;
	}
	case eEXPLORED_AT_START:
		break;
	}
	if (m_totalPop == fixed()) {
		m_shortDesc = lang.Get("SMALL_SCALE_PROSPECTING_NO_SETTLEMENTS");
		return;
	}
	const Economy::EconomyInfo &econ = Economy::GetEconomyById(Economy::EconomyId(m_econType));
	const std::string *token;
	// Population is in billions and each bound belongs to the band above it: 0.3 (300 million)
	// takes mediumDesc, while exactly 0.5 takes largeDesc.
	if (m_totalPop < fixed(1, 10))
		token = &econ.smallDesc;
	else if (m_totalPop < fixed(1, 2))
		token = &econ.mediumDesc;
	else if (m_totalPop < fixed(5, 1))
		token = &econ.largeDesc;
	else
		token = &econ.hugeDesc;
	m_shortDesc = token->empty() ? std::string() : lang.Get(*token);
}

void StarSystem::ExploreSystem(double time)
{
	// Only the first visit counts. A system explored earlier or known from the start keeps its
	// state and time, and no signal is sent.
	if (m_explored != eUNEXPLORED)
		return;
	m_explored = eRECENTLY_EXPLORED;
	m_exploredTime = time;
	// StarSystemFromSectorGenerator copies the exploration state from this record, so without the
	// update a system generated again from it would come back unexplored.
	RefCountedPtr<Sector> sector = m_galaxy->GetSectorCache()->GetCached(m_path);
	if (m_path.systemIndex < sector->m_systems.size())
		sector->m_systems[m_path.systemIndex].SetExplored(m_explored, time);
	MakeShortDescription();
	SystemExploredSignal().emit(this);
}

void StarSystem::ToJson(Json &obj, StarSystem *system)
{
	if (!system)
		return;
	Json ref = Json::object();
	ref["sector_x"] = system->m_path.sectorX;
	ref["sector_y"] = system->m_path.sectorY;
	ref["sector_z"] = system->m_path.sectorZ;
	ref["system_index"] = system->m_path.systemIndex;
	obj["star_system"] = std::move(ref);
}

RefCountedPtr<StarSystem> StarSystem::FromJson(const Json &obj, Galaxy *galaxy)
{
	// A saved game without a system reference names none.
	if (!obj.is_object() || !obj.contains("star_system"))
		return RefCountedPtr<StarSystem>();
	const Json &ref = obj["star_system"];
	// A reference that is present must be complete: at() throws on a missing key, whereas a
	// missing reference gives a null pointer.
	const SystemPath path(ref.at("sector_x").get<int32_t>(), ref.at("sector_y").get<int32_t>(),
		ref.at("sector_z").get<int32_t>(), ref.at("system_index").get<uint32_t>());
	return galaxy->GetStarSystemCache()->GetCached(path);
}

void StarSystem::Dump(FILE *file, const char *indent, bool brief) const
{
	const char *customTag = m_hasCustomBodies ? " CUSTOM-ONLY" : (m_isCustom ? " CUSTOM" : "");
	if (brief) {
		fprintf(file, "%sStarSystem {%s\n", indent, customTag);
	} else {
		fprintf(file, "%sStarSystem(%d,%d,%d,%u) {\n", indent, m_path.sectorX, m_path.sectorY, m_path.sectorZ,
			m_path.systemIndex);
		fprintf(file, "%s\t\"%s\"\n", indent, m_name.c_str());
		fprintf(file, "%s\t%sEXPLORED%s\n", indent, m_explored == eUNEXPLORED ? "UN" : "",
			m_hasCustomBodies ? ", CUSTOM-ONLY" : (m_isCustom ? ", CUSTOM" : ""));
		if (m_faction)
			fprintf(file, "%s\tfaction %s%s%s\n", indent, "\"", m_faction->name.c_str(), "\"");
		else
			fprintf(file, "%s\tfaction %s%s%s\n", indent, "NONE", "", "");
		fprintf(file, "%s\tseed %u\n", indent, m_seed);
		fprintf(file, "%s\t%u stars%s\n", indent, m_numStars, m_numStars ? " {" : "");
		if (m_numStars) {
			// The star count is set separately from the star list, so the loop is bounded by both.
			for (uint32_t i = 0; i < m_numStars && i < m_stars.size(); ++i) {
				const char *typeName = EnumNameTable::GetString("BodyType", m_stars[i]->type);
				fprintf(file, "%s\t\t%s\n", indent, typeName ? typeName : "?");
			}
			fprintf(file, "%s\t}\n", indent);
		}
	}
	fprintf(file, "%s\t%zu bodies, %zu spaceports \n", indent, m_bodies.size(), m_spaceStations.size());
	// Billions are turned into people: 0.25 prints as 250000000.
	fprintf(file, "%s\tpopulation %.0f\n", indent, m_totalPop.ToDouble() * 1e9);
	fprintf(file, "%s\tgovernment %s/%s, lawlessness %.2f\n", indent, Polit::GetGovernmentDesc(m_polit).c_str(),
		Polit::GetEconomicDesc(m_polit).c_str(), m_lawlessness.ToDouble() * 100.0);
	const Economy::EconomyInfo &econ = Economy::GetEconomyById(Economy::EconomyId(m_econType));
	fprintf(file, "%s\teconomy type %s\n", indent, m_econType == 0 || econ.id == 0 ? "NONE" : econ.name.c_str());
	fprintf(file, "%s\thumanProx %.2f\n", indent, m_humanProx.ToDouble() * 100.0);
	fprintf(file, "%s\tmetallicity %.2f, industrial %.2f, agricultural %.2f\n", indent,
		m_metallicity.ToDouble() * 100.0, m_industrial.ToDouble() * 100.0, m_agricultural.ToDouble() * 100.0);
	fprintf(file, "%s\ttrade levels {\n", indent);
	for (const Economy::CommodityInfo &c : Economy::GetCommodities())
		fprintf(file, "%s\t\t%s = %d\n", indent, c.name.c_str(),
			c.id < m_tradeLevel.size() ? m_tradeLevel[c.id] : 0);
	fprintf(file, "%s\t}\n", indent);
	if (m_rootBody) {
		// Bodies are printed one tab deeper. The buffer holds 31 characters and snprintf cuts off
		// the rest.
		char childIndent[32];
		snprintf(childIndent, sizeof(childIndent), "%s\t", indent);
		m_rootBody->Dump(file, childIndent);
	}
	fprintf(file, "%s}\n", indent);
}
