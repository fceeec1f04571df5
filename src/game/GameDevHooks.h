#pragma once
// What the scripts' developer module ("Dev") asks of the running game: its galaxy, walked sector
// by sector for statistics, and the active ship camera, which it moves. Filled with the
// application's other services (Kx::InstallServices), emptied with them.

namespace GameDevHooks {
	void Install();
	void Uninstall();
} // namespace GameDevHooks
