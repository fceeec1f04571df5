#include "game/GameLuaModules.h"

#include "galaxy/LuaNameGen.h"
#include "galaxy/StarSystemGenerator.h"
#include "game/Kx.h"
#include "game/LuaFileSystem.h"
#include "game/LuaFormat.h"
#include "game/LuaInput.h"
#include "game/LuaEngine.h"
#include "game/LuaJson.h"
#include "game/LuaLang.h"
#include "game/LuaMusic.h"
#include "lua/LuaInit.h"
#include "lua/LuaManager.h"
#include "lua/LuaUtils.h"

#include <functional>

namespace {

	// hook runs what it ran before, then step.
	void Append(std::function<void()> &hook, void (*step)())
	{
		std::function<void()> before = hook;
		hook = [before, step] {
			if (before)
				before();
			step();
		};
	}

} // namespace

void GameLuaModules::CreateNameGen()
{
	DeleteNameGen();
	Kx::luaNameGen = new LuaNameGen(Lua::manager);
	Kx::luaNameGen->UseForBodyNames();
}

void GameLuaModules::DeleteNameGen()
{
	if (!Kx::luaNameGen)
		return;
	// Generated systems must not call into a bridge that is gone.
	PopulateStarSystemGenerator::SetBodyNamer(nullptr);
	delete Kx::luaNameGen;
	Kx::luaNameGen = nullptr;
}

void GameLuaModules::InstallHooks()
{
	static bool installed = false;
	if (installed)
		return;
	installed = true;
	LuaModuleHooks &hooks = LuaModuleHooks::Get();
	Append(hooks.registerEngine, &LuaEngine::Register);
	Append(hooks.registerLang, &LuaLang::Register);
	Append(hooks.registerInput, &LuaInput::Register);
	Append(hooks.registerFileSystem, &LuaFileSystem::Register);
	Append(hooks.registerJson, &LuaJson::Register);
	Append(hooks.registerFormat, &LuaFormat::Register);
	Append(hooks.registerMusic, &LuaMusic::Register);
	Append(hooks.uninitInput, &LuaInput::Uninit);
	Append(hooks.createNameGen, &CreateNameGen);
	Append(hooks.deleteNameGen, &DeleteNameGen);
	kx_lua_set_io_open(&LuaFileSystem::SetRawIoOpen, &LuaFileSystem::l_filesystem_open);
}

void GameLuaModules::Register()
{
	LuaLang::Register();
	LuaInput::Register();
	LuaFileSystem::Register();
	LuaJson::Register();
	LuaFormat::Register();
	LuaMusic::Register();
}

void GameLuaModules::Uninit()
{
	LuaInput::Uninit();
}
