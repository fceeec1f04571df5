#pragma once
// Bringing the scripting layer up and down.
//
//   Lua::Init           the state, the value types ("Rand", "Vector3", "Vector2", "Color"), the
//                       module "Engine", then "libs/autoload.lua" (editor and game)
//   Lua::InitModules    every class and module in a fixed order, the serializer and the timer,
//                       then the script folders "kxgui", "kxgui.modules", "kxgui.views" and
//                       "modules" (game only)
//   Lua::UninitModules  releases what InitModules made that holds Lua references
//   Lua::Uninit         closes the state
//
// The classes and modules of the layers above (the world bindings, the game application) are
// registered through LuaModuleHooks, seams which those layers fill in before start-up; an empty
// hook is skipped. The editor runs Lua::Init only, so of these it needs "Engine" alone. All classes come before the modules, and the scripts are imported last, when every
// engine class and module exists.

#include "core/Seam.h"

class JobQueue;

struct LuaModuleHooks {
	using Hook = Seam<void()>;
	Hook registerEngine { "LuaModuleHooks.registerEngine", Seams::Game | Seams::Editor }; // "Engine" (in Lua::Init)
	Hook registerWorldClasses { "LuaModuleHooks.registerWorldClasses", Seams::Game }; // "Body" to "GunManager", in their order
	Hook registerLang { "LuaModuleHooks.registerLang", Seams::Game };
	// Leaves the registry table "CoreImports" pushed; Lua::InitModules drops it.
	Hook registerEconomy { "LuaModuleHooks.registerEconomy", Seams::Game };
	Hook registerInput { "LuaModuleHooks.registerInput", Seams::Game };
	Hook registerFileSystem { "LuaModuleHooks.registerFileSystem", Seams::Game };
	Hook registerJson { "LuaModuleHooks.registerJson", Seams::Game };
	Hook registerGame { "LuaModuleHooks.registerGame", Seams::Game };
	Hook registerFormat { "LuaModuleHooks.registerFormat", Seams::Game };
	Hook registerSpace { "LuaModuleHooks.registerSpace", Seams::Game };
	Hook registerShipDef { "LuaModuleHooks.registerShipDef", Seams::Game };
	Hook registerMusic { "LuaModuleHooks.registerMusic", Seams::Game };
	Hook registerModel { "LuaModuleHooks.registerModel", Seams::Game }; // "SceneGraph.Model", "SceneGraph.ModelSkin"
	Hook createNameGen { "LuaModuleHooks.createNameGen", Seams::Game }; // last step of InitModules
	Hook uninitInput { "LuaModuleHooks.uninitInput", Seams::Game }; // UninitModules, after the event queue
	Hook deleteNameGen { "LuaModuleHooks.deleteNameGen", Seams::Game }; // UninitModules, before the serializer and the timer

	// Empties every hook (tests that fill their own).
	void Clear();

	static LuaModuleHooks &Get();
};

namespace Lua {
	void Init(JobQueue *asyncQueue);
	void InitModules();
	// The program is ending: every binding refuses from now on (kx_lua_set_closing). The
	// application calls it before it takes down the first subsystem a binding reaches.
	void BeginClose();
	void UninitModules();
	void Uninit();
} // namespace Lua
