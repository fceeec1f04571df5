#pragma once
// The game's system map: the current star system, or the one selected in the sector map, with the
// ships, hyperspace clouds, the player's orbit and the planned manoeuvre. It owns one system map
// viewport and feeds it every frame with the system to show, the game's objects at the map time
// and the planner's orbit; scripts draw its interface from the viewport's projected list.
//
// The map reads the world through GameContext (time, hyperspace, Space, the player, the galaxy)
// and what only the game session knows through SystemView::Game: the sector map's selection,
// the system a jump began in, the planner and the flight states. Main thread only.

#include "core/DeleteEmitter.h"
#include "core/KeplerOrbit.h"
#include "core/RefCounted.h"
#include "core/vector3.h"
#include "galaxy/SystemPath.h"
#include "views/View.h"
#include "world/Frame.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sigc++/connection.h>

class Body;
class DynamicBody;
class StarSystem;
class SystemBody;
class SystemMapViewport;
class TransferPlanner;
struct Projectable;

namespace Input {
	class Manager;
}

class SystemView : public View, public DeleteEmitter {
public:
	enum Mode : int32_t {
		Orrery = 0,
		Atlas = 1,
	};
	enum SystemSelectionMode : int32_t {
		CURRENT_SYSTEM = 0,
		SELECTED_SYSTEM = 1,
	};

	// What the map needs of the running game beyond GameContext.
	class Game {
	public:
		struct CloudInfo {
			bool carriesShip = false;
			bool arrival = false; // else a departure cloud
		};
		virtual ~Game() = default;
		// The system selected in the sector map.
		virtual SystemPath GetSelectedSystem() const = 0;
		// The system a hyperspace jump began in (kept by the game when the jump begins).
		virtual SystemPath GetHyperspaceSource() const = 0;
		virtual TransferPlanner *GetPlanner() const = 0;
		// The ship's flight state is FLYING (neither docked, landed, nor in hyperspace).
		virtual bool IsFlying(const Body *ship) const = 0;
		// A hyperspace cloud's state; nothing for another body.
		virtual std::optional<CloudInfo> GetCloud(const Body *body) const { return std::nullopt; }
	};

	// The viewport draws with the renderer and reads the map axes from the input manager (either
	// may be null: no drawing, no input).
	SystemView(Game *game, Graphics::Renderer *renderer, Input::Manager *input);
	~SystemView() override;

	void Update() override;
	void Draw3D() override;

	void SetSystemSelectionMode(SystemSelectionMode mode)
	{
		if (mode != m_systemSelectionMode)
			m_systemSelectionMode = mode;
	}
	SystemSelectionMode GetSystemSelectionMode() const { return m_systemSelectionMode; }
	void SetDisplayMode(Mode mode) { m_displayMode = mode; }
	Mode GetDisplayMode() const { return m_displayMode; }
	SystemMapViewport *GetViewport() const { return m_viewport.get(); }
	TransferPlanner *GetPlanner() const { return m_planner; }
	bool IsViewingCurrentSystem() const { return m_viewingCurrentSystem; }
	bool IsUnexplored() const { return m_unexplored; }
	const std::vector<std::pair<DynamicBody *, KeplerOrbit>> &GetShips() const { return m_contacts; }
	const std::vector<Body *> &GetClouds() const { return m_clouds; }

	// Selects an object, as a script does: a body (base BODY, SHIP or PLAYER) only while it is in
	// Space, else nothing is selected.
	void SelectObject(const Projectable &p);
	// Looks at the selected object.
	void ViewSelectedObject();
	// Drops every body the map holds (selected, looked at, projected, listed) that is no longer in
	// Space. Deleted bodies are dropped when they are deleted, so what is checked here is alive.
	void ForgetGone();
	// Drops one body from everything the map holds.
	void ForgetBody(const Body *body);

	// A surface starport's distance from its planet's centre: the live body's when the map shows
	// the current system outside hyperspace, else the parent's radius.
	double StarportRadius(const SystemBody *starport) const;

	// Positions relative to Space's root frame at game time t.
	static vector3d ShipPositionAtTime(const Body *ship, const KeplerOrbit &orbit, double t);
	static vector3d FramePositionAtTime(FrameId frame, double t);

protected:
	void OnDeactivate() override {}

private:
	// Update without following the bodies it leaves the map holding.
	void UpdateMap();
	void RefreshShips();
	void RefreshClouds();
	void AddShips(double time);
	// Follows the deletion of every body the map holds, and only of those.
	void WatchHeld();

	Game *m_game;
	std::unique_ptr<SystemMapViewport> m_viewport;
	TransferPlanner *m_planner;
	std::vector<std::pair<DynamicBody *, KeplerOrbit>> m_contacts;
	std::vector<Body *> m_clouds;
	Mode m_displayMode = Orrery;
	SystemSelectionMode m_systemSelectionMode = SELECTED_SYSTEM;
	bool m_viewingCurrentSystem = false;
	bool m_unexplored = true;
	std::unordered_map<const Body *, sigc::connection> m_watched;
};
