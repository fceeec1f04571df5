#pragma once
// Where bodies appear on the screen, for the head-up display scripts: the on-screen test and the
// screen direction of a projection, the importance order of bodies, the grouping of bodies that
// crowd together on the screen, and the placement of nearby bodies around the ship.
//
// None of it reads the game: the game hands in each body as a plain record (its projection from
// the world view, its kind and label, its position relative to the player) and turns the results
// back into its own bodies. A projection is (x, y, depth) as the world view makes it: pixels
// from the window's top-left corner, depth negative in front of the camera; exactly (0, 0, 0)
// means the world view could not project the body. Main thread only.

#include "core/vector2.h"
#include "core/vector3.h"

#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

namespace KxGui {

	struct ScreenPoint {
		bool onScreen = false;
		bool behind = false; // off screen behind the camera; the direction is then reversed
		vector3d direction; // unit vector from the screen centre towards the projection
	};

	// The on-screen test and direction of a projection in a window of width x height pixels.
	// A projection at the screen centre with depth 0 has no direction: it is (0, 0, 0).
	ScreenPoint ProjectScreenPoint(const vector3d &projection, int width, int height);

	// Pushes (on screen, Vector2 of the projected x and y, Vector3 direction, behind) and
	// returns 4.
	int PushOnScreenPositionDirection(lua_State *l, const vector3d &projection, int width, int height);

	// What the importance order needs to know of a body.
	struct BodyRank {
		enum class Kind : int32_t {
			Star,
			SpaceStation,
			Ship,
			HyperspaceCloud,
			CargoBody,
			Missile,
			Projectile,
			Planet, // any other body bound to a system body (planets, moons, their surfaces)
			Other,
		};
		Kind kind = Kind::Other;
		int32_t type = 0; // the game's own type number, to order kinds the list does not rank
		std::string label;
		bool gasGiant = false; // its system body is a gas giant
		bool planet = false; // a planet of a star
		bool moon = false; // a rocky body that is not a planet
	};

	// True when a is more important than b: stars, gas giants, planets, moons, space stations,
	// ships, hyperspace clouds, cargo, missiles, projectiles; one kind (and two planets or two
	// moons) by label. Bodies the list does not rank go last, by type number and label, so that
	// this stays a strict order that any sort can use.
	bool FirstBodyIsMoreImportantThan(const BodyRank &a, const BodyRank &b);

	struct ProjectedBodyRecord {
		BodyRank rank;
		vector2d screen; // the projected position, on screen
	};

	struct ProjectedBodyGroup {
		size_t mainBody = 0; // index into the records
		vector2d screen; // the main body's position
		std::vector<size_t> bodies; // every member, the most important first
		bool hasNavTarget = false;
		bool hasFollowTarget = false;
	};

	// Groups on-screen bodies that lie within distance pixels of a group's position, in record
	// order; the combat target always starts a group of its own. The targets are record indices
	// or SIZE_MAX for none.
	std::vector<ProjectedBodyGroup> GroupProjectedBodies(const std::vector<ProjectedBodyRecord> &records, double distance,
		size_t navTarget, size_t combatTarget, size_t followTarget);

	// A body near the ship: its position in the ship's frame (orientation o as nine doubles in
	// matrix storage order, rel relative to the ship) and its point on the "aep" target display,
	// where a body dead ahead lies at (0, 0) and one straight behind at distance 0.5.
	struct NearbyPlacement {
		vector3d local;
		vector2d aep;
	};
	NearbyPlacement PlaceNearbyBody(const vector3d &rel, const double o[9]);

} // namespace KxGui
