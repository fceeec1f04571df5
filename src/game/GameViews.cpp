#include "game/GameViews.h"

#include "core/files/GameConfig.h"
#include "game/Game.h"
#include "game/Kx.h"
#include "views/DeathView.h"
#include "views/ObjectViewerView.h"
#include "views/View.h"
#include "views/WorldView.h"

namespace {
	constexpr const char *kNames[] = { "SectorView", "SystemView", "WorldView", "DeathView", "StationView",
		"InfoView", "ObjectViewerView" };
} // namespace

GameViews::GameViews() = default;
GameViews::~GameViews() = default;

void GameViews::Init(Graphics::Renderer *renderer)
{
	// Created in the order the views depend on each other once they are real classes.
	for (Index index : { Index::Sector, Index::World, Index::System, Index::Station, Index::Info, Index::Death,
			 Index::ObjectViewer }) {
		auto &slot = m_views[size_t(index)];
		slot = MakeView(index, renderer);
		slot->SetRenderer(renderer);
	}
}

std::unique_ptr<View> GameViews::MakeView(Index index, Graphics::Renderer *renderer)
{
	const float fov = Kx::config ? Kx::config->Float("", "FOVVertical", 0.0f) : 0.0f;
	switch (index) {
	case Index::Death:
		return std::make_unique<DeathView>(renderer, fov);
	case Index::ObjectViewer:
		// The navigation target joins with the player's ship class.
		return std::make_unique<ObjectViewerView>(renderer, Kx::input, fov);
	case Index::World: {
		WorldView::Hooks hooks;
		hooks.drawGUI = &Kx::drawGUI;
		hooks.isCurrent = [this] { return Kx::currentView && Kx::currentView == Get(Index::World); };
		hooks.requestTimeAccelInc = [] {
			if (Kx::game)
				Kx::game->RequestTimeAccelInc(false);
		};
		hooks.requestTimeAccelDec = [] {
			if (Kx::game)
				Kx::game->RequestTimeAccelDec(false);
		};
		return std::make_unique<WorldView>(renderer, Kx::input, fov, std::move(hooks));
	}
	default:
		return std::make_unique<View>(kNames[size_t(index)]);
	}
}

View *GameViews::FindByName(const std::string &name) const
{
	for (size_t i = 0; i < size_t(Index::ObjectViewer); ++i)
		if (name == kNames[i])
			return m_views[i].get();
	return nullptr;
}
