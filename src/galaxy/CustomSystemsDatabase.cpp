/*
 * Stores the custom systems and hands out a sector's list. m_owned holds the systems themselves,
 * while m_sectorMap groups plain pointers to them by sector, so both must change together.
 * AddCustomSystem is where systems enter and where a replaced one is freed, after it was withdrawn
 * from the factions that may still hold its pointer.
 */
#include "galaxy/CustomSystemsDatabase.h"

#include "galaxy/FactionsDatabase.h"
#include "galaxy/Galaxy.h"

#include <algorithm>

// Takes the tree apart with a loop instead of recursion, so its depth does not use up the call
// stack: a body gives up its children before it is destroyed.
CustomSystemBody::~CustomSystemBody()
{
	std::vector<std::unique_ptr<CustomSystemBody>> pending = std::move(children);
	while (!pending.empty()) {
		std::unique_ptr<CustomSystemBody> body = std::move(pending.back());
		pending.pop_back();
		for (auto &child : body->children)
			pending.push_back(std::move(child));
		body->children.clear();
	}
}

const CustomSystemsDatabase::SystemList &CustomSystemsDatabase::GetCustomSystemsForSector(int32_t x, int32_t y, int32_t z) const
{
	static const SystemList empty;
	auto it = m_sectorMap.find(SystemPath(x, y, z));
	return it == m_sectorMap.end() ? empty : it->second;
}

void CustomSystemsDatabase::WithdrawFromFactions(const CustomSystem *system)
{
	if (m_galaxy && !system->factionName.empty())
		m_galaxy->GetFactions()->WithdrawWaitingSystem(const_cast<CustomSystem *>(system), system->factionName);
}

const CustomSystem *CustomSystemsDatabase::AddCustomSystem(std::unique_ptr<CustomSystem> system)
{
	SystemList &list = m_sectorMap[SystemPath(system->sectorX, system->sectorY, system->sectorZ)];
	auto same = std::find_if(list.begin(), list.end(), [&](const CustomSystem *cs) { return cs->name == system->name; });
	if (same != list.end()) {
		// A later definition of a name replaces the earlier one in its place and with its index;
		// one that brings no bodies adds nothing to what is known and is dropped.
		if (!system->sBody) {
			WithdrawFromFactions(system.get());
			return nullptr;
		}
		const CustomSystem *old = *same;
		system->systemIndex = old->systemIndex;
		WithdrawFromFactions(old);
		auto owned = std::find_if(m_owned.begin(), m_owned.end(), [&](const auto &p) { return p.get() == old; });
		*same = system.get();
		m_lastAdded = system.get();
		if (owned != m_owned.end())
			*owned = std::move(system);
		else
			m_owned.push_back(std::move(system));
		return m_lastAdded;
	}
	// The list size is the next index: 0 for a sector's first system, then 1. An overriding system
	// keeps the index it came with.
	if (!system->overrideRandom)
		system->systemIndex = uint32_t(list.size());
	list.push_back(system.get());
	m_owned.push_back(std::move(system));
	m_lastAdded = m_owned.back().get();
	return m_lastAdded;
}
