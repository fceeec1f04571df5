#pragma once
// What the system map reads of the running game: the sector map's selection, the system a jump
// left, the transfer planner and the player's and clouds' flight states.

#include "views/SystemView.h"

#include <functional>

class SectorView;

class GameSystemView : public SystemView::Game {
public:
	// sectorView gives the sector map (null until there is one: nothing is selected).
	explicit GameSystemView(std::function<SectorView *()> sectorView);

	SystemPath GetSelectedSystem() const override;
	// This game leaves its world in place until the ship arrives, so the system a jump left is the
	// world's own system.
	SystemPath GetHyperspaceSource() const override;
	TransferPlanner *GetPlanner() const override;
	bool IsFlying(const Body *ship) const override;
	std::optional<CloudInfo> GetCloud(const Body *body) const override;

private:
	std::function<SectorView *()> m_sectorView;
};
