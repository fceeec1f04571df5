#include "galaxy/FactionsDatabase.h"

#include "galaxy/Galaxy.h"
#include "galaxy/Sector.h"

FactionsDatabase::FactionsDatabase(Galaxy *galaxy, const std::string &folder) :
	m_galaxy(galaxy),
	m_folder(folder)
{
}

FactionsDatabase::~FactionsDatabase()
{
	DropHomeSectors();
}

void FactionsDatabase::Init()
{
	m_loaded = true;
}

void FactionsDatabase::Add(std::unique_ptr<Faction> faction)
{
	faction->idx = uint32_t(m_factions.size());
	if (faction->hasHomeworld)
		m_homeSystems.insert(faction->homeworld.SystemOnly());
	m_factions.push_back(std::move(faction));
}

bool FactionsDatabase::IsHomeSystem(const SystemPath &path) const
{
	return m_homeSystems.count(path.SystemOnly()) != 0;
}

Faction *FactionsDatabase::GetNearestClaimant(const SystemPath &recordPath)
{
	// Claims and influence come with the faction scripts; until then a faction claims its own
	// home system only.
	for (const auto &faction : m_factions)
		if (faction->hasHomeworld && faction->homeworld.IsSameSystem(recordPath))
			return faction.get();
	return &m_noFaction;
}

void FactionsDatabase::FindHomeSectors()
{
	DropHomeSectors();
	for (const auto &faction : m_factions) {
		if (!faction->hasHomeworld)
			continue;
		RefCountedPtr<Sector> sector = m_galaxy->GetSectorCache()->GetCached(faction->homeworld.SectorOnly());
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
