#pragma once
// The game's galaxy screen: the star map around the player's system, on which the player picks a
// system, sets the hyperspace target and plans a route of several jumps. The view owns a SectorMap
// (camera, stars, labels, picking) and adds what belongs to the game: the current, selected and
// target paths, the route, the selection that follows the map's centre, the three markers and the
// route lines, the hyperspace range sphere and the route planner (AutoRoute).
//
// The view sits below the game, so it reaches the running game through a SectorViewContext that
// the game fills in: its GameContext (galaxy, world, hyperspace state, frame time), the services
// the map needs, the jump under way, and the player's Lua object. The player's hyperdrive belongs
// to the scripts: the range and the cost of each jump are asked of the player's Lua object
// ("GetHyperspaceRange", "GetInstalledHyperdrive" and the drive's "GetMaximumRange" and
// "GetDuration").
//
// Paths compare by system (sector and system index) or in full (also the body index); each
// operation says which. Positions are in light years. Main thread only.

#include "core/DeleteEmitter.h"
#include "core/Json.h"
#include "core/Seam.h"
#include "core/vector3.h"
#include "galaxy/SystemPath.h"
#include "input/InputFrame.h"
#include "views/SectorMap.h"
#include "views/View.h"

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class GameContext;
struct lua_State;

namespace InputBindings {
	class Action;
}

struct SectorViewContext {
	GameContext *game = nullptr; // galaxy, world, hyperspace state and frame time; not owned
	Input::Manager *input = nullptr;
	IniConfig *config = nullptr;
	Graphics::Renderer *renderer = nullptr;
	KxGui::Instance *ui = nullptr;
	// The jump under way while the game is in hyperspace: where it left from, and its progress and
	// duration in seconds. Unset: the view stays at the system it knew and the marker does not move.
	std::function<SystemPath()> hyperspaceSource;
	std::function<double()> hyperspaceProgress;
	std::function<double()> hyperspaceDuration;
	// The path of the world's star system (unset system index: none). Unset: the game's Space's.
	std::function<SystemPath()> worldSystem;
};

class SectorView : public View, public DeleteEmitter {
public:
	// The view's own actions of page "MapControls".
	class InputBinding : public Input::InputFrame {
	public:
		explicit InputBinding(Input::Manager *manager) :
			Input::InputFrame(manager, false, "") {}
		void RegisterBindings() override;

		InputBindings::Action *toggleSelectionFollowView = nullptr;
		InputBindings::Action *warpToCurrentSystem = nullptr;
		InputBindings::Action *warpToSelectedSystem = nullptr;
		InputBindings::Action *resetOrientationAndZoom = nullptr;
	};

	// What the map asks of the view: label clicks select, and which labels to show.
	class SectorMapCallbacks : public SectorMapContext::Callbacks {
	public:
		explicit SectorMapCallbacks(SectorView *view) :
			m_view(view) {}
		void OnClickLabel(const SystemPath &path) override;
		int PickLabelFlags(const SystemPath &path) override;

	private:
		SectorView *m_view;
	};

	// Pushes the running game's player's Lua object, or nil while there is no player: the map asks
	// it for the hyperdrive's range and the cost of each jump. The game's start-up fills it.
	static Seam<void(lua_State *)> pushPlayer;

	// A new game's view at the game's current star system, selecting and targeting its first star.
	// The context's game must have a galaxy.
	explicit SectorView(SectorViewContext context);
	// From obj["sector_view"]: a missing object or key, or a value of the wrong type, throws the
	// JSON library's exception; errors inside the map's object are the map's
	// (SavedGameCorruptException). The route starts empty and the map stays where it was saved.
	SectorView(const Json &obj, SectorViewContext context);
	~SectorView() override;

	void Update() override;
	void Draw3D() override;
	void DrawUI() override;
	// Writes obj["sector_view"].
	void SaveToJson(Json &obj) override;

	SystemPath GetCurrentSystem() const { return m_current; }
	SystemPath GetSelected() const { return m_selected; }
	SystemPath GetHyperspaceTarget() const { return m_hyperspaceTarget; }
	// A body path is taken as it is; a system path selects the route's entry in that system, else
	// the system's first star, else (a system without stars) the system path itself. A path naming
	// no system of its sector changes nothing.
	void SetSelected(const SystemPath &path);
	void SwitchToPath(const SystemPath &path);
	void ResetView();
	void GotoCurrentSystem();
	void GotoSelectedSystem();
	void GotoHyperspaceTarget();
	// Emits onHyperspaceTargetChanged when the path differs in full from the target.
	void SetHyperspaceTarget(const SystemPath &path);
	// The first star of the world's star system (its system path when it has no stars); emits only
	// when the system changes. Nothing while there is no star system (hyperspace).
	void ResetHyperspaceTarget();
	void SetAutomaticSystemSelection(bool enable) { m_automaticSystemSelection = enable; }
	void SetDrawOutRangeLabels(bool enable) { m_drawOutRangeLabels = enable; }
	void SetDrawRouteLines(bool enable);
	bool GetAutomaticSystemSelection() const { return m_automaticSystemSelection; }
	bool GetDrawOutRangeLabels() const { return m_drawOutRangeLabels; }
	SectorMap *GetMap() const { return m_map.get(); }

	// Route editing, 0-based; an index outside the route changes nothing (false).
	void AddToRoute(const SystemPath &path);
	void UpdateRouteItem(int64_t index, const SystemPath &path);
	bool MoveRouteItemUp(int64_t index);
	bool MoveRouteItemDown(int64_t index);
	bool RemoveRouteItem(int64_t index);
	void ClearRoute();
	const std::vector<SystemPath> &GetRoute() const { return m_route; }

	// Plans the jumps from start's system to target's (compared by system) with the player's
	// scripted hyperdrive, fewest total jump duration first, into route (flight order, the start
	// not included, the last entry with the target's body index): "OKAY", "NO_DRIVE" (no player or
	// no drive; nothing is asked of the drive) or "NO_VALID_ROUTE" (a path naming no system, or a
	// target the search never reached; route stays empty). The Lua stack is left as it was found.
	// A drive method that returns no number throws std::runtime_error naming the method. Leaves
	// the view's route alone.
	std::string AutoRoute(const SystemPath &start, const SystemPath &target, std::vector<SystemPath> &route) const;

	// For owners and tests.
	bool IsInSystem() const { return m_inSystem; }
	float GetHyperspaceRange() const { return m_hyperspaceRange; }
	// Where the player's marker stands, light years: the current system, or during hyperspace on
	// the way to the destination, slow at both ends.
	vector3f GetPlayerMarkerPosition();
	InputBinding *GetInputFrame() { return &m_inputBinding; }

	// Registers the view's actions in page "MapControls" (done for every input manager at start).
	static void RegisterInputBindings(Input::Manager *input);

	sigc::signal<void> onHyperspaceTargetChanged;

protected:
	void OnActivate() override;
	void OnDeactivate() override;

private:
	void InitInput();
	void MakeMap(const Json *saved);
	void ConnectActions();
	// The first star's full path of the system of path, or its system path when it has none.
	SystemPath FirstStarOf(const SystemPath &path) const;
	// The route's first entry in path's system, else the system's first star.
	SystemPath RouteEntryOrFirstStar(const SystemPath &path) const;
	void RebuildLines(const vector3f &playerPos);
	float AskHyperspaceRange();
	SystemPath WorldSystem() const;

	SectorViewContext m_context;
	InputBinding m_inputBinding;
	SystemPath m_current;
	SystemPath m_selected;
	SystemPath m_hyperspaceTarget;
	bool m_automaticSystemSelection = true;
	bool m_drawOutRangeLabels = false;
	bool m_drawRouteLines = true;
	bool m_inSystem = true;
	bool m_linesDirty = true;
	float m_hyperspaceRange = 0.0f;
	bool m_rangeWarned = false; // one warning for a run of ranges that are no number
	std::array<sigc::connection, 4> m_bindingConnections;
	RefCountedPtr<Galaxy> m_galaxy;
	std::unique_ptr<SectorMap> m_map;
	std::vector<SystemPath> m_route;
};
