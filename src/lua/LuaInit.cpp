/*
 * Starts the script engine and takes it down in stages. Init creates the manager, whose Lua state
 * the later stages use, so it must run before InitModules; UninitModules must run before Uninit,
 * while that state is still open. What this code cannot register itself it reaches through one
 * shared set of hooks, run at fixed points between its own registrations.
 */
#include "lua/LuaInit.h"

#include "core/Random.h"
#include "lua/LuaColor.h"
#include "lua/LuaConstants.h"
#include "lua/LuaDev.h"
#include "lua/LuaEvent.h"
#include "lua/LuaImport.h"
#include "lua/LuaManager.h"
#include "lua/LuaModelSkin.h"
#include "lua/LuaObject.h"
#include "lua/LuaPropertyMap.h"
#include "lua/LuaSerializer.h"
#include "lua/LuaTimer.h"
#include "lua/LuaUtils.h"
#include "lua/LuaVector.h"
#include "lua/LuaVector2.h"

namespace {

	void Run(const LuaModuleHooks::Hook &hook)
	{
		if (hook)
			hook();
	}

	// At namespace scope, so that the seams are listed from the start of the process.
	LuaModuleHooks s_hooks;

} // namespace

LuaModuleHooks &LuaModuleHooks::Get()
{
	return s_hooks;
}

void LuaModuleHooks::Clear()
{
	// The list is written out by hand: a hook added to the struct must be added here too, or it
	// keeps its function after Clear.
	for (Hook *hook : { &registerEngine, &registerWorldClasses, &registerLang, &registerEconomy, &registerInput,
			 &registerFileSystem, &registerJson, &registerGame, &registerFormat, &registerSpace, &registerShipDef,
			 &registerMusic, &registerModel, &createNameGen, &uninitInput, &deleteNameGen })
		hook->Clear();
}

void Lua::Init(JobQueue *asyncQueue)
{
	// The manager comes first, because each registration below works on its state.
	manager = new LuaManager(asyncQueue);
	lua_State *l = manager->GetLuaState();
	LuaObject<Random>::RegisterClass();
	LuaVector::Register(l);
	LuaVector2::Register(l);
	LuaColor::Register(l);
	LuaObject<SceneGraph::ModelSkin>::RegisterClass();
	Run(LuaModuleHooks::Get().registerEngine);
	kx_lua_dofile_path(l, "libs/autoload.lua");
}

void Lua::InitModules()
{
	lua_State *l = manager->GetLuaState();
	const LuaModuleHooks &hooks = LuaModuleHooks::Get();
	// Remembered so that values left by a registration do not pile up below the scripts' imports.
	const int top = lua_gettop(l);

	LuaPropertyMap::Register(l);
	Run(hooks.registerWorldClasses);

	serializer = new LuaSerializer();
	timer = new LuaTimer();
	LuaSerializer::Register();
	LuaTimer::Register();
	LuaEvent::Init();
	LuaConstants::Register(l);
	Run(hooks.registerLang);
	Run(hooks.registerEconomy);
	Run(hooks.registerInput);
	Run(hooks.registerFileSystem);
	Run(hooks.registerJson);
	Run(hooks.registerGame);
	Run(hooks.registerFormat);
	Run(hooks.registerSpace);
	Run(hooks.registerShipDef);
	Run(hooks.registerMusic);
	LuaDev::Register();
	Run(hooks.registerModel);
	// The economy's registration leaves "CoreImports" pushed; back to where the steps began.
	lua_settop(l, top);

	// Imported for its effects only, so the result is popped. A failure here or in the folders
	// below is logged, and start-up goes on.
	kx_lua_import(l, "kxgui", true);
	kx_lua_import_recursive(l, "kxgui.modules");
	kx_lua_import_recursive(l, "kxgui.views");
	kx_lua_import_recursive(l, "modules");

	Run(hooks.createNameGen);
}

void Lua::BeginClose()
{
	kx_lua_set_closing(true);
}

void Lua::UninitModules()
{
	// The modules go: from here on no binding runs (a finaliser run by the state's close included).
	BeginClose();
	LuaEvent::Uninit();
	Run(LuaModuleHooks::Get().uninitInput);
	Run(LuaModuleHooks::Get().deleteNameGen);
	delete serializer;
	// Cleared after the delete, so the pointer does not go on naming a freed object.
	serializer = nullptr;
	delete timer;
	timer = nullptr;
}

void Lua::Uninit()
{
	delete manager;
	manager = nullptr;
}
