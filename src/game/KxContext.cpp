/*
 * Answers each call by reading Kx's statics at that moment and keeps no copy, so a service that
 * starts or goes later shows at the next call, and a null is passed on as it is. Writing the
 * background settings also raises a flag, which a later reader takes.
 */
#include "game/KxContext.h"

#include "core/files/GameConfig.h"
#include "game/Game.h"
#include "game/GameViews.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "views/View.h"
#include "views/WorldView.h"

#include <algorithm>

Graphics::Renderer *KxContext::GetRenderer() const
{
	return Kx::renderer;
}

SceneGraph::Model *KxContext::FindModel(const std::string &name, bool allowPlaceholder)
{
	return Kx::FindModel(name, allowPlaceholder);
}

float KxContext::GetFrameTime() const
{
	return Kx::frameTime;
}

float KxContext::GetGameTickAlpha() const
{
	return Kx::gameTickAlpha;
}

double KxContext::GetRealTime() const
{
	// Without an application there is no clock to ask, so the inherited realTime answers.
	return Kx::app ? Kx::app->GetTotalTime() : realTime;
}

int KxContext::GetActiveWeapon() const
{
	// Game, views and world view may each be null; the base class's answer then stands.
	const WorldView *view = Kx::game && Kx::game->GetViews() ? Kx::game->GetViews()->GetWorldView() : nullptr;
	return view ? view->GetActiveWeapon() : GameContext::GetActiveWeapon();
}

LuaTimer *KxContext::GetLuaTimer() const
{
	return Kx::luaTimer;
}

Input::Manager *KxContext::GetInput() const
{
	return Kx::input;
}

IniConfig *KxContext::GetConfig() const
{
	return Kx::config;
}

const TransferPlanner *KxContext::GetPlanner() const
{
	return Kx::planner;
}

GameContext::PlayerView KxContext::GetCurrentView() const
{
	if (!Kx::currentView)
		return PlayerView::Other;
	const std::string &name = Kx::currentView->GetName();
	if (name == "WorldView")
		return PlayerView::World;
	if (name == "SystemView")
		return PlayerView::System;
	return PlayerView::Other;
}

float KxContext::GetAmountOfBackgroundStars() const
{
	return Kx::backgroundStarAmount;
}

float KxContext::GetStarFieldStarSizeFactor() const
{
	return Kx::starFieldStarSizeFactor;
}

void KxContext::SetBackgroundStarSettings(float amount, float sizeFactor)
{
	// Out-of-range values move to the nearest bound: 1.5 becomes 1, -0.2 becomes 0.
	Kx::backgroundStarAmount = std::clamp(amount, 0.0f, 1.0f);
	Kx::starFieldStarSizeFactor = std::clamp(sizeFactor, 0.0f, 1.0f);
	Kx::backgroundRefreshNeeded = true;
}

void KxContext::RequestBackgroundRefresh()
{
	Kx::backgroundRefreshNeeded = true;
}

bool KxContext::TakeBackgroundRefreshRequest()
{
	// Taking clears the flag, so several requests since the last take yield one true, then false.
	const bool requested = Kx::backgroundRefreshNeeded;
	Kx::backgroundRefreshNeeded = false;
	return requested;
}
