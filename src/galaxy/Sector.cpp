/*
 * Gives a generated sector its geometry, its removal from the cache and the later changes to its
 * systems' records. Distances join the step between sectors with the positions inside them, so
 * they hold across sector borders. A change of exploration state goes out through the owning
 * sector's signal before the record takes it. Factions are looked up through the galaxy that the
 * sector holds a reference to, and the dump triggers that lookup for records still without one.
 */
#include "galaxy/Sector.h"

#include "core/EnumNameTable.h"
#include "galaxy/Faction.h"
#include "galaxy/FactionsDatabase.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"

#include <cmath>

Sector::Sector(RefCountedPtr<Galaxy> galaxy, const SystemPath &path, Cache *cache) :
	sx(path.sectorX),
	sy(path.sectorY),
	sz(path.sectorZ),
	m_galaxy(std::move(galaxy)),
	m_cache(cache)
{
}

Sector::~Sector()
{
	// The coordinates are const, so this is the same path the sector was made with. m_cache is a
	// plain pointer: a cache that was passed in has to live until this runs.
	if (m_cache)
		m_cache->RemoveFromLiveMap(GetPath(), this);
}

bool Sector::WithinBox(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax, int32_t zmin, int32_t zmax) const
{
	return sx >= xmin && sx <= xmax && sy >= ymin && sy <= ymax && sz >= zmin && sz <= zmax;
}

namespace {
	float DistSqr(const Sector::System &a, const Sector::System &b)
	{
		// The sector step is subtracted unsigned because signed overflow would be undefined.
		// Sector 2 at 1.0 against sector 1 at 6.0 gives 8 + (1 - 6) = 3.
		const float dx = float(int32_t(uint32_t(a.sx) - uint32_t(b.sx))) * 8.0f + (a.pos.x - b.pos.x);
		const float dy = float(int32_t(uint32_t(a.sy) - uint32_t(b.sy))) * 8.0f + (a.pos.y - b.pos.y);
		const float dz = float(int32_t(uint32_t(a.sz) - uint32_t(b.sz))) * 8.0f + (a.pos.z - b.pos.z);
		return (dx * dx + dy * dy) + dz * dz;
	}
} // namespace

float Sector::DistanceBetweenSqr(const Sector *a, uint32_t sysIdxA, const Sector *b, uint32_t sysIdxB)
{
	if (sysIdxA >= a->m_systems.size() || sysIdxB >= b->m_systems.size())
		return -1.0f;
	return DistSqr(a->m_systems[sysIdxA], b->m_systems[sysIdxB]);
}

float Sector::DistanceBetween(const Sector *a, uint32_t sysIdxA, const Sector *b, uint32_t sysIdxB)
{
	const float d2 = DistanceBetweenSqr(a, sysIdxA, b, sysIdxB);
	// The -1 for a bad index is passed on as it is, since its square root would be NaN.
	return d2 < 0.0f ? d2 : std::sqrt(d2);
}

float Sector::System::DistanceBetween(const System *a, const System *b)
{
	return std::sqrt(DistSqr(*a, *b));
}

void Sector::System::SetExplored(StarSystem::ExplorationState state, double time)
{
	if (state == explored)
		return;
	sector->explorationSignal.emit(this, state, time);
	explored = state;
	exploredTime = time;
}

void Sector::System::AssignFaction()
{
	faction = sector->GetGalaxy()->GetFactions()->GetNearestClaimant(*this);
}

void Sector::Dump(FILE *file) const
{
	fprintf(file, "Sector(%d,%d,%d) {\n", sx, sy, sz);
	fprintf(file, "\t%zu systems\n", m_systems.size());
	for (const System &constSys : m_systems) {
		System &sys = const_cast<System &>(constSys); // the faction is looked up lazily
		fprintf(file, "\tSystem(%d,%d,%d,%u) {\n", sys.sx, sys.sy, sys.sz, sys.idx);
		fprintf(file, "\t\t\"%s\"\n", sys.name.c_str());
		fprintf(file, "\t\t%sEXPLORED%s\n", sys.explored == StarSystem::eUNEXPLORED ? "UN" : "",
			sys.customSystem ? ", CUSTOM" : "");
		if (!sys.faction)
			sys.AssignFaction();
		if (sys.faction)
			fprintf(file, "\t\tfaction %s%s%s\n", "\"", sys.faction->name.c_str(), "\"");
		else
			fprintf(file, "\t\tfaction %s%s%s\n", "NONE", "", "");
		fprintf(file, "\t\tpos (%f, %f, %f)\n", sys.pos.x, sys.pos.y, sys.pos.z);
		fprintf(file, "\t\tseed %u\n", sys.seed);
		// The raw value has 32 fractional bits and counts billions: 4294967296 prints as
		// 1000000000, and the unset raw -1 as -0.
		fprintf(file, "\t\tpopulation %.0f\n", double(sys.population.v) * (1.0 / 4294967296.0) * 1e9);
		fprintf(file, "\t\t%d stars%s\n", int(sys.numStars), sys.numStars ? " {" : "");
		if (sys.numStars) {
			// starType has four slots, so a larger numStars must not carry the index past them.
			for (uint32_t i = 0; i < sys.numStars && i < 4; ++i) {
				const char *typeName = EnumNameTable::GetString("BodyType", sys.starType[i]);
				fprintf(file, "\t\t\t%s\n", typeName ? typeName : "?");
			}
			fprintf(file, "\t\t}\n");
		}
		RefCountedPtr<StarSystem> ss = m_galaxy->GetStarSystemCache()->GetCached(sys.GetPath());
		if (ss)
			ss->Dump(file, "\t\t", true);
		fprintf(file, "\t}\n");
	}
	fprintf(file, "}\n\n");
}
