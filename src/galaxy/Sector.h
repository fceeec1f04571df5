#pragma once
// One cube of the galaxy, 8 units wide, with the light records of its star systems. Made and
// filled by the sector stages on whichever thread generates it, then read; only the records'
// faction and exploration state change afterwards, on the main thread.

#include "core/RefCounted.h"
#include "core/fixed.h"
#include "core/vector3.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "galaxy/SystemPath.h"

#include <cstdint>
#include <cstdio>
#include <sigc++/signal.h>
#include <string>
#include <vector>

class CustomSystem;
class Faction;
class Galaxy;

class Sector : public RefCounted {
public:
	using Cache = GalaxyObjectCache<Sector, SystemPath::LessSectorOnly>;

	class System {
	public:
		System(Sector *sector, int32_t x, int32_t y, int32_t z, uint32_t index) :
			sx(x), sy(y), sz(z), idx(index), sector(sector) {}

		SystemPath GetPath() const { return SystemPath(sx, sy, sz, idx); }
		bool IsSameSystem(const SystemPath &path) const
		{
			return path.sectorX == sx && path.sectorY == sy && path.sectorZ == sz && path.systemIndex == idx;
		}

		// Emits the sector's explorationSignal first (the record still holding its old state);
		// nothing happens when the state does not change.
		void SetExplored(StarSystem::ExplorationState state, double time);
		void AssignFaction();

		static float DistanceBetween(const System *a, const System *b);

		int32_t sx, sy, sz;
		uint32_t idx;
		Sector *sector;
		std::string name;
		std::vector<std::string> otherNames;
		vector3f pos;
		uint32_t numStars = 0;
		SystemBodyType::BodyType starType[4] = { SystemBodyType::TYPE_GRAVPOINT, SystemBodyType::TYPE_GRAVPOINT,
			SystemBodyType::TYPE_GRAVPOINT, SystemBodyType::TYPE_GRAVPOINT };
		uint32_t seed = 0;
		const CustomSystem *customSystem = nullptr;
		Faction *faction = nullptr;
		fixed population = fixed::FromRaw(-1); // not yet set
		StarSystem::ExplorationState explored = StarSystem::eUNEXPLORED;
		double exploredTime = 0.0;
	};

	Sector(RefCountedPtr<Galaxy> galaxy, const SystemPath &path, Cache *cache);
	~Sector() override;

	bool Contains(const SystemPath &path) const { return path.sectorX == sx && path.sectorY == sy && path.sectorZ == sz; }
	bool WithinBox(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax, int32_t zmin, int32_t zmax) const;
	Galaxy *GetGalaxy() const { return m_galaxy.Get(); }
	SystemPath GetPath() const { return SystemPath(sx, sy, sz); }

	// Distance and squared distance between system a of sector A and system b of sector B; a
	// negative result when an index names no record.
	static float DistanceBetween(const Sector *a, uint32_t sysIdxA, const Sector *b, uint32_t sysIdxB);
	static float DistanceBetweenSqr(const Sector *a, uint32_t sysIdxA, const Sector *b, uint32_t sysIdxB);

	void Dump(FILE *file) const;

	std::vector<System> m_systems;
	const int32_t sx, sy, sz;
	sigc::signal<void, System *, StarSystem::ExplorationState, double> explorationSignal;

private:
	RefCountedPtr<Galaxy> m_galaxy;
	Cache *m_cache;
};
