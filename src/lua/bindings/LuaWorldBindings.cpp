#include "lua/bindings/LuaWorldBindings.h"

#include "lua/LuaInit.h"
#include "lua/bindings/LuaBody.h"
#include "lua/bindings/LuaModel.h"
#include "lua/bindings/LuaPlayer.h"
#include "lua/bindings/LuaShipDef.h"
#include "lua/bindings/LuaSpace.h"

#include <functional>

namespace {
	// Runs what the hook did before, then f.
	void Chain(std::function<void()> &hook, void (*f)())
	{
		std::function<void()> before = hook;
		hook = [before, f] {
			if (before)
				before();
			f();
		};
	}
} // namespace

void LuaWorldBindings::InstallHooks()
{
	static bool installed = false;
	if (installed)
		return;
	installed = true;
	LuaModuleHooks &hooks = LuaModuleHooks::Get();
	Chain(hooks.registerWorldClasses, LuaBody::RegisterClasses);
	Chain(hooks.registerWorldClasses, LuaPlayer::Register);
	// The bodies' events go to the scripts' queue from here on (nowhere while it is not there).
	Chain(hooks.registerWorldClasses, [] { Body::SetEventQueue(&LuaBody::QueueEvent); });
	Chain(hooks.registerSpace, LuaSpace::Register);
	Chain(hooks.registerShipDef, LuaShipDef::Register);
	Chain(hooks.registerModel, LuaModel::Register);
}
