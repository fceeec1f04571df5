#include "galaxy/CustomSystemsDatabase.h"

const CustomSystemsDatabase::SystemList &CustomSystemsDatabase::GetCustomSystemsForSector(int32_t x, int32_t y, int32_t z) const
{
	static const SystemList empty;
	auto it = m_sectorMap.find(SystemPath(x, y, z));
	return it == m_sectorMap.end() ? empty : it->second;
}

const CustomSystem *CustomSystemsDatabase::AddCustomSystem(std::unique_ptr<CustomSystem> system)
{
	SystemList &list = m_sectorMap[SystemPath(system->sectorX, system->sectorY, system->sectorZ)];
	if (!system->overrideRandom)
		system->systemIndex = uint32_t(list.size());
	list.push_back(system.get());
	m_owned.push_back(std::move(system));
	m_lastAdded = m_owned.back().get();
	return m_lastAdded;
}
