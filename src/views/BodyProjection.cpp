/*
 * Turns the bodies of a space into lists for the display. The two on-screen queries walk all
 * bodies, drop the player and projectiles, and project the rest through the world view; the
 * grouped one also ranks them and hands plain records to GroupProjectedBodies, then maps the
 * returned indices back to bodies. The nearby query uses no camera, so bodies behind the view
 * count as well. Results hold raw body pointers and own nothing, so they must not outlive the
 * bodies.
 */
#include "views/BodyProjection.h"

#include "galaxy/SystemBody.h"
#include "views/WorldView.h"
#include "world/Body.h"
#include "world/Space.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace KxGui {

	BodyRank RankOf(const Body *body)
	{
		BodyRank rank;
		rank.type = int32_t(body->GetType());
		rank.label = body->GetLabel();
		switch (body->GetType()) {
		case PhysicsObjectType::STAR: rank.kind = BodyRank::Kind::Star; break;
		case PhysicsObjectType::SPACESTATION: rank.kind = BodyRank::Kind::SpaceStation; break;
		case PhysicsObjectType::SHIP:
		case PhysicsObjectType::PLAYER: rank.kind = BodyRank::Kind::Ship; break;
		case PhysicsObjectType::HYPERSPACECLOUD: rank.kind = BodyRank::Kind::HyperspaceCloud; break;
		case PhysicsObjectType::CARGOBODY: rank.kind = BodyRank::Kind::CargoBody; break;
		case PhysicsObjectType::MISSILE: rank.kind = BodyRank::Kind::Missile; break;
		case PhysicsObjectType::PROJECTILE: rank.kind = BodyRank::Kind::Projectile; break;
		case PhysicsObjectType::PLANET: rank.kind = BodyRank::Kind::Planet; break;
		default: rank.kind = BodyRank::Kind::Other; break;
		}
		// Bodies without a system body keep the rank's default values for these three fields.
		if (const SystemBody *sb = body->GetSystemBody()) {
			rank.gasGiant = sb->GetSuperType() == SystemBody::SUPERTYPE_GAS_GIANT;
			rank.planet = sb->IsPlanet();
			// A moon is told apart by elimination: rocky by super type, yet not a planet by
			// IsPlanet.
			rank.moon = sb->GetSuperType() == SystemBody::SUPERTYPE_ROCKY_PLANET && !rank.planet;
		}
		return rank;
	}

	void ProjectBody(ProjectedBody &out, const WorldView &view, const Body *body, int width, int height)
	{
		const vector3d p = view.GetBodyProjectedScreenPosition(body);
		const ScreenPoint s = ProjectScreenPoint(p, width, height);
		out.onscreen = s.onScreen;
		out.screenCoordinates = s.onScreen ? vector2d(p.x, p.y) : vector2d(0.0, 0.0);
		out.direction = s.direction;
		out.body = body;
	}

	namespace {
		// With a null player only projectiles are skipped, as no body in the list equals null.
		bool Skipped(const Body *b, const Body *player)
		{
			return b == player || b->GetType() == PhysicsObjectType::PROJECTILE;
		}
	} // namespace

	std::vector<ProjectedBody> GetProjectedBodies(const WorldView &view, const Space &space, const Body *player,
		int width, int height)
	{
		std::vector<ProjectedBody> out;
		out.reserve(space.GetBodies().size());
		for (const Body *b : space.GetBodies()) {
			if (Skipped(b, player))
				continue;
			ProjectedBody pb;
			ProjectBody(pb, view, b, width, height);
			if (pb.onscreen)
				out.push_back(pb);
		}
		return out;
	}

	std::vector<ProjectedBodyGroupOfBodies> GetProjectedBodiesGrouped(const WorldView &view, const Space &space,
		const Body *player, const Body *navTarget, const Body *combatTarget, const Body *followTarget, double distance,
		double range, int width, int height)
	{
		// The two vectors run in parallel: bodies[i] is the body described by records[i]. Both
		// must be pushed together, because the groups come back as indices.
		std::vector<const Body *> bodies;
		std::vector<ProjectedBodyRecord> records;
		bodies.reserve(space.GetBodies().size());
		records.reserve(space.GetBodies().size());
		for (const Body *b : space.GetBodies()) {
			if (Skipped(b, player))
				continue;
			const PhysicsObjectType t = b->GetType();
			// Cheap rejection before projecting. With a range of 1000, a ship 1500 away is dropped
			// but a planet at that distance stays. The negated comparison also drops these types
			// when range is NaN, and without a player no range applies.
			if ((t == PhysicsObjectType::SHIP || t == PhysicsObjectType::CARGOBODY ||
					t == PhysicsObjectType::HYPERSPACECLOUD) &&
				player && !(b->GetPositionRelTo(player).Length() <= range))
				continue;
			ProjectedBody pb;
			ProjectBody(pb, view, b, width, height);
			if (!pb.onscreen)
				continue;
			bodies.push_back(b);
			records.push_back(ProjectedBodyRecord { RankOf(b), pb.screenCoordinates });
		}
		// A target that is null, off screen or filtered out above yields the largest size_t, which
		// matches no record.
		auto indexOf = [&bodies](const Body *target) {
			for (size_t i = 0; i < bodies.size(); ++i)
				if (target && bodies[i] == target)
					return i;
			return std::numeric_limits<size_t>::max();
		};
		const std::vector<ProjectedBodyGroup> groups = GroupProjectedBodies(records, distance, indexOf(navTarget),
			indexOf(combatTarget), indexOf(followTarget));
		std::vector<ProjectedBodyGroupOfBodies> out;
		out.reserve(groups.size());
		for (const ProjectedBodyGroup &g : groups) {
			ProjectedBodyGroupOfBodies o;
			o.mainBody = bodies[g.mainBody];
			o.screenCoordinates = g.screen;
			for (size_t i : g.bodies)
				o.bodies.push_back(bodies[i]);
			o.hasNavTarget = g.hasNavTarget;
			o.hasFollowTarget = g.hasFollowTarget;
			out.push_back(std::move(o));
		}
		return out;
	}

	std::vector<NearbyTarget> GetTargetsNearby(Space &space, const Body *player, double range)
	{
		std::vector<NearbyTarget> out;
		// A NaN or infinite range gives an empty list rather than reaching the index query.
		if (!player || !std::isfinite(range))
			return out;
		const double whole = std::trunc(range);
		const matrix3x3d &o = player->GetOrient();
		double m[9];
		for (int i = 0; i < 9; ++i)
			m[i] = o[i];
		// The distance is not tested again here, so the space's index alone decides what counts as
		// near for the truncated range, 2500 for 2500.9.
		for (const Body *b : space.GetBodiesMaybeNear(player, whole)) {
			if (Skipped(b, player))
				continue;
			const vector3d rel = b->GetPositionRelTo(player);
			const NearbyPlacement place = PlaceNearbyBody(rel, m);
			out.push_back(NearbyTarget { float(rel.Length()), b->GetLabel(), place.local, place.aep, b });
		}
		return out;
	}

} // namespace KxGui
