#include "game/GameViews.h"

#include "views/View.h"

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
