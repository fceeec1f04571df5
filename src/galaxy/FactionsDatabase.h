#pragma once
// The factions of one galaxy, loaded once from the Lua scripts of its faction folder. Sector and
// star-system generation ask it, also on worker threads, whether a system is a faction's home
// and which faction claims a system; both only read data filled on the main thread before
// generation starts.

#include "galaxy/Faction.h"
#include "galaxy/Sector.h"
#include "galaxy/SystemPath.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class Galaxy;
class CustomSystem;

class FactionsDatabase {
public:
	FactionsDatabase(Galaxy *galaxy, const std::string &folder);
	~FactionsDatabase();
	FactionsDatabase(const FactionsDatabase &) = delete;
	FactionsDatabase &operator=(const FactionsDatabase &) = delete;

	// Main thread, once: runs every ".lua" file below the folder in a Lua state of its own whose
	// global "Faction" builds and adds factions; logs "Number of factions added: N".
	void Init();
	bool IsLoaded() const { return m_loaded; }

	// Main thread, before generation: the database owns the faction. Gives waiting custom systems
	// their faction, places the homeworld and indexes the faction by the octants it reaches.
	void AddFaction(std::unique_ptr<Faction> faction);
	void Add(std::unique_ptr<Faction> faction) { AddFaction(std::move(faction)); }
	size_t GetNumFactions() const { return m_factions.size(); }
	Faction *GetFaction(size_t index) const { return m_factions[index].get(); }
	// The faction of that name (a later one of an equal name wins), else the no-faction faction.
	Faction *GetFactionByName(const std::string &name);
	Faction *GetNoFaction() { return &m_noFaction; }

	// The sector, x, y, z and system index equal a faction's homeworld.
	bool IsHomeSystem(const SystemPath &path) const;
	// Never null: the record's custom-system faction; else, among the factions of the record's
	// octant in list order, the first that claims the record's sector or system; else the nearest
	// faction whose influence reaches the record (the later one on equal distances, a faction
	// without homeworld when none reaches); else the no-faction faction.
	Faction *GetNearestClaimant(const Sector::System &record);

	// The home sectors of the factions with a homeworld, held while the caches are filled.
	void FindHomeSectors();
	void DropHomeSectors();

	// Custom systems that name a faction before the factions are loaded.
	void RegisterWaitingSystem(CustomSystem *cs, const std::string &factionName);
	void WithdrawWaitingSystem(CustomSystem *cs, const std::string &factionName);

	const std::string &GetFolder() const { return m_folder; }
	Galaxy *GetGalaxy() const { return m_galaxy; }

private:
	void AddToOctants(Faction *faction);
	static int OctantOf(int32_t x, int32_t y, int32_t z) { return (x >= 0 ? 4 : 0) | (y >= 0 ? 2 : 0) | (z >= 0 ? 1 : 0); }

	Galaxy *m_galaxy;
	std::string m_folder;
	Faction m_noFaction;
	std::vector<std::unique_ptr<Faction>> m_factions;
	std::map<std::string, Faction *> m_byName;
	std::set<SystemPath, SystemPath::LessFull> m_homeSystems;
	std::vector<Faction *> m_octants[8];
	std::map<std::string, std::vector<CustomSystem *>> m_waiting;
	std::vector<Sector *> m_homeSectors; // one reference each
	bool m_loaded = false;
};
