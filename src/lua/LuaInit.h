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
// registered through LuaModuleHooks, which those layers fill in before start-up; an empty hook is
// skipped. All classes come before the modules, and the scripts are imported last, when every
// engine class and module exists.

#include <functional>

class JobQueue;

struct LuaModuleHooks {
	std::function<void()> registerEngine; // "Engine" (in Lua::Init)
	std::function<void()> registerWorldClasses; // "Body" to "GunManager", in their order
	std::function<void()> registerLang;
	// Leaves the registry table "CoreImports" pushed; Lua::InitModules drops it.
	std::function<void()> registerEconomy;
	std::function<void()> registerInput;
	std::function<void()> registerFileSystem;
	std::function<void()> registerJson;
	std::function<void()> registerGame;
	std::function<void()> registerFormat;
	std::function<void()> registerSpace;
	std::function<void()> registerShipDef;
	std::function<void()> registerMusic;
	std::function<void()> registerModel; // "SceneGraph.Model", "SceneGraph.ModelSkin"
	std::function<void()> createNameGen; // last step of InitModules
	std::function<void()> uninitInput; // UninitModules, after the event queue
	std::function<void()> deleteNameGen; // UninitModules, before the serializer and the timer

	static LuaModuleHooks &Get();
};

namespace Lua {
	void Init(JobQueue *asyncQueue);
	void InitModules();
	void UninitModules();
	void Uninit();
} // namespace Lua
