#include "game/GameLuaModules.h"

#include "galaxy/LuaNameGen.h"
#include "galaxy/StarSystemGenerator.h"
#include "game/Game.h"
#include "game/GameViews.h"
#include "game/Kx.h"
#include "game/LuaFileSystem.h"
#include "game/LuaFormat.h"
#include "game/LuaGame.h"
#include "game/LuaInput.h"
#include "game/LuaEngine.h"
#include "game/LuaJson.h"
#include "game/LuaLang.h"
#include "game/LuaMusic.h"
#include "lua/LuaInit.h"
#include "lua/LuaManager.h"
#include "lua/LuaUtils.h"
#include "lua/bindings/LuaPlayer.h"
#include "views/SectorView.h"
#include "views/WorldView.h"

#include <functional>

namespace {

	// hook runs what it ran before, then step.
	// The running game's view of that kind, or null (no game, or a plain stand-in view).
	template <typename V>
	V *RunningView(GameViews::Index index)
	{
		if (!Kx::game || !Kx::game->GetViews())
			return nullptr;
		return dynamic_cast<V *>(Kx::game->GetViews()->Get(index));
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
	// Once while installed: the hooks themselves say so, so that a test program that empties
	// them again (LuaModuleHooks::Clear) can install them once more.
	LuaModuleHooks &hooks = LuaModuleHooks::Get();
	if (hooks.registerGame)
		return;
	hooks.registerEngine.Then("GameLuaModules::InstallHooks", &LuaEngine::Register);
	hooks.registerLang.Then("GameLuaModules::InstallHooks", &LuaLang::Register);
	hooks.registerInput.Then("GameLuaModules::InstallHooks", &LuaInput::Register);
	hooks.registerFileSystem.Then("GameLuaModules::InstallHooks", &LuaFileSystem::Register);
	hooks.registerJson.Then("GameLuaModules::InstallHooks", &LuaJson::Register);
	hooks.registerGame.Then("GameLuaModules::InstallHooks", &LuaGame::Register);
	hooks.registerFormat.Then("GameLuaModules::InstallHooks", &LuaFormat::Register);
	hooks.registerMusic.Then("GameLuaModules::InstallHooks", &LuaMusic::Register);
	hooks.uninitInput.Then("GameLuaModules::InstallHooks", &LuaInput::Uninit);
	hooks.createNameGen.Then("GameLuaModules::InstallHooks", &CreateNameGen);
	hooks.deleteNameGen.Then("GameLuaModules::InstallHooks", &DeleteNameGen);
	LuaPlayer::Views &views = LuaPlayer::GetViews();
	views.sectorView.Fill("GameLuaModules::InstallHooks", [] { return RunningView<SectorView>(GameViews::Index::Sector); });
	views.worldView.Fill("GameLuaModules::InstallHooks", [] { return RunningView<WorldView>(GameViews::Index::World); });
	kx_lua_set_io_open(&LuaFileSystem::SetRawIoOpen, &LuaFileSystem::l_filesystem_open, &LuaFileSystem::l_filesystem_open_untrusted);
}

void GameLuaModules::Register()
{
	LuaLang::Register();
	LuaInput::Register();
	LuaFileSystem::Register();
	LuaJson::Register();
	LuaGame::Register();
	LuaFormat::Register();
	LuaMusic::Register();
}

void GameLuaModules::Uninit()
{
	LuaInput::Uninit();
}
