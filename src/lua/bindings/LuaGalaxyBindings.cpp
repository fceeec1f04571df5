#include "lua/bindings/LuaGalaxyBindings.h"

#include "lua/LuaInit.h"
#include "lua/bindings/LuaEconomy.h"
#include "lua/bindings/LuaFaction.h"
#include "lua/bindings/LuaGalaxy.h"
#include "lua/bindings/LuaStarSystem.h"
#include "lua/bindings/LuaSystemBody.h"
#include "lua/bindings/LuaSystemPath.h"

namespace {
	void RegisterClasses()
	{
		LuaObject<SystemPath>::RegisterClass();
		LuaObject<StarSystem>::RegisterClass();
		LuaObject<SystemBody>::RegisterClass();
		LuaObject<Galaxy>::RegisterClass();
		LuaObject<Faction>::RegisterClass();
	}
} // namespace

void LuaGalaxyBindings::Register()
{
	RegisterClasses();
	LuaEconomy::Register();
}

void LuaGalaxyBindings::InstallHooks()
{
	LuaModuleHooks &hooks = LuaModuleHooks::Get();
	std::function<void()> world = hooks.registerWorldClasses;
	hooks.registerWorldClasses = [world] {
		if (world)
			world();
		RegisterClasses();
	};
	std::function<void()> economy = hooks.registerEconomy;
	hooks.registerEconomy = [economy] {
		if (economy)
			economy();
		LuaEconomy::Register();
	};
}
