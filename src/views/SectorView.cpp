/*
 * Keeps the player's current system, the selection, the hyperspace target and a route, and shows
 * them through a SectorMap that it owns. Update moves the map, finds the current system, lets the
 * selection follow the map and asks Lua for the jump range. Draw3D then hands markers, lines and
 * the range sphere to the map before the map draws. DrawUI draws the labels, and a click on one
 * comes back through SectorMapCallbacks to SwitchToPath. Changes to the selection or route only
 * set m_linesDirty, and the next Draw3D rebuilds the lines.
 */
#include "views/SectorView.h"

#include "core/Log.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "graphics/Renderer.h"
#include "input/InputBindings.h"
#include "input/InputManager.h"
#include "lua/LuaManager.h"
#include "lua/LuaUtils.h"
#include "world/GameContext.h"
#include "world/Space.h"

#include <SDL_keycode.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
	// The variable exists for its initialiser, which registers the function as the program's
	// statics are set up.
	const bool s_bindingsRegistered = Input::AddBindingRegistrar(&SectorView::RegisterInputBindings);

	const Color kPlayerColour(0, 0, 204, 255);
	const Color kSelectionColour(0, 204, 0, 255);
	const Color kTargetColour(77, 77, 77, 255);
	const Color kFadedEnd(0, 0, 0, 0);
	const Color kFullEnd(255, 255, 255, 255);
	const Color kRouteStart(20, 20, 0, 127);
	const Color kRouteEnd(255, 255, 0, 255);

	void PathToJson(Json &obj, const char *key, const SystemPath &path)
	{
		// Each path is written into an object of its own, so the fields of the several paths in
		// one view cannot overwrite each other.
		Json holder = Json::object();
		path.ToJson(holder);
		obj[key] = std::move(holder);
	}
} // namespace

SystemPath SectorView::WorldSystem() const
{
	// A function supplied by the context takes precedence over the game's space. Callers must be
	// ready for a path without a system and test systemIndex against NONE before they use it.
	if (m_context.worldSystem)
		return m_context.worldSystem();
	Space *space = m_context.game ? m_context.game->GetSpace() : nullptr;
	RefCountedPtr<StarSystem> system = space ? space->GetStarSystem() : RefCountedPtr<StarSystem>();
	return system ? system->GetPath().SystemOnly() : SystemPath();
}

void SectorView::RegisterInputBindings(Input::Manager *input)
{
	using InputBindings::Action;
	using InputBindings::KeyBinding;
	using InputBindings::KeyChord;
	auto key = [](int32_t code) { return KeyChord(KeyBinding::Key(code)); };
	// The action names are repeated as plain strings in InputBinding::RegisterBindings, so a
	// rename has to be made in both places.
	Input::BindingGroup &group = input->bindingPages["MapControls"]["SectorMapViewControls"];
	input->AddActionBinding("BindMapToggleSelectionFollowView", group, Action(key(SDLK_RETURN), key(SDLK_KP_ENTER)));
	input->AddActionBinding("BindMapWarpToCurrentSystem", group, Action(key(SDLK_c), key(SDLK_UNKNOWN)));
	input->AddActionBinding("BindMapWarpToSelectedSystem", group, Action(key(SDLK_g), key(SDLK_UNKNOWN)));
}

void SectorView::InputBinding::RegisterBindings()
{
	resetOrientationAndZoom = AddAction("BindResetOrientationAndZoom");
	toggleSelectionFollowView = AddAction("BindMapToggleSelectionFollowView");
	warpToCurrentSystem = AddAction("BindMapWarpToCurrentSystem");
	warpToSelectedSystem = AddAction("BindMapWarpToSelectedSystem");
}

Seam<void(lua_State *)> SectorView::pushPlayer { "SectorView.pushPlayer", Seams::Game };

// The context must carry a game, which is used here without a test. The initialisers read
// m_context because the parameter has already been moved from. Order matters in the body: MakeMap
// needs m_galaxy, and FirstStarOf needs both the galaxy and the map.
SectorView::SectorView(SectorViewContext context) :
	View("SectorView"),
	m_context(std::move(context)),
	m_inputBinding(m_context.input)
{
	InitInput();
	m_current = WorldSystem();
	m_galaxy = m_context.game->GetGalaxy();
	MakeMap(nullptr);
	m_selected = m_hyperspaceTarget = FirstStarOf(m_current);
	m_map->GotoSystem(m_current);
	m_inSystem = true;
	m_automaticSystemSelection = true;
	ConnectActions();
}

SectorView::SectorView(const Json &obj, SectorViewContext context) :
	View("SectorView"),
	m_context(std::move(context)),
	m_inputBinding(m_context.input)
{
	InitInput();
	// Json's at() throws when a key is absent, so a save lacking any of these keys fails to load
	// instead of yielding a half-filled view.
	const Json &view = obj.at("sector_view");
	m_inSystem = view.at("in_system").get<bool>();
	m_current = SystemPath::FromJson(view.at("current"));
	m_selected = SystemPath::FromJson(view.at("selected"));
	m_hyperspaceTarget = SystemPath::FromJson(view.at("hyperspace"));
	m_automaticSystemSelection = view.at("automatic_system_selection").get<bool>();
	m_galaxy = m_context.game->GetGalaxy();
	MakeMap(&view.at("map"));
	ConnectActions();
}

SectorView::~SectorView()
{
	m_route.clear();
	m_map.reset();
	// The handlers capture this, so they are cut off here; a key pressed later would otherwise
	// call into a destroyed view.
	for (sigc::connection &c : m_bindingConnections)
		c.disconnect();
}

void SectorView::InitInput()
{
	if (m_context.input)
		m_inputBinding.RegisterBindings();
	SetRenderer(m_context.renderer);
}

void SectorView::MakeMap(const Json *saved)
{
	SectorMapContext map;
	map.galaxy = m_galaxy;
	map.input = m_context.input;
	map.config = m_context.config;
	map.renderer = m_context.renderer;
	map.ui = m_context.ui;
	// The callbacks keep a pointer back to this view, which is why the map must not outlive it;
	// the destructor resets the map first.
	map.callbacks = std::make_unique<SectorMapCallbacks>(this);
	m_map = saved ? std::make_unique<SectorMap>(*saved, std::move(map)) : std::make_unique<SectorMap>(std::move(map));
}

void SectorView::ConnectActions()
{
	InputBinding &b = m_inputBinding;
	// An action stays unconnected when its pointer is null, as when there is no input manager.
	// Each connection has a fixed slot, which the destructor goes through.
	if (b.toggleSelectionFollowView)
		m_bindingConnections[0] = b.toggleSelectionFollowView->onPressed.connect(
			[this] { m_automaticSystemSelection = !m_automaticSystemSelection; });
	if (b.warpToCurrentSystem)
		m_bindingConnections[1] = b.warpToCurrentSystem->onPressed.connect([this] { GotoCurrentSystem(); });
	if (b.warpToSelectedSystem)
		m_bindingConnections[2] = b.warpToSelectedSystem->onPressed.connect([this] { GotoSelectedSystem(); });
	if (b.resetOrientationAndZoom)
		m_bindingConnections[3] = b.resetOrientationAndZoom->onPressed.connect([this] { m_map->ResetView(); });
}

// Writes the same keys that the loading constructor reads, so the two have to change together. The
// route is not among them.
void SectorView::SaveToJson(Json &obj)
{
	Json view = Json::object();
	view["in_system"] = m_inSystem;
	PathToJson(view, "current", m_current);
	PathToJson(view, "selected", m_selected);
	PathToJson(view, "hyperspace", m_hyperspaceTarget);
	view["automatic_system_selection"] = m_automaticSystemSelection;
	Json map = Json::object();
	m_map->SaveToJson(map);
	view["map"] = std::move(map);
	obj["sector_view"] = std::move(view);
}

// Turns a system path into the path of its first star. The map is asked first, so a path naming no
// system never reaches the star system cache. When there is no such system or it has no stars, the
// plain system path is returned.
SystemPath SectorView::FirstStarOf(const SystemPath &path) const
{
	if (!m_map->FindSystem(path))
		return path.SystemOnly();
	RefCountedPtr<StarSystem> system = m_galaxy->GetStarSystemCache()->GetCached(path.SystemOnly());
	if (!system || system->GetStars().empty())
		return path.SystemOnly();
	return system->GetStars()[0]->GetPath();
}

SystemPath SectorView::RouteEntryOrFirstStar(const SystemPath &path) const
{
	// An entry of the route wins over the first star, so selecting a system on the route picks the
	// very body the route names. If the system appears twice, the earlier entry is used.
	for (const SystemPath &entry : m_route)
		if (entry.IsSameSystem(path))
			return entry;
	return FirstStarOf(path);
}

void SectorView::SetSelected(const SystemPath &path)
{
	// A body path is taken as it is, and a system path only if the map finds that system. Anything
	// else leaves the selection unchanged.
	if (path.IsBodyPath())
		m_selected = path;
	else if (path.IsSystemPath() && m_map->FindSystem(path))
		m_selected = RouteEntryOrFirstStar(path);
	m_linesDirty = true;
}

void SectorView::SwitchToPath(const SystemPath &path)
{
	SetSelected(path);
	if (m_automaticSystemSelection)
		m_map->GotoSystem(path);
}

void SectorView::ResetView()
{
	SetSelected(m_current);
	if (m_automaticSystemSelection)
		m_map->GotoSystem(m_current);
	m_map->ResetView();
}

void SectorView::GotoCurrentSystem()
{
	m_map->GotoSystem(m_current);
}

void SectorView::GotoSelectedSystem()
{
	m_map->GotoSystem(m_selected);
}

void SectorView::GotoHyperspaceTarget()
{
	m_map->GotoSystem(m_hyperspaceTarget);
}

void SectorView::SetHyperspaceTarget(const SystemPath &path)
{
	// Whole paths are compared, so another star in the same system counts as a new target. The
	// target is stored before the signal, so listeners that read it back see the new one.
	if (path == m_hyperspaceTarget)
		return;
	m_hyperspaceTarget = path;
	onHyperspaceTargetChanged.emit();
}

void SectorView::ResetHyperspaceTarget()
{
	const SystemPath here = WorldSystem();
	// Does nothing during a jump or when no system is known, which keeps the present target.
	if (here.systemIndex == SystemPath::NONE || (m_context.game && m_context.game->IsHyperspace()))
		return;
	const SystemPath old = m_hyperspaceTarget;
	m_hyperspaceTarget = FirstStarOf(here);
	// Unlike SetHyperspaceTarget, this signals only when the system itself differs; a change of
	// star within it passes silently.
	if (!m_hyperspaceTarget.IsSameSystem(old))
		onHyperspaceTargetChanged.emit();
}

void SectorView::SetDrawRouteLines(bool enable)
{
	m_drawRouteLines = enable;
	m_linesDirty = true;
}

void SectorView::AddToRoute(const SystemPath &path)
{
	m_route.push_back(path);
	m_linesDirty = true;
}

void SectorView::UpdateRouteItem(int64_t index, const SystemPath &path)
{
	m_linesDirty = true;
	// An index outside the route is ignored. The flag set above then costs no more than one
	// needless rebuild of the lines.
	if (index >= 0 && index < int64_t(m_route.size()))
		m_route[size_t(index)] = path;
}

bool SectorView::MoveRouteItemUp(int64_t index)
{
	m_linesDirty = true;
	// The first entry has nothing above it, so index 0 is refused along with indexes outside the
	// route. On a route A, B, C, index 2 gives A, C, B.
	if (index <= 0 || index >= int64_t(m_route.size()))
		return false;
	std::swap(m_route[size_t(index)], m_route[size_t(index - 1)]);
	return true;
}

bool SectorView::MoveRouteItemDown(int64_t index)
{
	m_linesDirty = true;
	if (index < 0 || index + 1 >= int64_t(m_route.size()))
		return false;
	std::swap(m_route[size_t(index)], m_route[size_t(index + 1)]);
	return true;
}

bool SectorView::RemoveRouteItem(int64_t index)
{
	m_linesDirty = true;
	if (index < 0 || index >= int64_t(m_route.size()))
		return false;
	// Later entries move down by one, so indexes a caller has kept beyond this point no longer
	// name the same entries.
	m_route.erase(m_route.begin() + index);
	return true;
}

void SectorView::ClearRoute()
{
	m_route.clear();
	m_linesDirty = true;
}

void SectorView::SectorMapCallbacks::OnClickLabel(const SystemPath &path)
{
	m_view->SwitchToPath(path);
}

int SectorView::SectorMapCallbacks::PickLabelFlags(const SystemPath &path)
{
	const SectorView &v = *m_view;
	// The selection, the current system and the route are tested before the range, so their labels
	// show however far away they are.
	if (path.IsSameSystem(v.m_selected) || path.IsSameSystem(v.m_current))
		return AlwaysShown;
	for (const SystemPath &entry : v.m_route)
		if (path.IsSameSystem(entry))
			return AlwaysShown;
	Sector::Cache *sectors = v.m_galaxy->GetSectorCache();
	RefCountedPtr<Sector> here = sectors->GetCached(path.SectorOnly());
	RefCountedPtr<Sector> current = sectors->GetCached(v.m_current.SectorOnly());
	// Negative when either index names no system: then no range applies.
	const float d = Sector::DistanceBetween(here.Get(), path.systemIndex, current.Get(), v.m_current.systemIndex);
	// With a range of 20, a system at 25 is dimmed or loses its label, depending on
	// m_drawOutRangeLabels, while one at exactly 20 is treated as within reach.
	if (d > v.m_hyperspaceRange)
		return v.m_drawOutRangeLabels ? Dim : NoLabel;
	return 0;
}

float SectorView::AskHyperspaceRange()
{
	if (!pushPlayer || !Lua::manager)
		return 0.0f;
	lua_State *l = Lua::manager->GetLuaState();
	// The stack height is noted so that every way out below restores it. This runs on each Update,
	// and a value left behind each time would pile up.
	const int top = lua_gettop(l);
	pushPlayer(l);
	if (lua_isnil(l, -1)) {
		lua_settop(l, top);
		return 0.0f;
	}
	// An absolute index keeps naming the player after more values are pushed, where -1 would not.
	// The player is pushed again as the method's self argument.
	const int player = lua_gettop(l);
	lua_getfield(l, player, "GetHyperspaceRange");
	lua_pushvalue(l, player);
	kx_lua_protected_call(l, 1, 1);
	// A range the map can use: a finite number (0 or less draws no sphere and hides every label).
	const bool usable = lua_type(l, -1) == LUA_TNUMBER && std::isfinite(lua_tonumber(l, -1));
	const float range = usable ? float(lua_tonumber(l, -1)) : 0.0f;
	if (!usable && !m_rangeWarned)
		Log::Warning("SectorView: the player's GetHyperspaceRange returned {} where a finite number is needed; the range is 0\n",
			lua_type(l, -1) == LUA_TNUMBER ? "a number that is not finite" : luaL_typename(l, -1));
	// Warns once when the answer turns bad, not on every update. A usable answer clears the flag,
	// so a later failure is reported again.
	m_rangeWarned = !usable;
	lua_settop(l, top);
	return range;
}

void SectorView::Update()
{
	GameContext *game = m_context.game;
	m_map->Update(game ? game->GetFrameTime() : 0.0f);

	// During a jump the current system is the one being left, from which the player's marker sets
	// out. Otherwise it is the world's system, and the last known one is kept when the world has
	// none.
	if (game && game->IsHyperspace()) {
		m_inSystem = false;
		if (m_context.hyperspaceSource)
			m_current = m_context.hyperspaceSource();
	} else {
		m_inSystem = true;
		const SystemPath here = WorldSystem();
		if (here.systemIndex != SystemPath::NONE)
			m_current = here;
	}

	// The selection follows the map only while the map moves, so one made by hand stays once it
	// rests. Skipping a nearest system that is already selected preserves the star chosen within
	// it.
	if (m_automaticSystemSelection && m_map->IsMoving()) {
		const SystemPath nearest = m_map->GetNearestSystem(m_map->GetPosition());
		if (nearest.IsSystemPath() && !nearest.IsSameSystem(m_selected))
			SetSelected(nearest);
	}

	m_hyperspaceRange = AskHyperspaceRange();
}

vector3f SectorView::GetPlayerMarkerPosition()
{
	vector3f p = m_map->GetSystemPosition(m_current);
	if (!m_inSystem && m_context.game) {
		const vector3f q = m_map->GetSystemPosition(m_context.game->GetHyperspaceDest());
		const double duration = m_context.hyperspaceDuration ? m_context.hyperspaceDuration() : 0.0;
		const float progress = m_context.hyperspaceProgress ? float(m_context.hyperspaceProgress()) : 0.0f;
		// A jump without a duration has not begun to move the marker.
		const float t = duration > 0.0 ? float(progress / duration) : 0.0f;
		// Eases the marker in and out with two cubic halves that meet at 0.5. Progress of 2.5 in a
		// duration of 10 gives t of 0.25 and e of 0.0625; t of 0.75 gives 0.9375. The marker thus
		// starts and ends slowly.
		const float e = 2.0f * t < 1.0f ? 4.0f * t * t * t : 4.0f * (t - 1.0f) * (t - 1.0f) * (t - 1.0f) + 1.0f;
		p = p + (q - p) * e;
	}
	return p;
}

void SectorView::RebuildLines(const vector3f &playerPos)
{
	m_linesDirty = false;
	// Old lines are cleared before the early return below, so switching the route off or emptying
	// it removes what was drawn. Vertices go in by pairs, one pair to a line, each end with its
	// own colour.
	m_map->ClearRouteLines();
	auto line = [this](const vector3f &a, const Color &ca, const vector3f &b, const Color &cb) {
		m_map->AddRouteLineVertex(a, ca);
		m_map->AddRouteLineVertex(b, cb);
	};
	const vector3f selected = m_map->GetSystemPosition(m_selected);
	if (!m_current.IsSameSystem(m_selected))
		line(selected, kFadedEnd, playerPos, kFullEnd);
	if (!m_drawRouteLines || m_route.empty())
		return;
	if (!m_route.back().IsSameSystem(m_selected))
		line(selected, kFadedEnd, m_map->GetSystemPosition(m_route.back()), kFullEnd);
	// Each leg starts where the last one ended: a route of A and B gives player to A, then A to B.
	vector3f from = playerPos;
	for (const SystemPath &entry : m_route) {
		const vector3f to = m_map->GetSystemPosition(entry);
		line(from, kRouteStart, to, kRouteEnd);
		from = to;
	}
}

void SectorView::Draw3D()
{
	// Moves the map's position to the origin and then applies the view. The position counts in
	// sectors of 8 units, while the markers are placed in units.
	const matrix4x4f M = m_map->GetViewTransform() * matrix4x4f::Translation(-(m_map->GetPosition() * 8.0f));
	const vector3f player = GetPlayerMarkerPosition();
	auto marker = [&](const vector3f &at, float z, const Color &colour, float size) {
		m_map->AddMarker(M * matrix4x4f::Translation(at), vector3f(0.0f, 0.0f, z), colour, size);
	};
	// The three kinds of marker get different z offsets, so those that fall on the same system do
	// not share one depth. The player's is also the largest.
	marker(player, -0.03f, kPlayerColour, 1.5f);
	marker(m_map->GetSystemPosition(m_selected), -0.01f, kSelectionColour, 1.0f);
	const bool targetHidden = m_hyperspaceTarget == m_selected || (m_inSystem && m_hyperspaceTarget == m_current);
	if (!targetHidden)
		marker(m_map->GetSystemPosition(m_hyperspaceTarget), -0.02f, kTargetColour, 1.0f);
	if (m_linesDirty)
		RebuildLines(player);
	// Read from the right, the matrices scale the sphere to the range, move it to the player's
	// marker and then take it into the view.
	if (m_hyperspaceRange > 0.0f)
		m_map->AddSphere(M * matrix4x4f::Translation(player) * matrix4x4f::ScaleMatrix(m_hyperspaceRange),
			Color(255, 255, 255, 255));
	m_map->Draw3D();
}

void SectorView::DrawUI()
{
	// Clicks on labels only when no window or item of the interface is under the mouse.
	const bool mouse = !ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow) && !ImGui::IsAnyItemHovered();
	// When the mouse is over the interface the labels are still drawn, but none is highlighted or
	// clicked. The zero origin means the map's coordinates are those of ImGui's mouse position.
	m_map->DrawLabels(mouse, vector2f(0.0f, 0.0f));
}

void SectorView::OnActivate()
{
	if (Input::Manager *input = m_context.input) {
		input->AddInputFrame(&m_inputBinding);
		input->AddInputFrame(m_map->GetInputFrame());
	}
	// Refreshes the current system and the range at once, so the first picture after activation
	// does not show old values.
	Update();
}

void SectorView::OnDeactivate()
{
	if (Input::Manager *input = m_context.input) {
		// Takes out the same two frames that OnActivate added, so the view's keys stop acting
		// while another view is shown.
		input->RemoveInputFrame(&m_inputBinding);
		input->RemoveInputFrame(m_map->GetInputFrame());
	}
}
