#include "lua/bindings/LuaGalaxyBindings.h"

#include "lua/LuaEvent.h"
#include "lua/LuaInit.h"
#include "lua/bindings/LuaEconomy.h"
#include "lua/bindings/LuaFaction.h"
#include "lua/bindings/LuaGalaxy.h"
#include "lua/bindings/LuaSectorMap.h"
#include "lua/bindings/LuaSectorView.h"
#include "lua/bindings/LuaStarSystem.h"
#include "lua/bindings/LuaSystemBody.h"
#include "lua/bindings/LuaSystemPath.h"
#include "lua/bindings/LuaSystemView.h"

namespace {
	void RegisterClasses()
	{
		LuaObject<SystemPath>::RegisterClass();
		LuaObject<StarSystem>::RegisterClass();
		LuaObject<SystemBody>::RegisterClass();
		LuaObject<Galaxy>::RegisterClass();
		LuaObject<Faction>::RegisterClass();
		LuaObject<SectorMap>::RegisterClass();
		LuaObject<SectorView>::RegisterClass();
		LuaObject<SystemView>::RegisterClass();
	}

	// Exploring a system tells the scripts through the game's event queue, once the queue exists.
	void ConnectExploredEvent()
	{
		static bool connected = false;
		if (connected)
			return;
		connected = true;
		StarSystem::SystemExploredSignal().connect([](StarSystem *system) {
			if (!Lua::manager || !LuaEvent::GetEventQueue().IsValid())
				return;
			LuaEvent::Queue(LuaEvent::GetEventQueue(), "onSystemExplored", system);
		});
	}
} // namespace

void LuaGalaxyBindings::Register()
{
	RegisterClasses();
	LuaEconomy::Register();
	ConnectExploredEvent();
}

void LuaGalaxyBindings::InstallHooks()
{
	// Once while installed: a program that starts Lua more than once keeps one set of hooks (the
	// hooks say so; LuaModuleHooks::Clear takes them out again).
	LuaModuleHooks &hooks = LuaModuleHooks::Get();
	if (hooks.registerEconomy)
		return;
	hooks.registerWorldClasses.Then("LuaGalaxyBindings::InstallHooks", [] {
		RegisterClasses();
		ConnectExploredEvent();
	});
	hooks.registerEconomy.Then("LuaGalaxyBindings::InstallHooks", &LuaEconomy::Register);
}
