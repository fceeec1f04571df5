#pragma once
// What the ship library asks of the running game's views: the player's ship view, which the
// cockpit follows and which tells whether the player hears the ship from outside, the system map's
// forgetting of a body that left the player's world, and the reset of
// the active camera when the player's ship changes its type. Installed with the application's
// other services (Kx::InstallServices), emptied with them.

namespace GameShipHooks {
	void Install();
	void Uninstall();
} // namespace GameShipHooks
