// The path checks: how far a ship keeps from a body, and whether a straight path runs into the
// body of the ship's frame. The fly-to command and the script module's route placement use them.

#include "ship/ShipAICmd.h"
#include "ship/ShipAICmdSupport.h"
#include "station/SpaceStation.h"
#include "world/BodyComponent.h"

#include <algorithm>

using namespace AICmdSupport;

double AIGetEffectiveRadius(const Body *body, const Propulsion *prop)
{
	if (!body)
		return 0.0;
	if (body->IsType(PhysicsObjectType::TERRAINBODY)) {
		double erad = body->GetPhysRadius();
		const DynamicBody *ship = prop ? prop->GetBody() : nullptr;
		const double accel = ship ? Accel(prop, ship, THRUSTER_UP) : 0.0;
		// Without upward thrust no distance balances gravity; the body's radius stands.
		if (accel > 0.0)
			erad = std::max(erad, std::sqrt(kG * body->GetMass() / accel));
		return erad;
	}
	if (body->IsType(PhysicsObjectType::SPACESTATION))
		return double(static_cast<const SpaceStation *>(body)->GetStationType()->parkDistance) + 1000.0;
	return body->GetPhysRadius() + 1000.0;
}

int AICheckCollision(const DynamicBody *ship, const vector3d &pathDir, double pathLen, double targetDist,
	double effRad)
{
	const Frame *frame = Frame::GetFrame(ship->GetFrame());
	const Body *body = frame ? frame->GetBody() : nullptr;
	if (!BodyComponentDB::GetComponent<Propulsion>(ship) || pathLen < 100.0 || !body)
		return 0;
	const vector3d p = ship->GetPosition();
	const double d = p.Length();
	const double r = body->GetPhysRadius();
	const double R = effRad;
	const vector3d &u = pathDir;
	const double s = -p.Dot(u); // how far along the path the point nearest the centre lies
	const double nearSqr = (p + u * s).LengthSqr();
	// A target below the effective radius: only the body itself is in the way.
	if (R > targetDist) {
		if (pathLen <= s)
			return 0;
		if (nearSqr < r * r)
			return r <= d ? 3 : 1;
		return 0;
	}
	// Already below the effective radius: the ship must climb steeply enough, the lower the
	// steeper.
	if (R > d) {
		if (r > d)
			return 1;
		const double f = d == r ? 0.5 : 0.5 * (1.0 - (d - r) / (R - r));
		return d * f > p.Dot(u) ? 2 : 0;
	}
	if (p.Dot(u) > 0.0 || s > pathLen)
		return 0;
	return nearSqr < R * R ? 4 : 0;
}
