#include "game/Kx.h"
#include "game/GameShipHooks.h"
#include "game/GameDevHooks.h"

#include "core/DetailSettings.h"
#include "core/Log.h"
#include "core/Random.h"
#include "game/Game.h"
#include "game/GameBodies.h"
#include "game/GameViews.h"
#include "game/KxApp.h"
#include "game/KxContext.h"
#include "game/PlayerShipView.h"
#include "game/WorldViewStats.h"
#include "graphics/Material.h"
#include "graphics/MaterialDescriptor.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/VertexFormatDesc.h"
#include "ship/HyperspaceCloud.h"
#include "ship/Player.h"
#include "ship/PlayerShipController.h"
#include "views/SectorView.h"
#include "views/WorldView.h"
#include "galaxy/LuaNameGen.h"
#include "galaxy/background/GameServices.h"
#include "input/InputManager.h"
#include "lua/LuaEvent.h"
#include "lua/LuaGameHooks.h"
#include "lua/LuaSerializer.h"
#include "lua/LuaTimer.h"
#include "lua/bindings/LuaBody.h"
#include "lua/bindings/LuaGalaxy.h"
#include "lua/bindings/LuaHudProjection.h"
#include "lua/bindings/LuaSectorMap.h"
#include "scenegraph/loader/ModelCache.h"
#include "sound/MusicPlayer.h"
#include "sound/Sound.h"
#include "terrain/GasGiant.h"
#include "terrain/GeoPatch.h"
#include "core/files/GameConfig.h"
#include "core/SyncJobQueue.h"
#include "terrain/SphereServices.h"
#include "ui/ScriptServices.h"
#include "views/Cutscene.h"
#include "views/View.h"
#include "views/WorldView.h"
#include "world/Body.h"
#include "world/BodySoundPlacement.h"
#include "world/Space.h"

#include <memory>

GameConfig *Kx::config = nullptr;
Kx::App *Kx::app = nullptr;
Graphics::Renderer *Kx::renderer = nullptr;
Input::Manager *Kx::input = nullptr;
KxGui::Instance *Kx::ui = nullptr;
ModelCache *Kx::modelCache = nullptr;
Player *Kx::player = nullptr;
Game *Kx::game = nullptr;
View *Kx::currentView = nullptr;
LuaConsole *Kx::luaConsole = nullptr;
PerfInfo *Kx::perfInfo = nullptr;
TransferPlanner *Kx::planner = nullptr;
Intro *Kx::intro = nullptr;
LuaSerializer *&Kx::luaSerializer = Lua::serializer;
LuaTimer *&Kx::luaTimer = Lua::timer;
LuaNameGen *Kx::luaNameGen = nullptr;
MusicPlayer Kx::musicPlayer;
DetailSettings &Kx::detail = DetailSettings::Process();
int &Kx::statNumPatches = patchDrawCount;
int &Kx::statSceneTris = patchTriangleCount;
float Kx::frameTime = 0.0f;
float Kx::gameTickAlpha = 0.0f;
bool Kx::drawGUI = true;
bool Kx::showDebugInfo = false;
bool Kx::navTunnelDisplayed = false;
bool Kx::speedLinesDisplayed = false;
bool Kx::hudTrailsDisplayed = false;
// The configuration's defaults until it is read: whatever draws or stores the starfield's
// settings earlier gets those, never the densest field.
float Kx::backgroundStarAmount = Background::GameServices::kDefaultAmount;
float Kx::starFieldStarSizeFactor = Background::GameServices::kDefaultSizeFactor;
bool Kx::backgroundRefreshNeeded = true;

namespace {
	// Made at the first install and never destroyed: as a static it was destroyed by the exit
	// handlers after GameContext's seam (another file's static) was already gone.
	KxContext *s_context = nullptr;

	WorldView *RunningWorldView()
	{
		return Kx::game && Kx::game->GetViews() ? Kx::game->GetViews()->GetWorldView() : nullptr;
	}
} // namespace

void Kx::InstallServices()
{
	if (!s_context)
		s_context = new KxContext();
	GameContext::Set(s_context, "Kx::InstallServices");

	KxGui::ScriptServices &ui = KxGui::GetScriptServices();
	ui.renderer.Fill("Kx::InstallServices", renderer);
	ui.input.Fill("Kx::InstallServices", input);
	ui.frameTime.Fill("Kx::InstallServices", [] { return frameTime; });
	// The model spinners show the cache's models, the placeholder for an unknown name.
	ui.findModel.Fill("Kx::InstallServices", [](const std::string &name) { return FindModel(name, true); });
	ui.shouldDrawUI.Fill("Kx::InstallServices", [] { return drawGUI; });
	ui.shouldShowLabels.Fill("Kx::InstallServices", [] {
		const WorldView *view = RunningWorldView();
		return view ? view->AreLabelsOn() : true;
	});
	LuaHudProjection::Install(&RunningWorldView);
	// The scripts' menus stop the player's ship turning towards the mouse.
	ui.disableMouseFacing.Fill("Kx::InstallServices", [](bool disable) {
		if (game && game->GetPlayerShip())
			if (PlayerShipController *controller = game->GetPlayerShip()->GetPlayerController())
				controller->SetDisableMouseFacing(disable);
	});

	// The terrain's patch jobs run on the application's queues.
	SphereServices &spheres = SphereServices::Get();
	spheres.jobQueue.Fill("Kx::InstallServices", app ? app->GetAsyncJobQueue() : nullptr);
	spheres.syncJobQueue.Fill("Kx::InstallServices", app ? app->GetSyncJobQueue() : nullptr);
	spheres.config.Fill("Kx::InstallServices", config);

	// The scripts' view of the running game: whether one runs, its clock, its galaxy.
	LuaGameHooks &luaGame = LuaGameHooks::Get();
	luaGame.isRunning.Fill("Kx::InstallServices", [] { return game != nullptr; });
	luaGame.getTime.Fill("Kx::InstallServices", [] { return game ? game->GetTime() : 0.0; });
	LuaGalaxy::current.Fill("Kx::InstallServices", []() -> Galaxy * { return game ? game->GetGalaxy().Get() : nullptr; });

	// Scripts' own star maps draw with the game's renderer and UI and read its input.
	LuaSectorMap::Services &sectorMaps = LuaSectorMap::GetServices();
	sectorMaps.parts.Fill("Kx::InstallServices", [] { return LuaSectorMap::Parts { input, config, renderer, Kx::ui }; });
	sectorMaps.frameTime.Fill("Kx::InstallServices", [] { return frameTime; });

	// The stations' cities are built with each world, new, reached by a jump or loaded: their
	// buildings take that system's colours first.
	Space::prepareSystem.Fill("Kx::InstallServices", &GameBodies::PrepareSystem);

	// The player picks targets along the ship view's current camera.
	PlayerShipController::cameraSource.Fill("Kx::InstallServices", [](vector3d *position, vector3d *direction) {
		const WorldView *view = RunningWorldView();
		if (const auto *ships = view ? dynamic_cast<const PlayerShipView *>(view->GetShipViewController()) : nullptr)
			ships->GetCameraPlacement(position, direction);
	});

	// Gas giants not drawn yet count down to their first texture in game time.
	GasGiant::timeAccelRate.Fill("Kx::InstallServices", [] {
		return game ? Game::kTimeAccelRates[int(game->GetTimeAccel())] : 1.0f;
	});

	// A cloud carried through a jump that expires leaves the running game's list, whether the
	// game was begun or loaded.
	HyperspaceCloud::expiry.Fill("Kx::InstallServices", [](HyperspaceCloud *cloud) {
		if (game)
			game->RemoveHyperspaceCloud(cloud);
	});

	Background::GameServices &background = Background::GameServices::Get();
	background.amountOfBackgroundStars.Fill("Kx::InstallServices", [] { return backgroundStarAmount; });
	background.starFieldStarSizeFactor.Fill("Kx::InstallServices", [] { return starFieldStarSizeFactor; });
	background.taskGraph = app ? app->GetTaskGraph() : nullptr;
	background.hyperspace.Fill("Kx::InstallServices", [](Background::HyperspaceState &state) {
		if (!game || !game->IsHyperspace() || !game->GetPlayer())
			return false;
		state.playerZAxis = game->GetPlayer()->GetOrient().VectorZ();
		state.timeInJump = game->GetHyperspaceProgress();
		state.jumpDuration = game->GetHyperspaceDuration();
		return true;
	});

	// The debug window dumps the system the galaxy map has selected, while the map is shown.
	WorldViewStats::selectedSystem.Fill("Kx::InstallServices", [](SystemPath &selected) {
		View *sector = game && game->GetViews() ? game->GetViews()->Get(GameViews::Index::Sector) : nullptr;
		auto *map = dynamic_cast<SectorView *>(sector);
		if (!map || currentView != sector)
			return false;
		selected = map->GetSelected();
		return true;
	});

	// The galaxy map asks the player's script for the hyperdrive; the world view's indicators show
	// the player's combat target and gun lead.
	SectorView::pushPlayer.Fill("Kx::InstallServices", [](lua_State *l) {
		if (game && game->GetPlayer())
			LuaObject<Body>::PushToLua(game->GetPlayer());
		else
			lua_pushnil(l);
	});
	WorldView::combatTarget.Fill("Kx::InstallServices", [] { return WorldView::CombatTargetOf(GameContext::Get().GetPlayer()); });
	WorldView::groupLead.Fill("Kx::InstallServices",
		[](int group, vector3d &lead) { return WorldView::GroupLeadOf(GameContext::Get().GetPlayer(), group, lead); });

	// Positioned sounds (a gun, a hit, an explosion) are placed by the frame tree around the
	// player's ship; without this every body would be heard as if at the listener.
	static BodySoundPlacement bodySoundPlacement;
	Sound::SetBodyPlacement(&bodySoundPlacement);

	GameShipHooks::Install();
	GameDevHooks::Install();
}

void Kx::UninstallServices()
{
	if (s_context && &GameContext::Get() == s_context)
		GameContext::Set(nullptr);
	KxGui::GetScriptServices().Clear();
	LuaGameHooks::Get().Clear();
	LuaGalaxy::current.Clear();
	LuaSectorMap::GetServices().parts.Clear();
	LuaSectorMap::GetServices().frameTime.Clear();
	GasGiant::timeAccelRate.Clear();
	HyperspaceCloud::expiry.Clear();
	PlayerShipController::cameraSource.Clear();
	Space::prepareSystem.Clear();
	Background::GameServices::Get().Clear();
	SphereServices::Get().Clear();
	WorldViewStats::selectedSystem.Clear();
	SectorView::pushPlayer.Clear();
	WorldView::combatTarget.Clear();
	WorldView::groupLead.Clear();
	Sound::SetBodyPlacement(nullptr);
	GameShipHooks::Uninstall();
	GameDevHooks::Uninstall();
}

void Kx::TestGPUJobsSupport()
{
	if (!config || !renderer || config->Int("", "EnableGPUJobs", 0) == 0)
		return;
	Graphics::MaterialDescriptor desc;
	desc.quality = 0x88000; // 8 noise octaves
	const Graphics::RenderStateDesc state;
	const Graphics::VertexFormatDesc format =
		Graphics::VertexFormatDesc::FromAttribSet(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR);
	std::unique_ptr<Graphics::Material> material(renderer->CreateMaterial("gen_gas_giant_colour", desc, state, format));
	if (!material || !material->IsProgramLoaded()) {
		desc.quality = 0x58000; // 5 octaves, which some drivers manage where 8 fail
		material.reset(renderer->CreateMaterial("gen_gas_giant_colour", desc, state, format));
		if (material && material->IsProgramLoaded())
			config->SetInt("", "AMD_MESA_HACKS", 1);
	}
	if (!material || !material->IsProgramLoaded()) {
		Log::LogPrintf(Log::Severity::Warning,
			"EnableGPUJobs is DISABLED: shader compilation produced errors. Check output.txt and opengl.txt.\n");
		config->SetInt("", "EnableGPUJobs", 0);
		config->Save();
	}
}

Random &Kx::GetRandom()
{
	return Random::Process();
}

void Kx::SetView(View *view)
{
	View *old = currentView;
	if (old)
		old->Deactivate();
	currentView = view;
	if (view)
		view->Activate();
	// Without a Lua layer (tools, early start-up) there is nobody to tell.
	if (Lua::manager)
		LuaEvent::Queue(LuaEvent::GetEventQueue(), "onViewChanged", view ? view->GetName() : std::string(),
			old ? old->GetName() : std::string());
}

bool Kx::SetViewByName(const std::string &name)
{
	if (!game || !game->GetViews())
		return false;
	View *view = game->GetViews()->FindByName(name);
	if (!view)
		return false;
	SetView(view);
	return true;
}

SceneGraph::Model *Kx::FindModel(const std::string &name, bool allowPlaceholder)
{
	if (!modelCache) {
		Log::LogPrintf(Log::Severity::Info, "Could not find model: %s\n", name);
		return nullptr;
	}
	try {
		return modelCache->FindModel(name);
	} catch (const ModelCache::ModelNotFoundException &) {
		Log::LogPrintf(Log::Severity::Info, "Could not find model: %s\n", name);
		if (!allowPlaceholder)
			return nullptr;
		try {
			return modelCache->FindModel("error");
		} catch (const ModelCache::ModelNotFoundException &) {
			Log::FatalPrintf("Could not find placeholder model");
		}
	}
}

void Kx::RequestEndGame()
{
	if (app)
		app->AddRequest(RequestType::EndGame);
}

void Kx::RequestQuit()
{
	if (app)
		app->AddRequest(RequestType::QuitGame);
}

void Kx::RequestDetailLevelChange()
{
	if (app)
		app->AddRequest(RequestType::DetailLevelChanged);
}

void Kx::HandleRequests()
{
	if (app)
		app->HandleRequests();
}

void Kx::StartGame(Game *newGame)
{
	game = newGame;
	if (!app)
		return;
	app->EndActiveLifecycle();
	app->QueueGameLoop();
}
