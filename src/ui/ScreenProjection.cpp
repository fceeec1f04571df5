/*
 * Turns projected body positions into what a head-up display needs: an on-screen test with a
 * direction, an order of importance, groups of crowded bodies, and a point on a target display.
 * The Lua push wraps the screen test. Grouping uses the importance order twice, first to choose
 * each group's main body while the records are read, then to sort its members. No results are kept
 * between calls, so the functions can be called in any order.
 */
#include "ui/ScreenProjection.h"

#include "lua/LuaVector.h"
#include "lua/LuaVector2.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace KxGui {

	ScreenPoint ProjectScreenPoint(const vector3d &p, int width, int height)
	{
		const double w = width, h = height;
		ScreenPoint out;
		// Pixel offsets from the window centre are combined with the raw depth. In a 1600 x 900
		// window, (1600, 450, 0) gives (800, 0, 0) and so the direction (1, 0, 0).
		const vector3d d(p.x - 0.5 * w, p.y - 0.5 * h, p.z);
		const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
		out.direction = length > 0.0 ? d * (1.0 / length) : vector3d(0.0, 0.0, 0.0);
		// Without this test, (0, 0, 0) would pass the range checks below as the top-left pixel.
		const bool unprojected = p.x == 0.0 && p.y == 0.0 && p.z == 0.0;
		out.onScreen = !unprojected && p.x >= 0.0 && p.x <= w && p.y >= 0.0 && p.y <= h && p.z <= 0.0;
		if (!out.onScreen && p.z > 0.0) {
			out.direction = -out.direction;
			out.behind = true;
		}
		return out;
	}

	int PushOnScreenPositionDirection(lua_State *l, const vector3d &projection, int width, int height)
	{
		const ScreenPoint s = ProjectScreenPoint(projection, width, height);
		lua_pushboolean(l, s.onScreen);
		LuaVector2::PushToLua(l, vector2d(projection.x, projection.y));
		LuaVector::PushToLua(l, s.direction);
		lua_pushboolean(l, s.behind);
		return 4;
	}

	namespace {
		bool LabelFirst(const BodyRank &a, const BodyRank &b) { return a.label < b.label; }
	} // namespace

	bool FirstBodyIsMoreImportantThan(const BodyRank &a, const BodyRank &b)
	{
		// Planet is left out because gas giants, planets and moons share that kind; the flags
		// below tell them apart.
		if (a.kind == b.kind && a.type == b.type && a.kind != BodyRank::Kind::Planet)
			return LabelFirst(a, b);
		if (a.kind == BodyRank::Kind::Star)
			return b.kind != BodyRank::Kind::Star || LabelFirst(a, b);
		if (b.kind == BodyRank::Kind::Star)
			return false;
		if (a.gasGiant)
			return b.gasGiant ? LabelFirst(a, b) : true;
		if (b.gasGiant)
			return false;
		if ((a.planet && b.planet) || (a.moon && b.moon))
			return LabelFirst(a, b);
		if (a.planet || a.moon || b.planet || b.moon)
			return a.planet || (!b.planet && a.moon);
		static const BodyRank::Kind ranks[] = { BodyRank::Kind::SpaceStation, BodyRank::Kind::Ship, BodyRank::Kind::HyperspaceCloud,
			BodyRank::Kind::CargoBody, BodyRank::Kind::Missile, BodyRank::Kind::Projectile };
		// The first rank that either body matches decides: for a ship against cargo, Ship is
		// reached first and the ship wins.
		for (BodyRank::Kind k : ranks) {
			if (a.kind == k)
				return b.kind != k || LabelFirst(a, b);
			if (b.kind == k)
				return false;
		}
		// Kinds the list does not rank (such as two planet bodies without system bodies): by
		// type number, then label, rather than stopping the program.
		if (a.type != b.type)
			return a.type < b.type;
		return LabelFirst(a, b);
	}

	std::vector<ProjectedBodyGroup> GroupProjectedBodies(const std::vector<ProjectedBodyRecord> &records, double distance,
		size_t navTarget, size_t combatTarget, size_t followTarget)
	{
		std::vector<ProjectedBodyGroup> groups;
		groups.reserve(records.size());
		for (size_t i = 0; i < records.size(); ++i) {
			const vector2d &p = records[i].screen;
			ProjectedBodyGroup *found = nullptr;
			// The combat target never joins a group, but later bodies may join the one it starts.
			if (i != combatTarget) {
				for (ProjectedBodyGroup &g : groups) {
					const double dx = g.screen.x - p.x, dy = g.screen.y - p.y;
					if (std::sqrt(dx * dx + dy * dy) <= distance) {
						found = &g;
						break;
					}
				}
			}
			if (found) {
				found->bodies.push_back(i);
				if (i == navTarget) {
					found->hasNavTarget = true;
					found->mainBody = i;
					found->screen = p;
				} else if (!found->hasNavTarget && FirstBodyIsMoreImportantThan(records[i].rank, records[found->mainBody].rank)) {
					// The group moves with its main body, so later records are measured from the
					// new position. With distance 10 and bodies at x = 0, 8 and 16, the third
					// joins only if the second took over.
					found->mainBody = i;
					found->screen = p;
				}
				if (i == followTarget)
					found->hasFollowTarget = true;
				continue;
			}
			ProjectedBodyGroup g;
			g.mainBody = i;
			g.screen = p;
			g.bodies.push_back(i);
			g.hasNavTarget = i == navTarget;
			g.hasFollowTarget = i == followTarget;
			groups.push_back(std::move(g));
		}
		// Sorting ignores the navigation target, so mainBody need not be the first member.
		for (ProjectedBodyGroup &g : groups)
			std::sort(g.bodies.begin(), g.bodies.end(), [&](size_t a, size_t b) {
				return FirstBodyIsMoreImportantThan(records[a].rank, records[b].rank);
			});
		return groups;
	}

	NearbyPlacement PlaceNearbyBody(const vector3d &rel, const double o[9])
	{
		NearbyPlacement out;
		out.local = vector3d(o[0] * rel.x + o[3] * rel.y + o[6] * rel.z, o[1] * rel.x + o[4] * rel.y + o[7] * rel.z,
			o[2] * rel.x + o[5] * rel.y + o[8] * rel.z);
		const double lx = out.local.x, ly = out.local.y, lz = out.local.z;
		const double a = std::atan2(lx, ly);
		// The angle away from the ship's -z axis: 0 ahead, pi behind. A body straight up (0, 1, 0)
		// has a = 0 and e = pi/2, giving (0, -0.25).
		const double e = 1.5707963267948966 - std::atan2(-lz, std::sqrt(lx * lx + ly * ly));
		constexpr double kTwoPi = 6.283185307179586;
		out.aep = vector2d(e * std::sin(a) / kTwoPi, -e * std::cos(a) / kTwoPi);
		return out;
	}

} // namespace KxGui
