#include "game/Kx.h"

#include "core/DetailSettings.h"
#include "core/Log.h"
#include "core/Random.h"
#include "game/Game.h"
#include "game/GameViews.h"
#include "game/KxApp.h"
#include "lua/LuaEvent.h"
#include "scenegraph/loader/ModelCache.h"
#include "sound/MusicPlayer.h"
#include "terrain/GeoPatch.h"
#include "views/View.h"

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
MusicPlayer Kx::musicPlayer;
DetailSettings &Kx::detail = DetailSettings::Process();
int &Kx::statNumPatches = patchDrawCount;
int &Kx::statSceneTris = patchTriangleCount;
float Kx::frameTime = 0.0f;
float Kx::gameTickAlpha = 0.0f;
bool Kx::drawGUI = true;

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
