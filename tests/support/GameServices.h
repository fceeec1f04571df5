#pragma once
// What a running game needs of the application around it, for the tests and fuzz targets that run
// the game without its program: the Lua start-up of the game, the galaxy, the terrain, the
// configuration (in the caller's user folder), input, the transfer planner, the model cache and
// the station types. The game's data and the ship types are the caller's to set up first.

#include "core/files/GameConfig.h"
#include "filesystem/FileSourceFS.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/TransferPlanner.h"
#include "game/GameBodies.h"
#include "game/GameLuaModules.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "graphics/Renderer.h"
#include "input/InputManager.h"
#include "lua/LuaInit.h"
#include "lua/bindings/LuaGalaxyBindings.h"
#include "lua/bindings/LuaWorldBindings.h"
#include "scenegraph/loader/ModelCache.h"
#include "station/SpaceStation.h"
#include "terrain/BaseSphere.h"
#include "ui/Lua.h"

#include <memory>
#include <string>

namespace TestSupport {

	struct GameServices {
		std::unique_ptr<FileSystem::FileSourceFS> configDir;
		std::unique_ptr<GameConfig> config;
		std::unique_ptr<Input::Manager> input;
		std::unique_ptr<ModelCache> cache;
		TransferPlanner planner;

		// The headless game runs its background jobs on one worker thread.
		void Start(Kx::App &app, Graphics::Renderer &renderer, const std::string &userFolder)
		{
			app.GetTaskGraph()->SetWorkerThreads(1);
			LuaWorldBindings::InstallHooks();
			LuaGalaxyBindings::InstallHooks();
			GameLuaModules::InstallHooks();
			Lua::Init(app.GetAsyncJobQueue());
			KxGui::Lua::Init();
			Lua::InitModules();
			GalaxyGenerator::Init("legacy", -1);
			BaseSphere::Init(&renderer);
			StartSettings(userFolder);
			cache = std::make_unique<ModelCache>(&renderer);
			Kx::modelCache = cache.get();
			Kx::InstallServices(); // the station types find their models through the game
			GameBodies::RegisterLoaders();
			SpaceStation::Init();
		}

		// The configuration in the user folder, input on it, and the planner.
		void StartSettings(const std::string &userFolder)
		{
			configDir = std::make_unique<FileSystem::FileSourceFS>(userFolder);
			config = std::make_unique<GameConfig>(*configDir, "config.ini");
			// The ship view's head tracker takes any free port, not one another test may hold.
			config->SetInt("", "HeadtrackingPort", 0);
			Kx::config = config.get();
			input = std::make_unique<Input::Manager>(*config, nullptr);
			Kx::input = input.get();
			Kx::planner = &planner;
		}
	};

} // namespace TestSupport
