/*
 * Builds the views of a game and hands them out by index or by name. Init and LoadFromJson both go
 * through Make, which has MakeView fill each slot and then gives the view its renderer; a saved
 * document reaches only the sector and world views. The callbacks handed to the views read Kx's
 * globals when they are called, so they follow whichever game and view are current then.
 */
#include "game/GameViews.h"

#include "core/files/GameConfig.h"
#include "game/Game.h"
#include "game/GameSystemView.h"
#include "game/Kx.h"
#include "game/PlayerShipView.h"
#include "lua/bindings/LuaBody.h"
#include "views/DeathView.h"
#include "views/ObjectViewerView.h"
#include "views/SectorView.h"
#include "views/SystemView.h"
#include "views/View.h"
#include "views/WorldView.h"

namespace {
	// Indexed by GameViews::Index, so the names must stand in the order of the enumerators.
	constexpr const char *kNames[] = { "SectorView", "SystemView", "WorldView", "DeathView", "StationView",
		"InfoView", "ObjectViewerView" };

	// The galaxy map of the running game: it follows the jump under way.
	std::unique_ptr<View> MakeSectorView(Graphics::Renderer *renderer, const Json *saved)
	{
		SectorViewContext context;
		context.game = Kx::game;
		context.input = Kx::input;
		context.config = Kx::config;
		context.renderer = renderer;
		context.ui = Kx::ui;
		// The three callbacks look Kx::game up anew at each call and answer with an empty path or
		// 0 when no game runs.
		context.hyperspaceSource = [] { return Kx::game ? Kx::game->GetHyperspaceSource() : SystemPath(); };
		context.hyperspaceProgress = [] { return Kx::game ? Kx::game->GetHyperspaceProgress() : 0.0; };
		context.hyperspaceDuration = [] { return Kx::game ? Kx::game->GetHyperspaceDuration() : 0.0; };
		if (saved)
			return std::make_unique<SectorView>(*saved, std::move(context));
		return std::make_unique<SectorView>(std::move(context));
	}
} // namespace

// The callback reads the sector slot when it is called, since no view exists yet at this point. It
// captures this, so the object must stay at its address.
GameViews::GameViews() :
	m_systemGame(std::make_unique<GameSystemView>(
		[this] { return dynamic_cast<SectorView *>(m_views[size_t(Index::Sector)].get()); }))
{
}

GameViews::~GameViews() = default;

void GameViews::Init(Graphics::Renderer *renderer)
{
	Make(renderer, nullptr);
}

void GameViews::LoadFromJson(const Json &document, Graphics::Renderer *renderer)
{
	Make(renderer, &document);
}

void GameViews::Make(Graphics::Renderer *renderer, const Json *saved)
{
	// Created in the order the views depend on each other once they are real classes.
	for (Index index : { Index::Sector, Index::World, Index::System, Index::Station, Index::Info, Index::Death,
			 Index::ObjectViewer }) {
		auto &slot = m_views[size_t(index)];
		slot = MakeView(index, renderer, saved);
		slot->SetRenderer(renderer);
	}
}

std::unique_ptr<View> GameViews::MakeView(Index index, Graphics::Renderer *renderer, const Json *saved)
{
	const float fov = Kx::config ? Kx::config->Float("", "FOVVertical", 0.0f) : 0.0f;
	switch (index) {
	case Index::Sector:
		// The galaxy map needs the running game; before one starts its name stands alone.
		if (Kx::game)
			return MakeSectorView(renderer, saved);
		return std::make_unique<View>(kNames[size_t(index)]);
	case Index::System:
		return std::make_unique<SystemView>(m_systemGame.get(), renderer, Kx::input);
	case Index::Death:
		return std::make_unique<DeathView>(renderer, fov);
	case Index::ObjectViewer:
		// It shows the player's navigation target.
		return std::make_unique<ObjectViewerView>(renderer, Kx::input, fov);
	case Index::World: {
		WorldView::Hooks hooks;
		hooks.makeController = &PlayerShipView::Make;
		hooks.drawGUI = &Kx::drawGUI;
		hooks.speedLinesDisplayed = &Kx::speedLinesDisplayed;
		hooks.hudTrailsDisplayed = &Kx::hudTrailsDisplayed;
		// The slot is still empty while the world view is being built; without the first test a
		// null current view would equal the null slot and count as current.
		hooks.isCurrent = [this] { return Kx::currentView && Kx::currentView == Get(Index::World); };
		hooks.requestTimeAccelInc = [] {
			if (Kx::game)
				Kx::game->RequestTimeAccelInc(false);
		};
		hooks.requestTimeAccelDec = [] {
			if (Kx::game)
				Kx::game->RequestTimeAccelDec(false);
		};
		if (saved)
			return std::make_unique<WorldView>(*saved, renderer, Kx::input, fov, std::move(hooks));
		return std::make_unique<WorldView>(renderer, Kx::input, fov, std::move(hooks));
	}
	default:
		return std::make_unique<View>(kNames[size_t(index)]);
	}
}

WorldView *GameViews::GetWorldView() const
{
	return dynamic_cast<WorldView *>(Get(Index::World));
}

View *GameViews::FindByName(const std::string &name) const
{
	// The bound stops short of ObjectViewer, index 6, so only the names 0 to 5 are compared.
	for (size_t i = 0; i < size_t(Index::ObjectViewer); ++i)
		if (name == kNames[i])
			return m_views[i].get();
	return nullptr;
}
