/*
 * Answers the system map's questions about the running game. Each answer is looked up at the
 * moment of the call and nothing is cached, so it follows the current game; where the thing asked
 * for is missing, the answer is an empty path, null, false or nullopt.
 */
#include "game/GameSystemView.h"

#include "galaxy/StarSystem.h"
#include "game/Kx.h"
#include "ship/HyperspaceCloud.h"
#include "ship/Ship.h"
#include "views/SectorView.h"
#include "world/GameContext.h"
#include "world/Space.h"

GameSystemView::GameSystemView(std::function<SectorView *()> sectorView) :
	m_sectorView(std::move(sectorView))
{
}

SystemPath GameSystemView::GetSelectedSystem() const
{
	const SectorView *sector = m_sectorView ? m_sectorView() : nullptr;
	return sector ? sector->GetSelected() : SystemPath();
}

SystemPath GameSystemView::GetHyperspaceSource() const
{
	const Space *space = GameContext::Get().GetSpace();
	RefCountedPtr<StarSystem> system = space ? space->GetStarSystem() : RefCountedPtr<StarSystem>();
	return system ? system->GetPath() : SystemPath();
}

TransferPlanner *GameSystemView::GetPlanner() const
{
	return Kx::planner;
}

bool GameSystemView::IsFlying(const Body *ship) const
{
	// A null pointer and a body that is no ship both cast to null and count as not flying.
	const auto *s = dynamic_cast<const Ship *>(ship);
	return s && s->GetFlightState() == ShipFlightState::FLYING;
}

std::optional<SystemView::Game::CloudInfo> GameSystemView::GetCloud(const Body *body) const
{
	const auto *cloud = dynamic_cast<const HyperspaceCloud *>(body);
	if (!cloud)
		return std::nullopt;
	CloudInfo info;
	info.carriesShip = cloud->GetShip() != nullptr;
	info.arrival = cloud->IsArrival();
	return info;
}
