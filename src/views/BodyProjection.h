#pragma once
// The game's bodies on the screen for the head-up display: each body's projection through the
// world view's camera, the on-screen bodies grouped where they crowd together, and the bodies
// near the player placed around the ship. The pure geometry and the importance order live in
// ui/ScreenProjection.h; this is where they meet the bodies of a Space. Main thread only.

#include "core/vector2.h"
#include "core/vector3.h"
#include "ui/ScreenProjection.h"

#include <string>
#include <vector>

class Body;
class Space;
class WorldView;

namespace KxGui {

	struct ProjectedBody {
		bool onscreen = false;
		vector2d screenCoordinates; // (0, 0) when not on screen
		vector3d direction; // unit vector from the screen centre towards the projection
		const Body *body = nullptr;
	};

	struct ProjectedBodyGroupOfBodies {
		const Body *mainBody = nullptr;
		vector2d screenCoordinates;
		std::vector<const Body *> bodies; // the most important first
		bool hasNavTarget = false;
		bool hasFollowTarget = false;
	};

	struct NearbyTarget {
		float distance = 0.0f; // metres
		std::string label;
		vector3d relPosition; // in the ship's own axes
		vector2d aep; // the point on the target display: dead ahead (0, 0), straight behind 0.5 away
		const Body *body = nullptr;
	};

	// What the importance order knows of a body.
	BodyRank RankOf(const Body *body);

	// The body's projection through the world view in a window of width x height pixels.
	void ProjectBody(ProjectedBody &out, const WorldView &view, const Body *body, int width, int height);

	// The on-screen bodies of the space in its order, without the player and projectiles.
	std::vector<ProjectedBody> GetProjectedBodies(const WorldView &view, const Space &space, const Body *player,
		int width, int height);

	// On-screen bodies within distance pixels of each other in groups; ships, cargo and
	// hyperspace clouds count only within range metres of the player. Any target may be null.
	std::vector<ProjectedBodyGroupOfBodies> GetProjectedBodiesGrouped(const WorldView &view, const Space &space,
		const Body *player, const Body *navTarget, const Body *combatTarget, const Body *followTarget, double distance,
		double range, int width, int height);

	// The bodies the space's near-body index finds within range (truncated to whole metres) of
	// the player, without the player and projectiles.
	std::vector<NearbyTarget> GetTargetsNearby(Space &space, const Body *player, double range);

} // namespace KxGui
