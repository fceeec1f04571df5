#include "game/GameShipHooks.h"

#include "game/Game.h"
#include "game/GameViews.h"
#include "game/Kx.h"
#include "game/PlayerShipView.h"
#include "ship/CameraController.h"
#include "ship/Player.h"
#include "ship/Ship.h"
#include "views/SystemView.h"
#include "views/WorldView.h"

namespace {
	// The running game's ship view, when the world view made one.
	ShipViewController *RunningShipView()
	{
		WorldView *view = Kx::game && Kx::game->GetViews() ? Kx::game->GetViews()->GetWorldView() : nullptr;
		auto *ships = view ? dynamic_cast<PlayerShipView *>(view->GetShipViewController()) : nullptr;
		return ships ? &ships->GetShipView() : nullptr;
	}
} // namespace

void GameShipHooks::Install()
{
	Player::Hooks &player = Player::GetHooks();
	player.shipView.Fill("GameShipHooks::Install", []() -> const ShipViewController * { return RunningShipView(); });
	player.isExteriorView.Fill("GameShipHooks::Install", [] {
		const ShipViewController *view = RunningShipView();
		return !view || view->IsExteriorView();
	});
	// The system map forgets a body that left the world at once, shown or not (it checks again
	// before it hands a body out, for what leaves a world the player is not in).
	player.bodyRemoved.Fill("GameShipHooks::Install", [](const Body *body) {
		GameViews *views = Kx::game ? Kx::game->GetViews() : nullptr;
		if (auto *map = views ? dynamic_cast<SystemView *>(views->Get(GameViews::Index::System)) : nullptr)
			map->ForgetBody(body);
	});
	// A new hull puts the camera back where that camera starts (its place around the old one
	// would be inside or far off the new one).
	Ship::GetHooks().resetCamera.Fill("GameShipHooks::Install", [](Ship *ship) {
		ShipViewController *view = RunningShipView();
		if (view && ship == Kx::player && view->GetCameraController())
			view->GetCameraController()->Reset();
	});
}

void GameShipHooks::Uninstall()
{
	Player::GetHooks().Clear();
	Ship::GetHooks().resetCamera.Clear();
}
