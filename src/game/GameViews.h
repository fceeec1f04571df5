#pragma once
// The running game's views, created once per game and deleted with it. The station and info
// views, and those whose own classes do not exist yet, are plain views of their names: their
// screens come from the scripts' handlers.

#include <array>
#include <memory>
#include <string>

class View;

namespace Graphics {
	class Renderer;
}

class GameViews {
public:
	enum class Index : int {
		Sector = 0,
		System,
		World,
		Death,
		Station,
		Info,
		ObjectViewer,
		Count,
	};

	GameViews();
	~GameViews();

	// Creates the seven views and gives each the renderer (may be null headless).
	void Init(Graphics::Renderer *renderer);

	View *Get(Index index) const { return m_views[size_t(index)].get(); }
	// "SectorView", "SystemView", "WorldView", "DeathView", "StationView", "InfoView"; null for
	// any other name (the object viewer is not reached by name).
	View *FindByName(const std::string &name) const;

private:
	std::unique_ptr<View> MakeView(Index index, Graphics::Renderer *renderer);

	std::array<std::unique_ptr<View>, size_t(Index::Count)> m_views;
};
