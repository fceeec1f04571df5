/*
 * Holds the installed game context and the base class's default answers; Get falls back to a plain
 * static instance while none is installed.
 */
#include "world/GameContext.h"

#include "core/Log.h"
#include "core/Random.h"
#include "core/Seam.h"
#include "galaxy/Galaxy.h"

namespace {
	// The game's start-up installs the application's context; a running game puts itself in its
	// place and the application's back when it ends.
	SeamObject<GameContext> s_context { "GameContext.installed", Seams::Game };
} // namespace

GameContext::GameContext() = default;
GameContext::~GameContext()
{
	// Clears the slot only if it still holds this object, so a context installed in its place
	// survives.
	if (s_context.Get() == this)
		s_context.Clear();
}

GameContext &GameContext::Get()
{
	static GameContext fallback;
	return s_context ? *s_context : fallback;
}

void GameContext::Set(GameContext *context, const char *filler)
{
	s_context.Fill(filler, context);
}

float GameContext::GetTimeStep() const
{
	// At X10 this is 10 / 60, about 0.167 s of game time per step; paused gives 0.
	return float(double(GetTimeAccelRate(GetTimeAccel())) * (1.0 / 60.0));
}

RefCountedPtr<Galaxy> GameContext::GetGalaxy() const
{
	return RefCountedPtr<Galaxy>(galaxy);
}

Random &GameContext::GetRandom()
{
	return Random::Process();
}

SceneGraph::Model *GameContext::FindModel(const std::string &name, bool allowPlaceholder)
{
	Log::LogPrintf(Log::Severity::Info, "Could not find model: %s", name);
	return nullptr;
}

bool GameContext::TakeBackgroundRefreshRequest()
{
	// Read before clearing, so one request is answered once.
	const bool requested = backgroundRefreshRequested;
	backgroundRefreshRequested = false;
	return requested;
}
