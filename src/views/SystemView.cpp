/*
 * Feeds the system map each frame: it picks the star system to show, gathers ships and clouds from
 * Space, works out where they stand at the map's time and hands positions and orbits to the
 * viewport, which draws them. Both the view and the viewport hold plain pointers to live bodies.
 * WatchHeld therefore ties each held body to its deletion signal, and ForgetGone drops those that
 * have left Space, so any code that makes the map hold a new body must be followed by WatchHeld.
 */
#include "views/SystemView.h"

#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "galaxy/TransferPlanner.h"
#include "galaxy/background/Container.h"
#include "galaxy/systemmap/SystemMapViewport.h"
#include "graphics/Renderer.h"
#include "world/Body.h"
#include "world/DynamicBody.h"
#include "world/GameContext.h"
#include "world/Space.h"

#include <algorithm>
#include <cmath>

namespace {
	// In kg: the body keeps its mass in solar or earth masses by its super type.
	double CentralMass(const SystemBody *body)
	{
		return body ? body->GetMass() : 0.0;
	}

	// The bases whose reference is a game body (the planner's entries refer to the planner).
	bool HoldsBody(const Projectable &p)
	{
		return p.type != Projectable::NONE && p.ref &&
			(p.base == Projectable::BODY || p.base == Projectable::SHIP || p.base == Projectable::PLAYER);
	}

	// The live body among Space's bodies (an address only: the body is not read).
	bool InSpace(const Space *space, const void *body)
	{
		if (!space || !body)
			return false;
		const std::vector<Body *> &bodies = space->GetBodies();
		return std::find(bodies.begin(), bodies.end(), static_cast<const Body *>(body)) != bodies.end();
	}
} // namespace

SystemView::SystemView(Game *game, Graphics::Renderer *renderer, Input::Manager *input) :
	View("SystemView"),
	m_game(game),
	m_viewport(std::make_unique<SystemMapViewport>(renderer, input, []() { return GameContext::Get().GetFrameTime(); })),
	m_planner(game ? game->GetPlanner() : nullptr)
{
	SetRenderer(renderer);
	m_viewport->starportRadiusQuery = [this](const SystemBody *starport) { return StarportRadius(starport); };
	RefreshShips();
	// The contacts just gathered are raw pointers, so they are watched at once and not only from
	// the first Update on.
	WatchHeld();
}

SystemView::~SystemView()
{
	// The slots capture this and a body can outlive the view, so they are cut before anything else
	// goes.
	for (auto &[body, connection] : m_watched)
		connection.disconnect();
	m_watched.clear();
	m_contacts.clear();
	m_clouds.clear();
	m_viewport.reset();
}

void SystemView::SelectObject(const Projectable &p)
{
	Projectable &selected = m_viewport->SelectedObject();
	selected = p;
	// The reference is only looked up by address, so a stale one is never read; a body that is not
	// in Space leaves the selection empty.
	if (HoldsBody(p) && !InSpace(GameContext::Get().GetSpace(), p.ref))
		selected = Projectable();
	// A newly selected body may be deleted before the next Update, so it is watched straight away.
	WatchHeld();
}

void SystemView::ViewSelectedObject()
{
	m_viewport->SetViewedObject(m_viewport->SelectedObject());
	WatchHeld();
}

// Removes the body from the viewport, both lists and the watch. It also runs from the body's own
// deletion signal, so it must use the pointer only as an address.
void SystemView::ForgetBody(const Body *body)
{
	if (!body)
		return;
	m_viewport->ForgetObject(body);
	std::erase_if(m_contacts, [body](const std::pair<DynamicBody *, KeplerOrbit> &c) { return c.first == body; });
	std::erase(m_clouds, body);
	auto it = m_watched.find(body);
	if (it != m_watched.end()) {
		it->second.disconnect();
		m_watched.erase(it);
	}
}

void SystemView::ForgetGone()
{
	const Space *space = GameContext::Get().GetSpace();
	// Collected first, because ForgetBody erases from m_watched and would upset the loop over it.
	// Without a Space, every watched body counts as gone.
	std::vector<const Body *> gone;
	for (const auto &[body, connection] : m_watched) {
		if (!InSpace(space, body))
			gone.push_back(body);
	}
	for (const Body *body : gone)
		ForgetBody(body);
}

// Rebuilds the watch list from what is held now. If A and B were watched and B and C are held, B's
// connection is carried over, C is connected and A is disconnected. Bodies not watched before are
// read here to connect to their signal, so they must still be alive.
void SystemView::WatchHeld()
{
	std::unordered_map<const Body *, sigc::connection> held;
	const auto hold = [this, &held](const Body *body) {
		// A body can be selected, viewed and listed at once; it gets one connection.
		if (!body || held.count(body))
			return;
		auto it = m_watched.find(body);
		if (it != m_watched.end()) {
			held.emplace(body, it->second);
			// Taken out of the old list so that the clean-up loop at the end does not cut a
			// connection still in use.
			m_watched.erase(it);
			return;
		}
		// Deleted: the map forgets it before its address can be another body's.
		held.emplace(body, const_cast<Body *>(body)->onDelete.connect([this, body] { ForgetBody(body); }));
	};
	const auto holdProjected = [&hold](const Projectable &p) {
		if (HoldsBody(p))
			hold(static_cast<const Body *>(p.ref));
	};
	holdProjected(m_viewport->SelectedObject());
	holdProjected(m_viewport->GetViewedObject());
	for (const Projectable &p : m_viewport->GetObjects())
		holdProjected(p);
	for (const Projectable &p : m_viewport->GetProjected())
		holdProjected(p);
	for (const auto &[ship, orbit] : m_contacts)
		hold(ship);
	for (const Body *cloud : m_clouds)
		hold(cloud);
	for (auto &[body, connection] : m_watched)
		connection.disconnect();
	m_watched = std::move(held);
}

double SystemView::StarportRadius(const SystemBody *starport) const
{
	const GameContext &ctx = GameContext::Get();
	const Space *space = ctx.GetSpace();
	// Space holds bodies of the player's present system only, so a live station is looked up just
	// when that system is the one shown.
	if (m_viewingCurrentSystem && !ctx.IsHyperspace() && space) {
		if (const Body *body = space->FindBodyForPath(starport->GetPath()))
			return body->GetPosition().Length();
	}
	// No live station: the starport stands on its planet's surface.
	const SystemBody *parent = starport->GetParent();
	return parent ? parent->GetRadius() : 0.0;
}

// Adds up the orbital offsets from the given frame to the root at absolute time t. For a moon's
// frame inside a planet's frame this is the moon's offset from the planet plus the planet's own; a
// frame without a system body adds nothing.
vector3d SystemView::FramePositionAtTime(FrameId frameId, double t)
{
	const Space *space = GameContext::Get().GetSpace();
	const Frame *frame = Frame::GetFrame(frameId);
	if (!frame || (space && frameId == space->GetRootFrame()) || frame->GetParent() == kNoFrame)
		return vector3d(0.0);
	const SystemBody *sbody = frame->GetSystemBody();
	const vector3d own = sbody ? sbody->GetOrbit().OrbitalPosAtTime(t) : vector3d(0.0);
	return FramePositionAtTime(frame->GetParent(), t) + own;
}

vector3d SystemView::ShipPositionAtTime(const Body *ship, const KeplerOrbit &orbit, double t)
{
	const GameContext &ctx = GameContext::Get();
	const double now = ctx.GetTime();
	const Frame *frame = Frame::GetFrame(ship->GetFrame());
	if (frame && frame->IsRotating()) {
		const Space *space = ctx.GetSpace();
		if (t == now)
			return ship->GetPositionRelTo(space ? space->GetRootFrame() : kNoFrame);
		// Turn the ship with its rotating frame around the frame's y axis.
		const FrameId parent = frame->GetNonRotFrame();
		const vector3d p = ship->GetPositionRelTo(parent);
		const matrix3x3d &m = frame->GetOrient();
		const double beta = (t - now) * frame->GetAngSpeed();
		// Into the frame's axes, turn about y, and back out. With an identity orientation and a
		// quarter turn, (1, 0, 0) becomes (0, 0, -1).
		const vector3d q = m.Transpose() * p;
		const double c = std::cos(beta), s = std::sin(beta);
		const vector3d turned(c * q.x + s * q.z, q.y, -s * q.x + c * q.z);
		return m * turned + FramePositionAtTime(parent, t);
	}
	// The orbit was computed from the ship's state now, so it takes the time elapsed since then,
	// while the frames take the absolute time.
	return FramePositionAtTime(ship->GetFrame(), t) + orbit.OrbitalPosAtTime(t - now);
}

void SystemView::RefreshShips()
{
	// The orbits are snapshots of the present state, so the list is rebuilt on each update that
	// shows ships. The player is left out because UpdateMap adds it under its own base.
	m_contacts.clear();
	const GameContext &ctx = GameContext::Get();
	const Space *space = ctx.GetSpace();
	if (!space)
		return;
	const Body *player = ctx.GetPlayer();
	for (Body *body : space->GetBodies()) {
		if (body == player || body->GetType() != PhysicsObjectType::SHIP)
			continue;
		auto *ship = dynamic_cast<DynamicBody *>(body);
		if (ship)
			m_contacts.emplace_back(ship, ship->ComputeOrbit());
	}
}

void SystemView::RefreshClouds()
{
	m_clouds.clear();
	const Space *space = GameContext::Get().GetSpace();
	if (!space || !m_game)
		return;
	for (Body *body : space->GetBodies()) {
		if (body->GetType() != PhysicsObjectType::HYPERSPACECLOUD)
			continue;
		const std::optional<Game::CloudInfo> cloud = m_game->GetCloud(body);
		if (cloud && cloud->carriesShip)
			m_clouds.push_back(body);
	}
}

void SystemView::AddShips(double time)
{
	const Projectable &selected = m_viewport->SelectedObject();
	for (auto &[ship, orbit] : m_contacts) {
		const vector3d pos = ShipPositionAtTime(ship, orbit, time);
		m_viewport->AddProjected(Projectable(Projectable::OBJECT, Projectable::SHIP, ship, pos));
		// Each contact gets a marker, but an orbit line only in the orbits mode and while the ship
		// is flying.
		if (m_viewport->GetShipMode() != SystemMapViewport::SHIPS_ORBITS || !m_game || !m_game->IsFlying(ship))
			continue;
		const bool isSelected = selected.type == Projectable::OBJECT && selected.base == Projectable::SHIP &&
			selected.ref == ship;
		const Color &colour = m_viewport->colors[isSelected ? SystemMapViewport::SELECTED_SHIP_ORBIT : SystemMapViewport::SHIP_ORBIT];
		m_viewport->AddOrbit(orbit, colour, 0.0,
			Projectable(Projectable::ORBIT, Projectable::SHIP, ship, FramePositionAtTime(ship->GetFrame(), time)));
	}
}

void SystemView::Update()
{
	// UpdateMap returns early in several places; watching from here covers every one of those
	// paths.
	UpdateMap();
	WatchHeld();
}

void SystemView::UpdateMap()
{
	const GameContext &ctx = GameContext::Get();
	const double gameTime = ctx.GetTime();
	const float frameTime = ctx.GetFrameTime();
	Space *space = ctx.GetSpace();
	RefCountedPtr<StarSystem> current = space ? space->GetStarSystem() : RefCountedPtr<StarSystem>();
	m_viewport->referenceTime = gameTime;

	// The system to show.
	SystemPath path;
	if (m_systemSelectionMode == SELECTED_SYSTEM) {
		path = m_game ? m_game->GetSelectedSystem().SystemOnly() : SystemPath();
		m_viewingCurrentSystem = !ctx.IsHyperspace() && current && path.IsSameSystem(current->GetPath());
	} else {
		if (ctx.IsHyperspace())
			path = m_game ? m_game->GetHyperspaceSource().SystemOnly() : SystemPath();
		else if (current)
			path = current->GetPath().SystemOnly();
		// This is true during hyperspace too, when the system left behind is shown, so later code
		// tests IsHyperspace separately.
		m_viewingCurrentSystem = true;
	}

	RefCountedPtr<StarSystem> shown = m_viewport->GetSystem();
	// A change in the explored state also counts as stale, so a system explored while on display
	// is set again.
	const bool stale = !shown || !shown->GetPath().IsSameSystem(path) ||
		(shown->GetExplored() == StarSystem::eUNEXPLORED) != m_unexplored;
	// A path that names no system, or a lookup that finds none, leaves the previous system on the
	// map; the test is repeated next frame.
	if (stale && path.IsSystemPath()) {
		RefCountedPtr<Galaxy> galaxy = ctx.GetGalaxy();
		RefCountedPtr<StarSystem> system;
		if (current && current->GetPath().IsSameSystem(path))
			system = current;
		else if (galaxy)
			system = galaxy->GetStarSystemCache()->GetCached(path);
		if (system) {
			m_unexplored = system->GetExplored() == StarSystem::eUNEXPLORED;
			m_viewport->SetSystem(system);
		}
	}

	m_viewport->Update(frameTime);
	m_viewport->HandleInput(frameTime);

	// What has left Space since the last frame is neither looked at, selected nor listed any more.
	ForgetGone();
	if (m_viewport->GetShipMode() != SystemMapViewport::SHIPS_OFF)
		RefreshShips();
	const int32_t cloudMode = m_viewport->GetCloudMode();
	if (cloudMode != SystemMapViewport::CLOUDS_OFF)
		RefreshClouds();
	else
		m_clouds.clear(); // no stale pointers to clouds that may have gone

	// Live bodies belong to the player's present system, so nothing below may be placed on the map
	// of another one.
	if (ctx.IsHyperspace() || !m_viewingCurrentSystem || !space)
		return;
	const double time = m_viewport->mapTime;
	if (m_viewport->GetShipMode() != SystemMapViewport::SHIPS_OFF)
		AddShips(time);
	if (cloudMode != SystemMapViewport::CLOUDS_OFF) {
		for (Body *cloud : m_clouds) {
			// m_game needs no check: RefreshClouds leaves the list empty without it.
			const std::optional<Game::CloudInfo> info = m_game->GetCloud(cloud);
			// A cloud without information counts as a departure.
			const bool arrival = info && info->arrival;
			const bool shown = cloudMode == SystemMapViewport::CLOUDS_ON ||
				(arrival ? cloudMode == SystemMapViewport::CLOUDS_ARRIVAL : cloudMode == SystemMapViewport::CLOUDS_DEPARTURE);
			if (shown)
				m_viewport->AddProjected(Projectable(Projectable::OBJECT, Projectable::BODY, cloud,
					cloud->GetPositionRelTo(space->GetRootFrame())));
		}
	}

	auto *player = dynamic_cast<DynamicBody *>(ctx.GetPlayer());
	if (!player)
		return;
	const KeplerOrbit playerOrbit = player->ComputeOrbit();
	m_viewport->AddProjected(Projectable(Projectable::OBJECT, Projectable::PLAYER, player,
		ShipPositionAtTime(player, playerOrbit, time)));

	const Frame *playerFrame = Frame::GetFrame(player->GetFrame());
	if (!playerFrame || !m_game || !m_game->IsFlying(player))
		return;
	// The orbit is drawn around the non-rotating frame, so a player in a rotating frame still gets
	// a path about the central body.
	const FrameId nonRot = playerFrame->GetNonRotFrame();
	const SystemBody *centre = Frame::GetFrame(nonRot)->GetSystemBody();
	const double centreRadius = centre ? centre->GetRadius() : 0.0;
	const vector3d framePos = FramePositionAtTime(nonRot, time);
	m_viewport->AddOrbit(playerOrbit, m_viewport->colors[SystemMapViewport::PLAYER_ORBIT], centreRadius,
		Projectable(Projectable::ORBIT, Projectable::PLAYER, player, framePos));

	// A planner position of exactly zero is taken as having no plan.
	if (!m_planner || m_planner->GetPosition() == vector3d(0.0))
		return;
	const KeplerOrbit planned =
		KeplerOrbit::FromBodyState(m_planner->GetPosition(), m_planner->GetVel(), CentralMass(centre));
	m_viewport->AddOrbit(planned, m_viewport->colors[SystemMapViewport::PLANNER_ORBIT], centreRadius,
		Projectable(Projectable::ORBIT, Projectable::PLANNER, m_planner, framePos));
	const double start = m_planner->GetStartTime();
	// The planner's position is the state at its start time. With game time 1000 and start 1500, a
	// map time of 1200 leaves the marker at that point, while 1600 puts it 100 s along the planned
	// orbit. Within a second of the game time it also stays at the start point.
	const vector3d marker = std::fabs(time - gameTime) > 1.0 && time > start ? framePos + planned.OrbitalPosAtTime(time - start) : framePos + m_planner->GetPosition();
	m_viewport->AddProjected(Projectable(Projectable::OBJECT, Projectable::PLANNER, m_planner, marker));
}

void SystemView::Draw3D()
{
	Graphics::Renderer *r = GetRenderer();
	if (r)
		r->ClearScreen(Color(0, 0, 0, 255), true);
	const GameContext &ctx = GameContext::Get();
	Space *space = ctx.GetSpace();
	Background::Container *background = space ? space->GetBackground() : nullptr;
	uint32_t savedFlags = 0;
	if (background) {
		// The background belongs to Space and is only borrowed, so its flags are saved here and
		// put back after drawing.
		savedFlags = background->GetDrawFlags();
		// Another system is not seen against the stars of this neighbourhood.
		if (ctx.IsHyperspace() || !m_viewingCurrentSystem)
			background->SetDrawFlags(Background::Container::DRAW_SKYBOX);
	}
	m_viewport->background = background;
	m_viewport->displayMode = m_displayMode;
	m_viewport->Draw3D();
	if (background)
		background->SetDrawFlags(savedFlags);
}
