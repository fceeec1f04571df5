/*
 * Collects the factions that the Lua scripts add and decides which of them a system belongs to.
 * Init runs the scripts, whose factions arrive through AddFaction; that settles waiting custom
 * systems, measures the homeworld's place and files the faction under the octants of space it can
 * reach. GetNearestClaimant then searches just the list of the system's octant. The lists hold
 * plain pointers into m_factions, which owns the factions and never drops one while the database
 * lives.
 */
#include "galaxy/FactionsDatabase.h"

#include "core/Log.h"
#include "galaxy/CustomSystem.h"
#include "galaxy/Galaxy.h"
#include "galaxy/LuaFactionBuilder.h"
#include "galaxy/Sector.h"
#include "lua/LuaConstants.h"
#include "lua/LuaUtils.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <limits>

FactionsDatabase::FactionsDatabase(Galaxy *galaxy, const std::string &folder) :
	m_galaxy(galaxy),
	m_folder(folder)
{
}

FactionsDatabase::~FactionsDatabase()
{
	// m_homeSectors holds raw pointers with counted references, which nothing else would give
	// back.
	DropHomeSectors();
}

void FactionsDatabase::Init()
{
	// The scripts get a state of their own: they run once, on the main thread, and nothing they
	// leave behind is wanted afterwards.
	lua_State *l = luaL_newstate();
	kx_lua_open_standard_base(l);
	LuaConstants::Register(l);
	LuaFactionBuilder::Register(l, this);
	kx_lua_dofile_recursive(l, m_folder);
	lua_close(l); // collects the builders never added

	Log::Info("Number of factions added: {}\n", m_factions.size());

	// The sectors generated while looking for homeworlds were made before the factions were known.
	m_galaxy->FlushCaches();

	// AddFaction removes each name it can settle, so whatever is left names a faction that no
	// script added.
	for (const auto &[name, systems] : m_waiting)
		for (const CustomSystem *cs : systems)
			fprintf(stderr, "Custom system %s referenced unknown faction %s\n", cs->name.c_str(), name.c_str());
	m_waiting.clear();
	m_loaded = true;
}

void FactionsDatabase::AddFaction(std::unique_ptr<Faction> owned)
{
	Faction *faction = owned.get();
	// Taken before the push, so the index equals the faction's place in the list.
	faction->idx = uint32_t(m_factions.size());
	m_factions.push_back(std::move(owned));
	m_byName[faction->name] = faction;

	if (auto it = m_waiting.find(faction->name); it != m_waiting.end()) {
		for (CustomSystem *cs : it->second)
			cs->faction = faction;
		m_waiting.erase(it);
	}

	const SystemPath &home = faction->homeworld;
	if (faction->hasHomeworld) {
		RefCountedPtr<Sector> sector = m_galaxy->GetSectorCache()->GetCached(home.SectorOnly());
		// An index that names no record of the sector leaves the faction without a home position,
		// and AddToOctants then lists it everywhere.
		if (home.systemIndex < sector->m_systems.size()) {
			const Sector::System &sys = sector->m_systems[home.systemIndex];
			faction->homePosition = vector3f(float(home.sectorX) * 8.0f + sys.pos.x,
				float(home.sectorY) * 8.0f + sys.pos.y, float(home.sectorZ) * 8.0f + sys.pos.z);
			faction->hasHomePosition = true;
		}
		m_homeSystems.insert(home.SystemOnly());
	}
	AddToOctants(faction);
}

void FactionsDatabase::AddToOctants(Faction *faction)
{
	if (!faction->hasHomePosition) {
		for (auto &list : m_octants)
			list.push_back(faction);
		return;
	}
	const vector3f &p = faction->homePosition;
	const float r = float(faction->GetInfluenceRadius());
	// Tries the eight corners of the box around the influence sphere. A home at x 10 with radius 4
	// spans 6 to 14 and stays on the positive side of x; with radius 12 it reaches -2 and is
	// listed on both sides.
	for (int corner = 0; corner < 8; ++corner) {
		const int32_t x = int32_t(corner & 4 ? p.x + r : p.x - r);
		const int32_t y = int32_t(corner & 2 ? p.y + r : p.y - r);
		const int32_t z = int32_t(corner & 1 ? p.z + r : p.z - r);
		std::vector<Faction *> &list = m_octants[OctantOf(x, y, z)];
		// One faction is filed at a time, so if it is already in this list it is the last entry.
		if (list.empty() || list.back() != faction)
			list.push_back(faction);
	}
}

Faction *FactionsDatabase::GetFactionByName(const std::string &name)
{
	auto it = m_byName.find(name);
	return it != m_byName.end() ? it->second : &m_noFaction;
}

bool FactionsDatabase::IsHomeSystem(const SystemPath &path) const
{
	return m_homeSystems.count(path.SystemOnly()) != 0;
}

Faction *FactionsDatabase::GetNearestClaimant(const Sector::System &rec)
{
	if (rec.customSystem && rec.customSystem->faction)
		return rec.customSystem->faction;
	const SystemPath recordPath = rec.GetPath();
	const Sector::System *record = &rec;

	constexpr uint32_t wholeSector = uint32_t(-99);
	float best = std::numeric_limits<float>::infinity();
	Faction *result = &m_noFaction;
	for (Faction *faction : m_octants[OctantOf(recordPath.sectorX, recordPath.sectorY, recordPath.sectorZ)]) {
		// A claim wins at once, even over a nearer faction met earlier in the list.
		for (const SystemPath &claim : faction->claims)
			if (claim.IsSameSector(recordPath) && (claim.systemIndex == wholeSector || claim.systemIndex == recordPath.systemIndex))
				return faction;

		float distance = std::numeric_limits<float>::infinity();
		bool candidate = true;
		if (faction->hasHomeworld) {
			if (faction->homeworld.IsSameSector(recordPath)) {
				// Sharing the home sector counts as distance 0, whatever the influence radius.
				distance = 0.0f;
			} else if (faction->hasHomePosition && record) {
				const float dx = float(recordPath.sectorX) * 8.0f + record->pos.x - faction->homePosition.x;
				const float dy = float(recordPath.sectorY) * 8.0f + record->pos.y - faction->homePosition.y;
				const float dz = float(recordPath.sectorZ) * 8.0f + record->pos.z - faction->homePosition.z;
				distance = std::sqrt((dx * dx + dy * dy) + dz * dz);
				candidate = faction->GetInfluenceRadius() > double(distance);
			} else {
				candidate = false; // no place to measure from
			}
		}
		// A faction without a homeworld keeps an infinite distance, so it passes only while best
		// is still infinite; any faction whose influence reaches the system then replaces it.
		if (candidate && distance <= best) {
			best = distance;
			result = faction;
		}
	}
	return result;
}

void FactionsDatabase::FindHomeSectors()
{
	// Gives back the references of an earlier call, which would otherwise be counted twice.
	DropHomeSectors();
	for (const auto &faction : m_factions) {
		if (!faction->hasHomeworld)
			continue;
		RefCountedPtr<Sector> sector = m_galaxy->GetSectorCache()->GetCached(faction->homeworld.SectorOnly());
		// The local pointer lets go at the end of each round, so the stored raw pointer needs a
		// reference of its own.
		sector->IncRefCount();
		m_homeSectors.push_back(sector.Get());
	}
}

void FactionsDatabase::DropHomeSectors()
{
	for (Sector *sector : m_homeSectors)
		sector->DecRefCount();
	m_homeSectors.clear();
}

void FactionsDatabase::RegisterWaitingSystem(CustomSystem *cs, const std::string &factionName)
{
	m_waiting[factionName].push_back(cs);
}

// A system that goes away while waiting must be withdrawn, because AddFaction writes through the
// stored pointer.
void FactionsDatabase::WithdrawWaitingSystem(CustomSystem *cs, const std::string &factionName)
{
	auto it = m_waiting.find(factionName);
	if (it == m_waiting.end())
		return;
	auto pos = std::find(it->second.begin(), it->second.end(), cs);
	if (pos != it->second.end())
		it->second.erase(pos);
}
