#pragma once
// The running game's views, created once per game and deleted with it. The station and info
// views, and those whose own classes do not exist yet, are plain views of their names: their
// screens come from the scripts' handlers.

#include "core/Json.h"

#include <array>
#include <memory>
#include <string>

class GameSystemView;
class View;
class WorldView;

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

	// Creates the seven views and gives each the renderer (may be null headless). While a game runs
	// (Kx::game) the sector view is the galaxy map (SectorView); without one it is a plain view.
	// The system view is the system map (SystemView) over the sector map's selection; the world
	// view gets the player's ship cameras when the game context has a player ship.
	void Init(Graphics::Renderer *renderer);
	// Init, with the sector view and the world view as a saved game's document left them. Their
	// failures (the JSON library's, SavedGameCorruptException) reach the caller.
	void LoadFromJson(const Json &document, Graphics::Renderer *renderer);

	View *Get(Index index) const { return m_views[size_t(index)].get(); }
	// The world view (null before Init).
	WorldView *GetWorldView() const;
	// "SectorView", "SystemView", "WorldView", "DeathView", "StationView", "InfoView"; null for
	// any other name (the object viewer is not reached by name).
	View *FindByName(const std::string &name) const;

private:
	void Make(Graphics::Renderer *renderer, const Json *saved);
	std::unique_ptr<View> MakeView(Index index, Graphics::Renderer *renderer, const Json *saved);

	// What the system map reads of the game; made before the views and deleted after them.
	std::unique_ptr<GameSystemView> m_systemGame;
	std::array<std::unique_ptr<View>, size_t(Index::Count)> m_views;
};
