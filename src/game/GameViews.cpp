#include "game/GameViews.h"

#include "core/files/GameConfig.h"
#include "game/Game.h"
#include "game/Kx.h"
#include "views/SectorView.h"
#include "views/View.h"

namespace {
	constexpr const char *kNames[] = { "SectorView", "SystemView", "WorldView", "DeathView", "StationView",
		"InfoView", "ObjectViewerView" };

	// The galaxy map of the running game. There is no player object for scripts yet, so the view
	// has no hyperdrive to ask: range 0 and no route until the player is given one.
	std::unique_ptr<View> MakeSectorView(Graphics::Renderer *renderer)
	{
		SectorViewContext context;
		context.game = Kx::game;
		context.input = Kx::input;
		context.config = Kx::config;
		context.renderer = renderer;
		context.ui = Kx::ui;
		return std::make_unique<SectorView>(std::move(context));
	}
} // namespace

GameViews::GameViews() = default;
GameViews::~GameViews() = default;

void GameViews::Init(Graphics::Renderer *renderer)
{
	// Created in the order the views depend on each other once they are real classes.
	for (Index index : { Index::Sector, Index::World, Index::System, Index::Station, Index::Info, Index::Death,
			 Index::ObjectViewer }) {
		auto &slot = m_views[size_t(index)];
		if (index == Index::Sector && Kx::game)
			slot = MakeSectorView(renderer);
		else
			slot = std::make_unique<View>(kNames[size_t(index)]);
		slot->SetRenderer(renderer);
	}
}

View *GameViews::FindByName(const std::string &name) const
{
	for (size_t i = 0; i < size_t(Index::ObjectViewer); ++i)
		if (name == kNames[i])
			return m_views[i].get();
	return nullptr;
}
