#pragma once
// The world of the current star system (or of hyperspace): it owns every body, keeps the frame
// tree alive, knows the star system it was built from, numbers bodies and system bodies for saved
// games, answers the world's queries (bodies by index, the body of a system path, nearest bodies,
// bodies in a cone, bodies near a point) and keeps the galaxy around the current system warm:
// sector and star-system caches and the background. Main thread only.
//
// Bodies join through AddBody and leave only through the kill list: KillBody (deleted) and
// RemoveBody (handed back alive), processed by UpdateBodies.

#include "core/Seam.h"
#include "core/Json.h"
#include "core/RefCounted.h"
#include "core/vector3.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/SystemPath.h"
#include "world/Body.h"
#include "world/Frame.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class Galaxy;
class GameContext;
class StarSystem;
class SystemBody;

namespace Background {
	class Container;
}

struct CollisionContact;
class Space;

// A body that carries another outside space (a hyperspace cloud and the ship in it): the carried
// body takes the saved-game number right after its carrier.
class BodyCarrier {
public:
	virtual ~BodyCarrier() = default;
	virtual Body *GetCarriedBody() const = 0;
};

// Bodies sorted by their distance from the root frame's origin, rebuilt once per step: a query
// costs two bisections plus the size of its answer. A candidate filter, not a distance test.
class NearBodyIndex {
public:
	explicit NearBodyIndex(const Space *space) :
		m_space(space) {}
	void Prepare();
	// The bodies whose root distance lies within dist of the body's; the body included.
	const std::vector<Body *> &GetBodiesMaybeNear(const Body *body, double dist);

private:
	struct Entry {
		Body *body;
		double dist;
		uint32_t place; // in the world's body list, which orders equal distances
	};
	const Space *m_space;
	std::vector<Entry> m_bodyDist;
	std::vector<double> m_listDist; // scratch: each body's distance by place in the list
	std::vector<Body *> m_result;
};

class Space {
public:
	struct BodyDist {
		Body *body;
		double dist;
	};

	// A star system's world. The system's frames and bodies are built by GenerateBody.
	Space(GameContext *game, RefCountedPtr<Galaxy> galaxy, const SystemPath &path, Space *oldSpace = nullptr);
	// Hyperspace: a root frame and no bodies.
	Space(GameContext *game, RefCountedPtr<Galaxy> galaxy, Space *oldSpace = nullptr);
	// From the game's saved object. Throws SavedGameCorruptException naming the item that does not
	// fit; nothing of the failed world stays behind (its frames and bodies are deleted).
	Space(GameContext *game, RefCountedPtr<Galaxy> galaxy, const Json &jsonObj, double atTime);
	~Space();
	Space(const Space &) = delete;
	Space &operator=(const Space &) = delete;

	FrameId GetRootFrame() const { return m_rootFrameId; }
	RefCountedPtr<StarSystem> GetStarSystem() const;
	GameContext *GetGame() const { return m_game; }
	const std::vector<Body *> &GetBodies() const { return m_bodies; }
	// Whether the body is one of this world's (until UpdateBodies takes it out): only those hear
	// of the removals of the others, and a holder that keeps a body across steps may keep only
	// such a body. A ship made and never added, or one a hyperspace cloud carries, is not.
	bool HasBody(const Body *body) const;
	size_t GetNumBodies() const { return m_bodies.size(); }
	Background::Container *GetBackground() const { return m_background.get(); }
	StarSystemCache::Slave *GetStarSystemCache() const { return m_starSystemCache.Get(); }
	SectorCache::Slave *GetSectorCache() const { return m_sectorCache.Get(); }

	void AddBody(Body *body);
	// Set while the game is being saved: its scripts' save functions run after the world was
	// written, and a body made then would be missing from the saved world (the bindings that
	// make bodies refuse).
	void SetBeingSaved(bool saving) { m_beingSaved = saving; }
	bool IsBeingSaved() const { return m_beingSaved; }
	void KillBody(Body *body);
	void RemoveBody(Body *body);
	void UpdateBodies();

	void RebuildBodyIndex();
	void RebuildSystemBodyIndex();
	Body *GetBodyByIndex(uint32_t idx) const;
	// The body a saved game names by number for a holder that keeps it across steps (an order's
	// target, a gun group's, a missile's firer, a ship's station, a bay's ship): GetBodyByIndex's
	// answer (0 and unknown numbers give none) when that body is in the world and of the kind
	// given (BODY: any kind), else none. The ship a hyperspace cloud carries has a number but is
	// not in the world: it has no frame to be flown at, and no holder would hear when it goes.
	// For the fix-ups after a load (the numbering is that of the last rebuild).
	Body *GetBodyInWorldByIndex(uint32_t idx, PhysicsObjectType kind = PhysicsObjectType::BODY) const;
	// Tells body, which leaves this world alive for another (the player's ship, a cloud carried
	// through a jump), that every body of this world is gone: the world is about to be destroyed
	// without it, and it would not hear.
	void NotifyAllRemoved(Body *body) const;
	uint32_t GetIndexForBody(const Body *body) const;
	// The entry; nothing beyond the table is ever asked for (loaders check the size first).
	SystemBody *GetSystemBodyByIndex(uint32_t idx) const;
	uint32_t GetIndexForSystemBody(const SystemBody *sbody) const;
	size_t GetBodyIndexSize() const { return m_bodyIndex.size(); }
	size_t GetSystemBodyIndexSize() const { return m_sbodyIndex.size(); }

	void ToJson(Json &jsonObj);

	Body *FindBodyForPath(const SystemPath &path) const;
	FrameId FindFrameForSystemBody(FrameId start, const SystemBody *sbody) const;
	Body *FindNearestTo(const Body *b, PhysicsObjectType t) const;
	std::vector<BodyDist> GetBodiesInCone(const Body *origin, const vector3d &offset, const vector3d &axis,
		double cosLimit) const;
	NearBodyIndex &GetNearBodyIndex() { return m_bodyNearFinder; }
	const std::vector<Body *> &GetBodiesMaybeNear(const Body *b, double dist)
	{
		return m_bodyNearFinder.GetBodiesMaybeNear(b, dist);
	}

	void DebugDumpFrames();

	// Builds the body and frames of one system body under the parent frame and recurses into its
	// children: a Star for a star, a Planet for any planet, moon or asteroid, a station (through the
	// station factory) for a starport, nothing for a gravity point. starportDirs collects the
	// directions of the surface starports placed on the planet being built.
	void GenerateBody(SystemBody *sbody, FrameId parent, std::vector<vector3d> &starportDirs, double time);
	// Chooses a surface starport's direction (unit, from the planet's centre) and orientation:
	// its own site when that is dry and flat enough, else the flattest dry site of up to 200
	// seeded candidates that keeps 20 m of surface from the starports already placed.
	static void RelocateSurfaceStarport(const SystemBody *sbody, const Body *planet, vector3d &pos, matrix3x3d &orient,
		const std::vector<vector3d> &starportDirs);
	// Makes the station of a starport system body; installed by the stations' library. Without
	// one, starports get no body (logged once per starport).
	// What the game readies before a star system's bodies are built (its cities' building
	// colours), for a new system's world and for a loaded one; the game fills it at start-up.
	static Seam<void(const SystemPath &path)> prepareSystem;

	// Makes the body of a starport (the station library fills it in SpaceStation::Init).
	static Seam<Body *(SystemBody *sbody)> stationFactory;

	// One physics step of the world: collisions and terrain contacts, frame changes, static
	// updates, orbits, motion, script events and timers, removals, the near-body index.
	void TimeStep(float step);
	// The impulse response to one contact (its owners are Body pointers). A contact in which
	// neither body is dynamic has no mover and gets no response.
	static void HandleContact(const CollisionContact &c);

	// The galaxy around the current system (or the centre given).
	void GenSectorCache(RefCountedPtr<Galaxy> galaxy, const SystemPath *here);
	void RefreshBackground();
	// Arrival position (in the root frame) and velocity of a ship coming out of hyperspace. A
	// system index outside its sector, or a system without a body to arrive at, is logged and
	// gives a point 1e9 m out along the direction of travel (the origin when that is unknown).
	void GetHyperspaceExitPoint(const SystemPath &source, const SystemPath &dest, vector3d &pos, vector3d &vel);
	// What GenSectorCache runs once its sectors are ready: drops the star systems further than 15
	// sectors from the centre on any axis and tops the cache up with the systems of the sectors
	// held within 5.
	void UpdateStarSystemCache(const SystemPath &centre);

private:
	struct KillEntry {
		Body *body;
		bool removeOnly;
	};
	// Scratch of UpdateBodies: (body, entry) of the kill list.
	std::vector<std::pair<Body *, size_t>> m_killOrder;

	void CreateRootFrame();
	void RelocateLoadedStarports();
	void DumpFrame(FrameId id, const char *pad, int indent) const;
	void TearDown();

	FrameId m_rootFrameId = kNoFrame;
	RefCountedPtr<SectorCache::Slave> m_sectorCache;
	RefCountedPtr<StarSystemCache::Slave> m_starSystemCache;
	RefCountedPtr<StarSystem> m_starSystem;
	GameContext *m_game;
	RefCountedPtr<Galaxy> m_galaxy;
	std::vector<Body *> m_bodies;
	std::vector<KillEntry> m_killList;
	bool m_bodyIndexValid = false;
	bool m_sbodyIndexValid = false;
	bool m_beingSaved = false;
	std::vector<Body *> m_bodyIndex;
	std::vector<bool> m_bodyIndexCarried; // by number: carried by a cloud, out of the world
	std::unordered_map<const Body *, uint32_t> m_bodyNumbers; // m_bodyIndex's inverse
	std::vector<SystemBody *> m_sbodyIndex;
	std::unique_ptr<Background::Container> m_background;
	NearBodyIndex m_bodyNearFinder;
	bool m_updatingBodies = false;
};
