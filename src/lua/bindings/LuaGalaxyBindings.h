#pragma once
// The galaxy's classes and modules for scripts: "SystemPath", "StarSystem", "SystemBody",
// "Galaxy", "Faction", "SectorMap", "SectorView" and the module "Economy".

namespace LuaGalaxyBindings {
	// Registers every class and the module in the state of Lua::manager.
	void Register();
	// Adds Register to the Lua start-up hooks: the classes with the world classes, the module in
	// the economy's step. Programs call it before Lua::InitModules.
	void InstallHooks();
} // namespace LuaGalaxyBindings
