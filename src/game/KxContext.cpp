#include "game/KxContext.h"

#include "game/Kx.h"
#include "game/KxApp.h"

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

double KxContext::GetRealTime() const
{
	return Kx::app ? Kx::app->GetTotalTime() : realTime;
}

LuaTimer *KxContext::GetLuaTimer() const
{
	return Kx::luaTimer;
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
	const bool requested = Kx::backgroundRefreshNeeded;
	Kx::backgroundRefreshNeeded = false;
	return requested;
}
