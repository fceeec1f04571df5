/*
 * Connects the Lua developer tools to the running game through two hooks, one giving access to its
 * galaxy and one moving the ship camera. Install fills both with functions that look up Kx::game
 * on each call, so they may be installed before a game exists and carry on across several games.
 * Uninstall empties them again.
 */
#include "game/GameDevHooks.h"

#include "galaxy/Galaxy.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "game/Game.h"
#include "game/GameViews.h"
#include "game/Kx.h"
#include "game/PlayerShipView.h"
#include "lua/LuaDev.h"
#include "ship/CameraController.h"
#include "views/WorldView.h"

#include <algorithm>

namespace {
	// The running game's galaxy as the statistics walk it: sectors and systems generated when not
	// cached.
	class RunningGalaxy : public LuaDev::Galaxy {
	public:
		void GetSystems(int sx, int sy, int sz, std::vector<LuaDev::SystemRecord> &out) override
		{
			out.clear();
			// Kx::game must be set here; the galaxy hook checks that before it hands this object
			// out. The leading :: is needed because plain Galaxy would name the base class
			// LuaDev::Galaxy.
			RefCountedPtr<::Galaxy> galaxy = Kx::game->GetGalaxy();
			RefCountedPtr<const Sector> sector = galaxy->GetSectorCache()->GetCached(SystemPath(sx, sy, sz));
			// The index stored in each record is what System later uses to find the same system
			// again, so records must be passed back with the sector they came from.
			for (const Sector::System &system : sector->m_systems)
				out.push_back({ system.name, system.explored != StarSystem::eUNEXPLORED, int(system.idx) });
		}
		double GetPopulation(int sx, int sy, int sz, const LuaDev::SystemRecord &record) override
		{
			RefCountedPtr<StarSystem> system = System(sx, sy, sz, record);
			return system ? system->GetTotalPop().ToDouble() : 0.0;
		}
		void GetStarportBodies(int sx, int sy, int sz, const LuaDev::SystemRecord &record,
			std::vector<LuaDev::StarportBody> &out) override
		{
			out.clear();
			RefCountedPtr<StarSystem> system = System(sx, sy, sz, record);
			if (!system)
				return;
			for (const RefCountedPtr<SystemBody> &body : system->GetBodies()) {
				const std::vector<SystemBody *> &children = body->GetChildren();
				// Keeps bodies with at least one surface starport as a direct child. A planet with
				// three of them is listed once, and the starports themselves are not.
				if (std::none_of(children.begin(), children.end(),
						[](const SystemBody *c) { return c->type == SystemBody::TYPE_STARPORT_SURFACE; }))
					continue;
				const SystemPath &path = body->GetPath();
				out.push_back({ body->name, body->mass.ToDouble(), body->radius.ToDouble(), path.sectorX, path.sectorY, path.sectorZ });
			}
		}

	private:
		static RefCountedPtr<StarSystem> System(int sx, int sy, int sz, const LuaDev::SystemRecord &record)
		{
			RefCountedPtr<::Galaxy> galaxy = Kx::game->GetGalaxy();
			return galaxy->GetStarSystemCache()->GetCached(SystemPath(sx, sy, sz, uint32_t(record.index)));
		}
	};

	// Holds no data, so one instance serves whichever game is running.
	RunningGalaxy s_galaxy;
} // namespace

void GameDevHooks::Install()
{
	LuaDev::Hooks &dev = LuaDev::GetHooks();
	dev.galaxy.Fill("GameDevHooks::Install", []() -> LuaDev::Galaxy * {
		// Null tells the caller that there is no galaxy to walk at the moment.
		return Kx::game && Kx::game->GetGalaxy() ? &s_galaxy : nullptr;
	});
	dev.setCameraOffset.Fill("GameDevHooks::Install", [](const vector3d &offset) {
		WorldView *world = Kx::game && Kx::game->GetViews() ? Kx::game->GetViews()->GetWorldView() : nullptr;
		auto *ships = world ? dynamic_cast<PlayerShipView *>(world->GetShipViewController()) : nullptr;
		// Each link may be missing: no game, no views, another kind of view controller or no
		// camera. The hook then returns false and moves nothing.
		CameraController *camera = ships ? ships->GetShipView().GetCameraController() : nullptr;
		if (!camera)
			return false;
		camera->SetPosition(offset);
		return true;
	});
}

void GameDevHooks::Uninstall()
{
	LuaDev::GetHooks().galaxy.Clear();
	LuaDev::GetHooks().setCameraOffset.Clear();
}
