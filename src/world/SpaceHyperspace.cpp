// Space: where a ship coming out of hyperspace arrives.

#include "world/Space.h"

#include "core/Log.h"
#include "core/MathUtil.h"
#include "core/Random.h"
#include "galaxy/Galaxy.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "world/GameContext.h"

#include <algorithm>
#include <cmath>

// Derives the direction of travel from the two systems' positions, picks a body to arrive at, and
// places the ship beside it on a plane perpendicular to that direction. The velocity points along
// the travel, so it is tangential to the chosen body. Bodies and frames must already be built,
// since both the choice and the final position read them.
void Space::GetHyperspaceExitPoint(const SystemPath &source, const SystemPath &dest, vector3d &pos, vector3d &vel)
{
	pos = vector3d();
	vel = vector3d();
	SectorCache::Slave *slave = m_sectorCache.Get();
	auto lookUp = [&](const SystemPath &p) {
		return slave ? slave->GetCached(p.SectorOnly()) : m_galaxy->GetSectorCache()->GetCached(p.SectorOnly());
	};
	RefCountedPtr<Sector> sourceSec = lookUp(source);
	RefCountedPtr<Sector> destSec = lookUp(dest);
	if (!sourceSec || !destSec || source.systemIndex >= sourceSec->m_systems.size() ||
		dest.systemIndex >= destSec->m_systems.size()) {
		Log::Warning("Hyperspace exit point: no system {} in sector ({},{},{}) or no system {} in sector ({},{},{}); "
					 "arriving at the origin\n",
			source.systemIndex, source.sectorX, source.sectorY, source.sectorZ, dest.systemIndex, dest.sectorX,
			dest.sectorY, dest.sectorZ);
		return;
	}
	const Sector::System &s = sourceSec->m_systems[source.systemIndex];
	const Sector::System &d = destSec->m_systems[dest.systemIndex];
	// A sector spans 8 units per axis: sx = 2 with pos.x = 3 gives 19.
	const vector3d sPos(vector3f(float(s.sx) * 8.f + s.pos.x, float(s.sy) * 8.f + s.pos.y, float(s.sz) * 8.f + s.pos.z));
	const vector3d dPos(vector3f(float(d.sx) * 8.f + d.pos.x, float(d.sy) * 8.f + d.pos.y, float(d.sz) * 8.f + d.pos.z));
	const vector3d diff = dPos - sPos;
	const double len = diff.Length();
	// Two systems at the same position would divide by zero; the z axis keeps v a unit vector.
	const vector3d v = len > 0.0 ? diff / len : vector3d(0.0, 0.0, 1.0);
	vel = v;

	Body *primary = nullptr;
	if (dest.IsBodyPath() && !m_game->IsHyperspace() && m_starSystem && dest.IsSameSystem(m_starSystem->GetPath())) {
		Body *b = FindBodyForPath(dest);
		// Climbs from, say, a moon through its planet to the star. If an ancestor has no body in
		// the world, the climb ends with none and the list search below decides.
		while (b && b->GetSystemBody() && b->GetSystemBody()->GetSuperType() != SystemBodyType::SUPERTYPE_STAR) {
			const SystemBody *parent = b->GetSystemBody()->GetParent();
			b = parent ? FindBodyForPath(parent->GetPath()) : nullptr;
		}
		primary = b && b->GetSystemBody() ? b : nullptr;
	}
	if (!primary) {
		for (Body *b : m_bodies) {
			if (b->GetSystemBody() && b->GetSystemBody()->type != SystemBodyType::TYPE_GRAVPOINT) {
				primary = b;
				break;
			}
		}
	}
	if (!primary) {
		Log::Warning("Hyperspace exit point: the system has no body to arrive at; arriving 1e9 m out\n");
		pos = v * 1e9;
		return;
	}

	const SystemBody *sbody = primary->GetSystemBody();
	const double radius = sbody->GetRadius();
	const double gm = sbody->GetMass() * SystemBody::kGravConst;

	// A unit vector perpendicular to v: drop its smallest component, swap the other two with one
	// sign change.
	vector3d a;
	// For v = (0.8, 0.6, 0) this gives (-0.6, 0.8, 0), whose dot product with v is 0.
	if (std::abs(v.x) > std::abs(v.y))
		a = std::abs(v.y) > std::abs(v.z) ? vector3d(-v.y, v.x, 0.0) : vector3d(v.z, 0.0, -v.x);
	else
		a = std::abs(v.x) > std::abs(v.z) ? vector3d(-v.y, v.x, 0.0) : vector3d(0.0, -v.z, v.y);
	a = a.Normalized();
	const vector3d c = MathUtil::RandomPointInCircle(1.0, 1.0);
	const vector3d dir = c.x * a + c.y * v.Cross(a);
	// Where a circular orbit has a speed of 100 km/s, but no farther than 100 AU and no closer
	// than 10 % above the surface.
	const double dist = std::max(1.1 * radius, std::min(gm / 1e10, 1.49598e13));
	const double u = m_game->GetRandom().Double();
	// Scatters arrivals from 0.95 of dist upwards; even at the floor that leaves 1.1 * 0.95 =
	// 1.045 radii, still above the surface.
	pos = dir * dist * (0.95 + 0.25 * u);
	vel = v * std::sqrt(gm / dist);
	pos += primary->GetPositionRelTo(m_rootFrameId);
}
