// Space: building a star system's bodies and frames, and choosing surface starports' sites.

#include "world/Space.h"

#include "core/Log.h"
#include "core/Random.h"
#include <fmt/format.h>
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "world/Planet.h"
#include "world/Star.h"

#include <algorithm>
#include <cmath>

// ---- Building a star system ----

Seam<Body *(SystemBody *)> Space::stationFactory { "Space.stationFactory", Seams::Game };

// Walks the system tree depth first: makes a node's body and frame, then hands its children the
// frame they belong in. A parent is finished before its children because a surface starport asks
// the planet for its terrain and its rotating frame. starportDirs is shared by the whole recursion
// and collects the sites taken on the current planet.
void Space::GenerateBody(SystemBody *sbody, FrameId parent, std::vector<vector3d> &starportDirs, double time)
{
	const auto super = sbody->GetSuperType();
	const auto type = sbody->type;
	Body *body = nullptr;
	if (type == SystemBody::TYPE_GRAVPOINT) {
		// a barycentre: frames only
	} else if (super == SystemBody::SUPERTYPE_STAR) {
		body = new Star(sbody);
	} else if (type == SystemBody::TYPE_STARPORT_ORBITAL || type == SystemBody::TYPE_STARPORT_SURFACE) {
		// Both the factory being unset and its returning null leave body null. The starport then
		// still gets its frame or site below, which is why those branches test body before using
		// it.
		if (stationFactory)
			body = stationFactory(sbody);
		if (!body)
			Log::Info("Space: no station body for starport \"{}\"\n", sbody->name);
	} else if (super == SystemBody::SUPERTYPE_ROCKY_PLANET || super == SystemBody::SUPERTYPE_GAS_GIANT) {
		body = new Planet(sbody);
		// Directions can only be compared on one sphere, so each planet starts with an empty list.
		starportDirs.clear();
	} else {
		// A type the generators do not know: it gets no body and no frame of its own.
		Log::Info("Space: system body \"{}\" of type {} has no kind of body; its children go under frame \"{}\"\n",
			sbody->name, int(type), Frame::GetFrame(parent)->GetLabel());
		for (SystemBody *child : sbody->GetChildren())
			GenerateBody(child, parent, starportDirs, time);
		return;
	}
	if (body) {
		body->SetLabel(sbody->name);
		body->SetPosition(vector3d());
		AddBody(body);
	}

	FrameId childFrame = parent;
	// The root makes no frame: it takes over the one passed in, and its children go there too.
	if (!sbody->GetParent()) {
		if (body)
			body->SetFrame(parent);
		Frame::GetFrame(parent)->SetBodies(sbody, body);
	} else if (type == SystemBody::TYPE_GRAVPOINT) {
		childFrame = Frame::CreateFrame(parent, sbody->name.c_str(), Frame::FLAG_DEFAULT,
			1.1 * sbody->GetMaxChildOrbitalDistance());
		Frame::GetFrame(childFrame)->SetBodies(sbody, nullptr);
	} else if (super == SystemBody::SUPERTYPE_ROCKY_PLANET || super == SystemBody::SUPERTYPE_GAS_GIANT) {
		const double radius = sbody->GetRadius();
		const double a = sbody->semiMajorAxis.ToDouble() * SystemBody::kAu;
		const double e = sbody->eccentricity.ToDouble();
		const double hill = a * (1.0 - e) * std::cbrt(sbody->GetMass() / (3.0 * sbody->GetParent()->GetMass()));
		// The frame must hold the planet with room to spare, its farthest child and its Hill
		// sphere at closest approach. For an Earth-like planet (a = 1.496e11 m, e = 0.0167, mass
		// ratio 3.0e-6) the Hill term is about 1.47e9 m and beats four radii, 2.5e7 m.
		const double frameRadius = std::max(4.0 * radius, std::max(1.05 * sbody->GetMaxChildOrbitalDistance(), hill));
		const FrameId nonRot = Frame::CreateFrame(parent, sbody->name.c_str(), Frame::FLAG_HAS_ROTATING_CHILD, frameRadius);
		Frame::GetFrame(nonRot)->SetBodies(sbody, body);
		// The planet has two frames: the outer one does not turn and takes moons and orbital
		// starports, the inner one turns and holds the planet itself and what stands on its
		// ground.
		const FrameId rot = Frame::CreateFrame(nonRot, sbody->name.c_str(), Frame::FLAG_ROTATING, body->GetPhysRadius());
		Frame *rotFrame = Frame::GetFrame(rot);
		rotFrame->SetBodies(sbody, body);
		const double period = sbody->rotationPeriod.ToDouble() * 86400.0;
		// A period of zero means no rotation and must not reach the division. One day gives 2π /
		// 86400, about 7.3e-5 rad/s.
		if (period > 0.0)
			rotFrame->SetAngSpeed(2.0 * M_PI / period);
		// The tilt turns the pole away from +y about x, the other way from RotateX's sense.
		matrix3x3d orient = matrix3x3d::RotateX(-sbody->axialTilt.ToDouble());
		// Multiplying on the right applies the phase first, about the planet's own pole, and the
		// tilt afterwards. Swapped, the phase would swing the tilted pole round.
		if (sbody->rotationPhase != fixed())
			orient = orient * matrix3x3d::RotateY(-sbody->rotationPhase.ToDouble());
		rotFrame->SetOrientFromInitial(orient, time);
		body->SetFrame(rot);
		childFrame = nonRot;
	} else if (super == SystemBody::SUPERTYPE_STAR) {
		const double radius = sbody->radius.ToDouble() * 6.955e8;
		double frameRadius = std::max(10.0 * radius, 1.1 * sbody->GetMaxChildOrbitalDistance());
		// A member of a multiple system keeps its frame inside a tenth of its closest approach.
		const double limit = sbody->GetOrbMin().ToDouble() * 1.645578e10;
		// The cap never cuts into the star, since 1.1 radii is the floor. With a radius of 6.955e8
		// m and no children the frame wants 6.955e9 m; a GetOrbMin of 0.3 limits it to about
		// 4.94e9 m.
		if (frameRadius > limit)
			frameRadius = std::max(limit, 1.1 * radius);
		childFrame = Frame::CreateFrame(parent, sbody->name.c_str(), Frame::FLAG_DEFAULT, frameRadius);
		Frame::GetFrame(childFrame)->SetBodies(sbody, body);
		body->SetFrame(childFrame);
	} else if (type == SystemBody::TYPE_STARPORT_SURFACE) {
		// The parent here is the planet's non-rotating frame. The port has to go into its rotating
		// child, or the ground would turn away beneath it.
		const FrameId rot = Frame::GetFrame(parent)->GetRotFrame();
		childFrame = rot;
		Body *planet = Frame::GetFrame(rot)->GetBody();
		const auto *surface = dynamic_cast<const TerrainSurface *>(planet);
		// A surface starport's orbit plane encodes its site: the plane's matrix turns +y into the
		// direction from the planet's centre.
		vector3d dir = sbody->GetOrbit().GetPlane() * vector3d(0, 1, 0);
		matrix3x3d orient = sbody->GetOrbit().GetPlane();
		if (surface) {
			RelocateSurfaceStarport(sbody, planet, dir, orient, starportDirs);
			// Written back so that the system body's orbit and the placed station agree on the
			// site after a move.
			sbody->GetOrbitForEdit().SetPlane(orient);
		}
		if (body) {
			body->SetFrame(rot);
			// GetTerrainHeight measures from the planet's centre, so scaling the unit direction by
			// it sets the station on the ground.
			body->SetPosition(surface ? dir * surface->GetTerrainHeight(dir) : vector3d());
			body->SetOrient(orient);
		}
		// Recorded even when no station body was made, so later ports on this planet keep clear of
		// the site all the same.
		starportDirs.push_back(dir);
	} else if (type == SystemBody::TYPE_STARPORT_ORBITAL) {
		childFrame = Frame::CreateFrame(parent, sbody->name.c_str(), Frame::FLAG_DEFAULT, 20000.0);
		Frame::GetFrame(childFrame)->SetBodies(sbody, body);
		if (body)
			body->SetFrame(childFrame);
	}

	for (SystemBody *child : sbody->GetChildren())
		GenerateBody(child, childFrame, starportDirs, time);
}

// Tests the site given by the orbit plane, then random ones, for dry and level ground. On return
// pos is orient applied to +y, a relation the caller relies on when it stores orient as the plane.
// Without a terrain surface or a system body for the planet, both outputs stay as they were.
void Space::RelocateSurfaceStarport(const SystemBody *sbody, const Body *planet, vector3d &pos, matrix3x3d &orient,
	const std::vector<vector3d> &starportDirs)
{
	const auto *surface = dynamic_cast<const TerrainSurface *>(planet);
	const SystemBody *planetSbody = planet ? planet->GetSystemBody() : nullptr;
	if (!surface || !planetSbody)
		return;
	const double radius = planetSbody->GetRadius();
	orient = sbody->GetOrbit().GetPlane();
	pos = orient * vector3d(0, 1, 0);
	const double delta = 20.0 / radius; // 20 m of arc
	// The radius cancels out, leaving 4 m of height difference over 20 m of ground: a 20 % slope.
	const double tolerance = 0.2 * delta * radius;
	// Smooth means that no feature rises more than 0.8 % above the radius, about 51 km on a planet
	// of 6371 km. As only custom bodies qualify, a generated starport on uneven ground is always a
	// candidate for moving.
	const bool smooth = surface->GetMaxFeatureRadius() / radius - 1.0 <= 0.008 &&
		planetSbody->type != SystemBody::TYPE_PLANET_ASTEROID && sbody->IsCustomBody();

	// Seeding from the body makes the search repeatable: the same system gets the same sites each
	// time it is built.
	const uint32_t seed = sbody->seed;
	Random rng(&seed, 1);
	auto draw = [&rng]() { return double(rng.Int32()) / 4294967296.0; };

	// The best dry site so far, for when no try passes every test. Until a dry one turns up these
	// hold the original site.
	double bestVariation = 1e10;
	vector3d bestPos = pos;
	matrix3x3d bestOrient = orient;
	bool initiallyNotFlat = false, initiallyUnderWater = false;
	vector3d p = pos;
	matrix3x3d o = orient;
	// Try 0 is the original site, so at most 199 random ones follow.
	for (int tries = 0; tries < 200; ++tries) {
		const double h0 = surface->GetTerrainHeight(p) - radius;
		// Offsets along the fixed axes save working out tangents. p can be parallel to one axis at
		// most, so at least four of the six lead across the ground.
		const vector3d offsets[6] = { vector3d(delta, 0, 0), vector3d(-delta, 0, 0), vector3d(0, 0, delta),
			vector3d(0, 0, -delta), vector3d(0, delta, 0), vector3d(0, -delta, 0) };
		bool flat = true;
		double variation = 0.0;
		for (const vector3d &off : offsets) {
			const double v = std::fabs(surface->GetTerrainHeight(p + off) - radius - h0);
			flat = flat && v < tolerance;
			variation = std::max(variation, v);
		}
		bool far = true;
		for (const vector3d &q : starportDirs)
			far = far && (p - q).LengthSqr() >= delta * delta;
		const bool under = h0 <= 0.0;
		// Only the original site's verdict is kept, as it decides below whether to move and what
		// to log.
		if (tries == 0) {
			initiallyNotFlat = !flat;
			initiallyUnderWater = under;
		}
		if (!under && variation < bestVariation) {
			bestVariation = variation;
			bestPos = p;
			bestOrient = o;
		}
		if (!under && flat && far)
			break;
		// Separate declarations fix the order of the draws. Inside the product below, the order of
		// evaluation could differ between compilers and so could the sites.
		const double u1 = draw(), u2 = draw(), u3 = draw();
		o = matrix3x3d::RotateZ(-2.0 * M_PI * u3) * matrix3x3d::RotateY(-2.0 * M_PI * u2) *
			matrix3x3d::RotateX(-2.0 * M_PI * u1);
		p = o * vector3d(0, 1, 0);
	}
	// A site under water is given up even on a smooth planet; uneven ground alone does not move a
	// port there.
	if (initiallyUnderWater || (initiallyNotFlat && !smooth)) {
		pos = bestPos;
		orient = bestOrient;
	}

	// The messages advise editing latitude and longitude, which only a custom definition has.
	if (!sbody->IsCustomBody())
		return;
	const SystemPath &path = sbody->GetPath();
	const std::string tail = fmt::format("\n      Surface starport name: {}, Body name: {}, In sector: x = {}, y = {}, z = {}.\n",
		sbody->name, sbody->GetParent() ? sbody->GetParent()->name : std::string(), path.sectorX, path.sectorY,
		path.sectorZ);
	if (initiallyNotFlat && smooth)
		Log::Info("Warning: Lua custom Systems definition: Surface starport may have landing pads buried. The surface "
				  "starport has not been automatically relocated as the planet appears smooth enough to manually "
				  "relocate easily. This is not an error as such and you may attempt to move the starport to another "
				  "location by changing latitude and longitude fields.{}",
			tail);
	else if (initiallyNotFlat)
		Log::Info("Warning: Lua custom Systems definition: Surface starport has been automatically relocated. This is "
				  "in order to place it on flatter ground to reduce the chance of landing pads being buried. This is "
				  "not an error as such and you may attempt to move the starport to another location by changing "
				  "latitude and longitude fields.{}",
			tail);
	if (initiallyUnderWater)
		Log::Info("Error: Lua custom Systems definition: Surface starport is underwater (height not greater than 0.0) "
				  "and has been automatically relocated. Please move the starport to another location by changing "
				  "latitude and longitude fields.{}",
			tail);
}
