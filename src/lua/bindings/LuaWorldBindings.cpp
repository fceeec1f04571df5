#include "lua/bindings/LuaWorldBindings.h"

#include "lua/LuaInit.h"
#include "lua/bindings/LuaBody.h"
#include "lua/bindings/LuaModel.h"
#include "lua/bindings/LuaPlayer.h"
#include "lua/bindings/LuaShipDef.h"
#include "lua/bindings/LuaSpace.h"

void LuaWorldBindings::InstallHooks()
{
	// Once while installed (the hooks say so; LuaModuleHooks::Clear takes them out again).
	LuaModuleHooks &hooks = LuaModuleHooks::Get();
	if (hooks.registerSpace)
		return;
	hooks.registerWorldClasses.Then("LuaWorldBindings::InstallHooks", LuaBody::RegisterClasses);
	hooks.registerWorldClasses.Then("LuaWorldBindings::InstallHooks", LuaPlayer::Register);
	// The bodies' events go to the scripts' queue from here on (nowhere while it is not there).
	hooks.registerWorldClasses.Then("LuaWorldBindings::InstallHooks", [] { Body::eventQueue.Fill("LuaWorldBindings::InstallHooks", &LuaBody::QueueEvent); });
	hooks.registerSpace.Then("LuaWorldBindings::InstallHooks", LuaSpace::Register);
	hooks.registerShipDef.Then("LuaWorldBindings::InstallHooks", LuaShipDef::Register);
	hooks.registerModel.Then("LuaWorldBindings::InstallHooks", LuaModel::Register);
}
