// The fly-to, fly-around and hold-position commands and the path checks.

#include "ship/ShipAICmd.h"

#include "core/JsonForms.h"
#include "core/Random.h"
#include "core/SavedGameCorruptException.h"
#include "ship/GunManager.h"
#include "ship/Propulsion.h"
#include "ship/Ship.h"
#include "station/SpaceStation.h"
#include "world/BodyComponent.h"
#include "world/GameContext.h"
#include "world/Projectile.h"
#include "world/Space.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

	// SI units: with a mass in kilograms and a distance in metres, kG * mass / distance² is an
	// acceleration in m/s², comparable with what Accel returns.
	constexpr double kG = 6.67428e-11;

	double StepTime() { return double(GameContext::Get().GetTimeStep()); }

	// A vector shorter than 1e-9 yields the X axis, so callers get a unit vector even when ship
	// and aim point coincide, and no NaN enters the steering.
	vector3d SafeNormalise(const vector3d &v)
	{
		const double l2 = v.LengthSqr();
		return l2 < 1e-18 ? vector3d(1.0, 0.0, 0.0) : v / std::sqrt(l2);
	}

	// The mass that pulls a ship: a terrain body's, none for anything else.
	double GravMass(const Body *body)
	{
		return body && body->IsType(PhysicsObjectType::TERRAINBODY) ? body->GetMass() : 0.0;
	}

	// Acceleration from the thrusters of one direction. A massless body gives 0, so callers that
	// divide by the result must test it first.
	double Accel(const Propulsion *prop, const DynamicBody *body, ShipTypeThruster dir)
	{
		const double mass = body->GetMass();
		return mass > 0.0 ? double(prop->GetThrust(dir)) / mass : 0.0;
	}

	double MinAccel(const Propulsion *prop, const DynamicBody *body)
	{
		const double mass = body->GetMass();
		return mass > 0.0 ? double(prop->GetMinThrust()) / mass : 0.0;
	}

	// What every flying command does first by the ship's flight state: true to go on.
	bool FlightStatePreamble(DynamicBody *body)
	{
		// Bodies that are not ships have no flight state to leave, so the command may steer them
		// at once.
		if (!body->IsType(PhysicsObjectType::SHIP))
			return true;
		Ship *ship = static_cast<Ship *>(body);
		// Undocking and blasting off are started here and the step is given up. The command calls
		// this again on its next step and goes on once the state reads FLYING.
		switch (ship->GetFlightState()) {
		case ShipFlightState::FLYING: ship->SetWheelState(false); return true;
		case ShipFlightState::DOCKED: ship->Undock(); return false;
		case ShipFlightState::LANDED: ship->BlastOff(); return false;
		default: return false;
		}
	}

	// An unknown id gives kNoFrame, which lets the frame-tree climb in AICmdFlyTo::TimeStepUpdate
	// stop without a test of its own.
	FrameId NonRotOf(FrameId id)
	{
		const Frame *f = Frame::GetFrame(id);
		return f ? f->GetNonRotFrame() : kNoFrame;
	}

	// Text longer than kStatusTextSize - 1 characters is cut off, so a long label shortens the
	// status line instead of overrunning the buffer.
	std::string Format(const char *fmt, auto... args)
	{
		char buf[AICommand::kStatusTextSize];
		std::snprintf(buf, sizeof(buf), fmt, args...);
		return buf;
	}

	// Climbs parent by parent until a lookup fails and returns the last id that was found. An id
	// that names no frame comes back unchanged.
	FrameId RootOf(FrameId id)
	{
		for (const Frame *f = Frame::GetFrame(id); f; f = Frame::GetFrame(f->GetParent()))
			id = f->GetId();
		return id;
	}

	// Index 0 means "no body". The SaveToJson methods write it when there is no space, and the
	// PostLoadFixup methods turn it back into a null pointer.
	Body *BodyAt(Space *space, uint32_t index)
	{
		return index ? space->GetBodyByIndex(index) : nullptr;
	}

} // namespace

// Path checks.

double AIGetEffectiveRadius(const Body *body, const Propulsion *prop)
{
	if (!body)
		return 0.0;
	if (body->IsType(PhysicsObjectType::TERRAINBODY)) {
		// The height at which gravity equals the upward thrust: kG * M / r² = a gives r = sqrt(kG
		// * M / a). With M = 6e24 kg and a = 2.5 m/s² that is about 12,660 km. With a = 10 it is
		// about 6,330 km, and a body of 6,400 km radius keeps its own radius.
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

// Tests a straight path against the body at the origin of the ship's frame. 0 means clear, 1 that
// the ship is below the surface, 2 to 4 that a detour is needed. pathDir must be a unit vector,
// since distances along the path are taken from dot products with it.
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
	// s is how far along the path the closest approach to the body's centre lies, negative if
	// already passed. nearSqr is the squared distance from the centre at that point.
	const double s = -p.Dot(u);
	const double nearSqr = (p + u * s).LengthSqr();
	// An aim point inside the effective radius can't be reached without entering it, so here the
	// physical surface counts instead. A path that ends before its closest approach is still
	// descending and passes as clear.
	if (R > targetDist) {
		if (pathLen <= s)
			return 0;
		if (nearSqr < r * r)
			return r <= d ? 3 : 1;
		return 0;
	}
	// The ship is inside the effective radius and wants to leave it. The path must climb steeply
	// enough, and the demand eases with height. With r = 1000, R = 2000 and d = 1500, f is 0.25,
	// so a path more than about 75 degrees from straight up returns 2. At the surface the limit is
	// 60 degrees.
	if (R > d) {
		if (r > d)
			return 1;
		const double f = d == r ? 0.5 : 0.5 * (1.0 - (d - r) / (R - r));
		return d * f > p.Dot(u) ? 2 : 0;
	}
	// Ship and aim point are both outside R. Flying away from the body, or stopping short of the
	// closest approach, can't cut the sphere.
	if (p.Dot(u) > 0.0 || s > pathLen)
		return 0;
	return nearSqr < R * R ? 4 : 0;
}

// Fly-to.

AICmdFlyTo::AICmdFlyTo(DynamicBody *ship, Body *target) :
	AICommand(ship, ShipAICmdName::CMD_FLYTO),
	m_target(target)
{
	// Turns on the final turn towards the target at the end of TimeStepUpdate.
	m_isFlyTo = true;
	// m_dist is where the flight stops short of the target: four effective radii from the centre
	// of a terrain body, 15 km from anything else.
	m_dist = target && target->IsType(PhysicsObjectType::TERRAINBODY) ? 4.0 * AIGetEffectiveRadius(target, m_prop) : 15000.0;
	if (target && target->IsType(PhysicsObjectType::SPACESTATION) &&
		static_cast<SpaceStation *>(target)->IsGroundStation()) {
		// A surface station is not intercepted: the flight goes to a point high above it.
		m_targframe = target->GetFrame();
		// The offset is in the coordinates of the station's frame, 15 km along the station's own Y
		// axis. With m_target null, TimeStepUpdate steers by m_targframe and m_posoff.
		m_posoff = target->GetPosition() + target->GetOrient().VectorY() * 15000.0;
		m_target = nullptr;
	}
	// This must test the argument, as m_target may have been cleared just above. For a surface
	// station already within 15 km it leaves neither target nor frame, which TimeStepUpdate
	// reports as finished.
	if (target && ship && ship->GetPositionRelTo(target).LengthSqr() < 15000.0 * 15000.0)
		m_targframe = kNoFrame;
}

// Flies to a point given in targetFrame. A positive endVel makes it a fly-by that ends as the
// point is passed, not a stop. A tangent leg also ends when the ship changes frame, which
// AICmdFlyAround relies on to plan the next leg.
AICmdFlyTo::AICmdFlyTo(DynamicBody *ship, FrameId targetFrame, const vector3d &posOff, double endVel, bool tangent) :
	AICommand(ship, ShipAICmdName::CMD_FLYTO),
	m_targframe(targetFrame),
	m_posoff(posOff),
	m_endvel(endVel),
	m_tangent(tangent)
{
}

AICmdFlyTo::AICmdFlyTo(const Json &aiObj, int depth) :
	AICommand(aiObj, ShipAICmdName::CMD_FLYTO, depth)
{
	// Only the index is known at this stage. PostLoadFixup turns it into a pointer, so it has to
	// run before the first step.
	m_targetIndex = AISaved::Index(aiObj, "index_for_target");
	m_dist = AISaved::Number(aiObj, "dist");
	m_targframe = AISaved::Index(aiObj, "target_frame");
	m_posoff = AISaved::Vector(aiObj, "pos_off");
	m_endvel = AISaved::Number(aiObj, "end_vel");
	m_tangent = AISaved::Boolean(aiObj, "tangent");
	m_state = int32_t(AISaved::Integer(aiObj, "state"));
	// A save without this field loads as not recovering.
	m_suicideRecovery = aiObj.contains("suicide_recovery") ? AISaved::Boolean(aiObj, "suicide_recovery") : false;
}

void AICmdFlyTo::SaveToJson(Json &obj, Space *space)
{
	// A detour is rebuilt by the steps after loading.
	m_child.reset();
	Json aiObj = Json::object();
	SaveCommonToJson(aiObj, space);
	aiObj["index_for_target"] = space ? space->GetIndexForBody(m_target) : 0u;
	aiObj["dist"] = m_dist;
	aiObj["target_frame"] = uint32_t(m_targframe);
	JsonUtils::VectorToJson(aiObj["pos_off"], m_posoff);
	aiObj["end_vel"] = m_endvel;
	aiObj["tangent"] = m_tangent;
	aiObj["state"] = m_state;
	aiObj["suicide_recovery"] = m_suicideRecovery;
	obj["ai_command"] = std::move(aiObj);
}

void AICmdFlyTo::PostLoadFixup(Space *space)
{
	AICommand::PostLoadFixup(space);
	m_target = BodyAt(space, m_targetIndex);
	LookUpPropulsion();
	// The first step re-takes the reference direction unless the ship sits in the target's frame.
	m_frame = m_target ? m_target->GetFrame() : kNoFrame;
}

void AICmdFlyTo::OnDeleted(const Body *removedBody)
{
	AICommand::OnDeleted(removedBody);
	// Without the target and with no target frame, the next step ends the command.
	if (m_target == removedBody)
		m_target = nullptr;
}

std::string AICmdFlyTo::GetStatusText() const
{
	if (m_child)
		return m_child->GetStatusText();
	if (m_target)
		return Format("Intercept: %s, dist %.1fkm, state %i", m_target->GetLabel().c_str(), m_dist / 1000.0, int(m_state));
	const Frame *f = Frame::GetFrame(m_targframe);
	return Format("FlyTo: %s, dist %.1fkm, endvel %.1fkm/s, state %i", f ? f->GetLabel().c_str() : "",
		m_posoff.Length() / 1000.0, m_endvel / 1000.0, int(m_state));
}

bool AICmdFlyTo::TimeStepUpdate()
{
	DynamicBody *ship = m_dBody;
	// In these step methods false means "still running" and true means "finished", so a ship that
	// can't be steered now keeps its command.
	if (!ship || !ship->IsType(PhysicsObjectType::SHIP) || !m_prop)
		return false;
	if (!FlightStatePreamble(ship))
		return false;
	if (!m_target && m_targframe == kNoFrame)
		return true;

	const double dt = StepTime();
	const FrameId shipFrameId = ship->GetFrame();
	const Frame *shipFrame = Frame::GetFrame(shipFrameId);
	if (!shipFrame)
		return false;
	const vector3d ppos = ship->GetPosition();
	const vector3d pvel = ship->GetVelocity();
	const double mass = ship->GetMass();

	// The aim point and its velocity in the ship's frame.
	vector3d targpos, targvel;
	if (m_target) {
		targpos = m_target->GetPositionRelTo(shipFrameId);
		// The aim point sits m_dist short of the target on the line from the ship. At 100 km with
		// m_dist 15 km it is 85 km ahead. At 10 km it is 5 km behind the ship, which makes it back
		// off.
		targpos -= SafeNormalise(targpos - ppos) * m_dist;
		targvel = m_target->GetVelocityRelTo(shipFrameId);
	} else {
		const Frame *tf = Frame::GetFrame(m_targframe);
		if (!tf)
			return true;
		const matrix3x3d orient = tf->GetOrientRelTo(shipFrameId);
		targpos = orient * m_posoff + tf->GetPositionRelTo(shipFrameId);
		targvel = tf->GetVelocityRelTo(shipFrameId);
		// A point fixed in a spinning frame moves with the spin: w about Y crossed with the offset
		// gives (w·z, 0, -w·x). From inside that same frame the point stands still, so the term is
		// left out.
		if (m_targframe != shipFrameId && tf->IsRotating()) {
			const double w = tf->GetAngSpeed();
			targvel += orient * vector3d(w * m_posoff.z, 0.0, -w * m_posoff.x);
		}
	}

	// A target in another branch of the frame tree: approach the outermost body in between.
	{
		FrameId f = NonRotOf(m_target ? m_target->GetFrame() : m_targframe);
		const FrameId shipNonRot = shipFrame->GetNonRotFrame();
		Body *between = nullptr;
		// Climbs from the target's frame towards the root. Later bodies overwrite earlier ones, so
		// between ends as the outermost. The body is taken before the radius test, so the frame
		// that already holds the ship counts too.
		while (f != kNoFrame && f != shipNonRot) {
			const Frame *fr = Frame::GetFrame(f);
			if (fr->GetBody())
				between = fr->GetBody();
			if (ship->GetPositionRelTo(f).Length() < fr->GetRadius())
				break;
			if (fr->GetParent() == kNoFrame)
				break;
			f = NonRotOf(fr->GetParent());
		}
		if (between && m_prop) {
			const vector3d toBody = between->GetPositionRelTo(shipFrameId) - ppos;
			// Stops 1.5 effective radii short of the body in between. The heading stays on the
			// real aim point and only the range is cut, and only if that shortens it. With the
			// body 1,000,000 km off and an effective radius of 10,000 km, the range becomes
			// 985,000 km.
			const double x = toBody.Length() - 1.5 * AIGetEffectiveRadius(between, m_prop);
			const vector3d toAim = targpos - ppos;
			if (x <= toAim.Length()) {
				targpos = ppos + SafeNormalise(toAim) * x;
				targvel = between->GetVelocityRelTo(shipFrameId);
			}
		}
	}

	const vector3d rel = targpos - ppos;
	const double reldist = rel.Length();
	Body *body = shipFrame->GetBody();
	const double erad = AIGetEffectiveRadius(body, m_prop);
	const double bodyMass = GravMass(body);

	// A dive that would end in the ground: pull out of it first.
	if (body && m_prop) {
		// Positions in the ship's frame are measured from its body's centre, so ppos.Length() is
		// the distance to that centre.
		const double d = ppos.Length();
		const vector3d vdir = SafeNormalise(pvel);
		bool recover = false;
		if (d <= 100.0 * erad && -ppos.Dot(vdir) >= 0.0) {
			const double along = -ppos.Dot(vdir);
			// Squared distance by which the present straight course misses the centre.
			const double q2 = (ppos + vdir * along).LengthSqr();
			// Once started, a recovery is not tested for speed again. It lasts until the course
			// misses the whole effective radius, which keeps it from switching on and off around
			// the speed limit.
			if (q2 > erad * erad || m_suicideRecovery) {
				m_suicideRecovery = q2 <= erad * erad;
				recover = m_suicideRecovery;
			} else {
				// A target below the effective radius lowers the sphere to be missed, so a wanted
				// descent doesn't count as a dive.
				const double r = std::min(targpos.Length(), erad);
				if (q2 > r * r) {
					m_suicideRecovery = false;
				} else {
					// Distance along the course to the point where it enters the sphere of radius
					// r.
					const double s = along - std::sqrt(r * r - q2);
					const double afwd = Accel(m_prop, ship, THRUSTER_FORWARD);
					if (s <= 100.0)
						m_suicideRecovery = false;
					else if (r > 0.0 && d > 0.0 && pvel.LengthSqr() > 2.0 * (afwd * s - kG * bodyMass * (d - r) / (r * d)))
						m_suicideRecovery = recover = true;
					else
						m_suicideRecovery = false;
				}
			}
		} else {
			m_suicideRecovery = false;
		}
		if (recover) {
			// n is the normal of the plane of flight. m lies in that plane at right angles to the
			// velocity, on the side away from the body, so upward thrust along m bends the course
			// off the ground.
			const vector3d n = SafeNormalise(pvel.Cross(ppos));
			const vector3d m = SafeNormalise(n.Cross(pvel));
			const double s2 = reldist > 1.0 ? n.Dot(rel) / reldist : 0.0;
			const double pl2 = ppos.LengthSqr();
			const double g = pl2 > 0.0 ? kG * bodyMass / pl2 : 0.0;
			// When gravity takes more than 0.9 of the upward thrust, the ship faces along its
			// velocity and speeds up. Otherwise it faces backwards and brakes.
			const double k = g > 0.9 * Accel(m_prop, ship, THRUSTER_UP) ? 1.0 : -1.0;
			const double ang = m_prop->TurnToDirection(pvel * k, 0.0);
			m_prop->RollToUpDirection(m, 0.0);
			// The thrusters stay off until the nose is within 0.05 rad, since thrust in a wrong
			// attitude could push the ship down. The sideways part steers towards the aim point at
			// up to full power. The factor k flips it because left and right swap when the ship
			// flies backwards.
			if (ang < 0.05)
				m_prop->SetLinThrusterState(vector3d(std::clamp(s2, -0.02, 0.02) * k * 50.0, 1.0, -1.0));
			else
				m_prop->SetLinThrusterState(vector3d(0.0));
			return false;
		}
	} else if (!body) {
		// Without a frame body the flag keeps its value.
	} else {
		m_suicideRecovery = false;
	}

	const vector3d reldir = SafeNormalise(rel);
	vector3d relvel = targvel - pvel;

	// A detour holds its target point in the old frame's coordinates, so it is dropped on a frame
	// change. m_frame is kNoFrame before the first step, which keeps a new tangent leg from ending
	// at once.
	if (shipFrameId != m_frame) {
		m_child.reset();
		if (m_tangent && m_frame != kNoFrame)
			return true;
		// Reference direction for the fly-by test below. It is taken once per frame, so that the
		// test can see the aim point swing past.
		m_reldir = reldir;
		m_frame = shipFrameId;
	}

	// The path check against the frame's body.
	const Frame *targFrame = Frame::GetFrame(m_targframe);
	// A body that is itself the target is not an obstacle. A tangent leg around the frame's body
	// is already part of a detour, and checking it would start another detour inside it.
	const bool skip = (!m_target || m_target == body) &&
		(!targFrame || (m_tangent && targFrame->GetBody() == body));
	if (!skip) {
		const int c = AICheckCollision(ship, reldir, reldist, targpos.Length(), erad);
		// Below the surface: stand still until the nose points outwards, then climb at 1,000 m/s.
		if (c == 1) {
			const double ang = m_prop->TurnToDirection(ppos, 0.0);
			if (ang < 0.05)
				m_prop->MatchVelocity(ppos.NormalizedSafe() * 1000.0, vector3d(1.0));
			else
				m_prop->MatchVelocity(vector3d(0.0), vector3d(1.0));
			m_state = -1;
			return false;
		}
		if (c > 1) {
			AICmdFlyAround *around = dynamic_cast<AICmdFlyAround *>(m_child.get());
			if (!around) {
				// The zero speed makes AICmdFlyAround work out its own orbit speed. The 5 percent
				// margin keeps the orbit outside the radius that raised the alarm.
				around = new AICmdFlyAround(ship, body, erad * 1.05, 0.0, 1);
				m_child.reset(around);
			}
			// The aim point moves with the target and the ship's frame, so it is handed over again
			// on each step before the child runs.
			around->SetTargPos(targpos);
			around->SetTargMode(0);
			ProcessChild();
			// Negative states record that the path was blocked or the speed unmatched, so the
			// branch below can tell when normal flight resumes.
			m_state = -c;
			return false;
		}
		m_child.reset();
		// The path is clear again. A tangent leg has done its job, while a normal flight picks its
		// braking style anew: state 1, turned about on the main thrusters, beyond 10,000 km, and
		// state 0, nose first, when nearer.
		if ((m_state >= -5 && m_state <= -1) || m_state == -6) {
			if (m_tangent && m_state != -6)
				return true;
			m_state = reldist > 1e7 ? 1 : 0;
		}
	}

	// How hard the ship can brake.
	const double decel = Accel(m_prop, ship, m_state != 0 ? THRUSTER_FORWARD : THRUSTER_REVERSE);
	const double plen = ppos.Length();
	const double cosang = plen > 0.0 ? (ppos / plen).Dot(reldir) : 0.0;
	const double g = body && !body->IsType(PhysicsObjectType::SPACESTATION) && plen > 0.0 ? kG * bodyMass / (plen * plen) : 0.0;
	// Gravity helps braking on the way out and works against it on the way in. With 10 m/s² of
	// thrust and 4 m/s² of gravity, a flight straight down can brake at only 6.
	const double decel2 = decel + cosang * g;
	double dmax = std::max(0.0, decel2);
	const double fwdAccel = Accel(m_prop, ship, THRUSTER_FORWARD);

	// A target ship that accelerates.
	if (m_target && m_target->IsType(PhysicsObjectType::SHIP)) {
		const DynamicBody *t = static_cast<const DynamicBody *>(m_target);
		const double tmass = t->GetMass();
		// The target's acceleration from the last force on it, turned into the axes of the ship's
		// frame.
		vector3d a = tmass > 0.0 ? Frame::GetFrame(t->GetFrame())->GetOrientRelTo(shipFrameId) * t->GetLastForce() / tmass : vector3d(0.0);
		double dd = a.Dot(reldir);
		// A target thrusting towards the ship without being marked as braking has its acceleration
		// counted at half.
		if (dd < 0.0 && !t->IsDecelerating()) {
			a *= 0.5;
			dd = a.Dot(reldir);
		}
		relvel += a * dt;
		// The floor of a tenth of the forward acceleration keeps dmax from falling to zero when a
		// target accelerates hard towards the ship.
		dmax = std::max(0.1 * fwdAccel, dmax + dd);
	}

	// relvel is target minus ship, so v is negative while the ship closes in.
	const double v = reldir.Dot(relvel);
	// Time to stop over the remaining distance, sqrt(2 * distance / dmax): 20 km at 4 m/s² takes
	// 100 s. It is at least one step, so the divisions by ctime hold, and the huge value without
	// braking power makes the sideways demand vanish.
	const double ctime = decel2 < 0.0 ? dt : std::max(dt, dmax > 0.0 ? std::sqrt(2.0 * reldist / dmax) : 1e30);
	const vector3d perp = relvel - reldir * v;
	const double sidespeed = perp.Length();
	const vector3d sidedir = sidespeed > 1e-30 ? perp / sidespeed : vector3d(0.0);

	// Closing too fast, or drifting sideways too fast: match the aim point first.
	if ((-v - m_endvel) > (ctime + dt) * dmax || sidespeed / (ctime / 2.0) > dmax) {
		m_prop->TurnToDirection(relvel, 0.0);
		m_prop->MatchVelocity(targvel, vector3d(1.0));
		m_state = -5;
		return false;
	}

	const double sideaccel = sidespeed / (ctime / 2.0);
	// The thrust budget is shared at right angles: of 10 m/s², a sideways need of 6 leaves 8 for
	// braking along the line.
	const double linaccel = std::sqrt(std::max(0.0, dmax * dmax - sideaccel * sideaccel));
	double ivel = linaccel < 1e-10 ? 0.0 : Propulsion::CalcIdealSpeed(reldist, m_endvel, linaccel);

	// When chasing a ship, the part of the delta-v equal to the ship's speed relative to the root
	// frame is held back.
	double dv = m_prop->GetDeltaVAboveReserve();
	if (m_target && m_target->IsType(PhysicsObjectType::SHIP))
		dv -= ship->GetVelocityRelTo(RootOf(shipFrameId)).Length();
	// With less than about 1.1 times the closing speed left in delta-v, the ship coasts instead of
	// speeding up, so that it can still brake.
	if (-v < ivel && 0.9 * dv < -v)
		ivel = -v;

	// How much closing speed is lacking: closing at 800 m/s with 1,000 wanted gives 200. A
	// negative value means braking.
	const double need = v + ivel;
	const double stepMax = fwdAccel * dt;
	// The change along the line is held to what the forward thrusters give in one step. The
	// sideways part is capped at the drift itself so that it can't overshoot.
	vector3d change = reldir * std::clamp(need, -stepMax, stepMax) + sidedir * std::min(2.0 * sideaccel * dt, sidespeed);
	ship->SetDecelerating(need <= 0.0);
	change = ship->GetOrient().Transpose() * change;
	if (need <= 0.0)
		m_prop->ChangeVelocityBy(change, vector3d(1.0));
	else
		m_prop->ChangeVelocityAlongDirection(change);

	// Which way to face.
	vector3d head = reldir;
	bool stayed0 = false;
	if (m_state == 0) {
		// Nose-first braking no longer keeps up with the ideal speed, so switch to state 1 and
		// brake with the main thrusters.
		if (need < -1.2 * linaccel * dt)
			m_state = 1;
		else
			stayed0 = true;
	}
	// Turns the ship about while up to 60 steps of acceleration are still lacking, so that it
	// already faces backwards when braking begins.
	if (m_state == 1 && need != 0.0 && 60.0 * linaccel * dt > need)
		head = -reldir;
	if (linaccel > 0.001 || std::fabs(sideaccel) > 0.001) {
		// The nose leans so that the thrust also cancels drift. Braking nose first pushes
		// backwards, hence the opposite lean.
		const double s = stayed0 && need <= 0.0 ? -sideaccel : sideaccel;
		head = head * linaccel + sidedir * s;
	}

	if (m_state < 3) {
		m_prop->TurnToDirection(head, 0.0);
		if (body && body->IsType(PhysicsObjectType::PLANET) && ppos.LengthSqr() < 2.0 * erad * erad)
			m_prop->RollToUpDirection(ppos, 0.0);
		// A fly-by is over once the direction to the aim point has swung more than about 26
		// degrees from the reference.
		if (m_endvel > 0.0)
			return m_reldir.Dot(reldir) < 0.9;
		// Arrived when the rest is shorter than the weakest thruster covers from standstill in one
		// step: with 10 m/s² and a 1 s step, 5 m.
		if (mass > 0.0 && 0.5 * (double(m_prop->GetMinThrust()) / mass) * dt * dt > reldist)
			m_state = 3;
		return false;
	}

	// State 3: the place is reached, and the ship turns to the target, or to its frame's centre,
	// to within 5 degrees. Above X100 this turn is skipped.
	if (GameContext::Get().GetTimeAccel() <= GameContext::TimeAccel::X100 && m_isFlyTo) {
		vector3d dir;
		if (m_target)
			dir = m_target->GetPositionRelTo(shipFrameId) - ppos;
		else
			dir = ppos.LengthSqr() > 0.0 ? -ppos : vector3d(-1.0, 0.0, 0.0);
		if (m_prop->TurnToDirection(dir, 0.0) > 0.0872664626)
			return false;
	}
	// Stops the rotation before finishing, so the ship isn't left spinning without a command.
	m_prop->MatchModelAngularVelocity(vector3d(0.0), vector3d(1.0), false);
	return true;
}

// Fly-around.

AICmdFlyAround::AICmdFlyAround(DynamicBody *ship, Body *obstructor, double altFactor, int32_t mode) :
	AICommand(ship, ShipAICmdName::CMD_FLYAROUND)
{
	// altFactor counts in physical radii of the obstructor. The zero speed makes Configure work
	// one out.
	Configure(obstructor, altFactor * (obstructor ? obstructor->GetPhysRadius() : 0.0), 0.0, mode);
}

AICmdFlyAround::AICmdFlyAround(DynamicBody *ship, Body *obstructor, double alt, double vel, int32_t mode) :
	AICommand(ship, ShipAICmdName::CMD_FLYAROUND)
{
	Configure(obstructor, alt, vel, mode);
}

AICmdFlyAround::AICmdFlyAround(const Json &aiObj, int depth) :
	AICommand(aiObj, ShipAICmdName::CMD_FLYAROUND, depth)
{
	m_obstructorIndex = AISaved::Index(aiObj, "index_for_obstructor");
	m_vel = AISaved::Number(aiObj, "vel");
	m_alt = AISaved::Number(aiObj, "alt");
	m_targmode = int32_t(AISaved::Integer(aiObj, "targ_mode"));
}

void AICmdFlyAround::Configure(Body *obstructor, double alt, double vel, int32_t mode)
{
	m_obstructor = obstructor;
	m_vel = vel;
	m_targmode = mode;
	// m_alt is measured from the obstructor's centre, not its surface. It is raised to the
	// effective radius, then held to 95 percent of the frame's radius so that the orbit stays
	// within the obstructor's frame.
	m_alt = std::max(alt, AIGetEffectiveRadius(obstructor, m_prop));
	if (obstructor) {
		const Frame *f = Frame::GetFrame(NonRotOf(obstructor->GetFrame()));
		if (f)
			m_alt = std::min(m_alt, 0.95 * f->GetRadius());
	}
	// Mode 2 gets the free circular orbit speed, sqrt(kG * M / r). The others fly faster and spend
	// 0.8 of the weakest acceleration on holding the curve. With kG * M = 4e14, r = 10,000 km and
	// 5 m/s², that is about 8,940 m/s instead of 6,320.
	const double a = mode != 2 && m_prop && m_dBody ? MinAccel(m_prop, m_dBody) : 0.0;
	const double gm = kG * GravMass(obstructor);
	if (vel < 1e-30 && m_alt > 0.0)
		m_vel = std::sqrt(gm / m_alt + m_alt * 0.8 * a);
}

void AICmdFlyAround::SaveToJson(Json &obj, Space *space)
{
	m_child.reset();
	Json aiObj = Json::object();
	SaveCommonToJson(aiObj, space);
	aiObj["index_for_obstructor"] = space ? space->GetIndexForBody(m_obstructor) : 0u;
	aiObj["vel"] = m_vel;
	aiObj["alt"] = m_alt;
	aiObj["targ_mode"] = m_targmode;
	obj["ai_command"] = std::move(aiObj);
}

void AICmdFlyAround::PostLoadFixup(Space *space)
{
	AICommand::PostLoadFixup(space);
	m_obstructor = BodyAt(space, m_obstructorIndex);
	LookUpPropulsion();
}

std::string AICmdFlyAround::GetStatusText() const
{
	if (m_child)
		return m_child->GetStatusText();
	return Format("FlyAround: alt %.1fkm, vel %.1fkm/s, mode %i", m_alt / 1000.0, m_vel / 1000.0, int(m_targmode));
}

// Orbit speed, lowered when the target lies inside the orbit sphere. Reverse thrust must be able
// to stop the ship within dist (v² = 2 * a * dist), and one step must not carry it further than
// the height between orbit and target, with 5 percent of m_alt as the least allowance.
double AICmdFlyAround::LimitSpeed(double dist, double targRadius) const
{
	if (targRadius > m_alt)
		return m_vel;
	const double dt = StepTime();
	const double reverse = m_prop && m_dBody ? Accel(m_prop, m_dBody, THRUSTER_REVERSE) : 0.0;
	double v = std::min(m_vel, std::sqrt(2.0 * reverse * dist));
	if (dt > 0.0)
		v = std::min(v, std::max(m_alt - targRadius, 0.05 * m_alt) / dt);
	return v;
}

bool AICmdFlyAround::TimeStepUpdate()
{
	DynamicBody *ship = m_dBody;
	if (!ship || !m_obstructor || !m_prop)
		return false;
	if (ship->IsType(PhysicsObjectType::SHIP)) {
		if (static_cast<Ship *>(ship)->GetFlightState() == ShipFlightState::JUMPING)
			return false;
		// A tangent leg in progress runs to its end before the orbit steering takes over again.
		if (!ProcessChild())
			return false;
		if (!FlightStatePreamble(ship))
			return false;
	}
	const double dt = StepTime();
	const FrameId shipFrameId = ship->GetFrame();
	const vector3d ppos = ship->GetPosition();
	const vector3d pvel = ship->GetVelocity();

	// Mode 0 heads for the point set by SetTargPos. The other modes aim far ahead along the
	// present velocity, so the ship keeps going round in its plane.
	const vector3d targpos = m_targmode == 0 ? m_targpos : SafeNormalise(pvel) * ppos.LengthSqr();
	const vector3d obspos = m_obstructor->GetPositionRelTo(shipFrameId) - ppos;
	const double od = obspos.Length();
	const vector3d rel = targpos - ppos;

	// Too far outside the orbit, or moving away from the target point: the orbit steering below
	// isn't used and a straight leg leads back to the sphere.
	if (od > 1.1 * m_alt || rel.Dot(pvel) < 0.0) {
		// Fly a tangent leg to where the line of sight touches the orbit sphere.
		const FrameId f = NonRotOf(m_obstructor->GetFrame());
		const Frame *shipFrame = Frame::GetFrame(shipFrameId);
		vector3d P = ship->GetPositionRelTo(f);
		// No tangent exists from inside the sphere, so the start point is moved out to 1.02 times
		// m_alt.
		if (P.Length() < 1.02 * m_alt)
			P = SafeNormalise(P) * (1.02 * m_alt);
		const vector3d T = shipFrame->GetOrientRelTo(f) * targpos + shipFrame->GetPositionRelTo(f);
		// At right angles to P, in the plane of P and T, on T's side. This picks the tangent point
		// that leads round towards the target.
		const vector3d D = SafeNormalise(P.Cross(T).Cross(P));
		const double P2 = P.LengthSqr();
		// L is the length of the tangent from P to the sphere. With |P| = 5 and m_alt = 3 it is 4,
		// and the tangent point is 1.8 along P plus 2.4 along D, which is again 3 from the centre.
		const double L = std::sqrt(std::max(0.0, P2 - m_alt * m_alt));
		const vector3d tpoint = P * (m_alt * m_alt / P2) + D * (m_alt * L / std::sqrt(P2));
		double speed = m_vel;
		if (m_targmode == 0)
			speed = od + T.LengthSqr() > rel.LengthSqr() ? 0.0 : LimitSpeed((T - tpoint).Length(), T.Length());
		// The new leg replaces a finished one. It is given in the non-rotating frame, where the
		// tangent point doesn't spin with the body.
		m_child.reset(new AICmdFlyTo(ship, f, tpoint, speed, true));
		ProcessChild();
		return false;
	}

	const vector3d obsdir = obspos / od;
	const double v = m_targmode == 0 ? LimitSpeed(rel.Length(), targpos.Length()) : m_vel;
	// The direction along the orbit: the part of the way to the target that is at right angles to
	// the line to the obstructor.
	const vector3d D = SafeNormalise(obsdir.Cross(rel).Cross(obsdir));
	// Inside the obstructor's radius the ship first turns outwards and then climbs straight out at
	// 1,000 m/s.
	if (m_obstructor->GetPhysRadius() > od) {
		const double ang = m_prop->TurnToDirection(-obsdir, 0.0);
		m_prop->MatchVelocity(ang < 0.05 ? -obsdir * 1000.0 : vector3d(0.0), vector3d(1.0));
		return false;
	}
	const vector3d tv = D * v;
	// Height error after one more step of straight flight. Exactly on a 1,000 km orbit, a 10 km
	// step along the tangent ends 50 m too high, and the correction towards the obstructor bends
	// the path round.
	const double err = (obspos + tv * dt).Length() - m_alt;
	const double ivel = Propulsion::CalcIdealSpeed(err, 0.0, MinAccel(m_prop, ship));
	m_prop->MatchVelocity(obsdir * ivel + tv, vector3d(1.0));
	m_prop->TurnToDirection(D, 0.0);
	m_prop->RollToUpDirection(-obsdir, 0.0);
	// m_targmode also serves as a counter here: a step with nearly idle thrusters raises it, and
	// two such steps take it from 2 to 4, which ends the command in a free orbit. Modes 0 and 1
	// don't finish here.
	if (m_targmode >= 2) {
		if (m_prop->GetLinThrusterState().LengthSqr() < 0.01)
			++m_targmode;
		if (m_targmode == 4) {
			m_prop->SetLinThrusterState(vector3d(0.0));
			return true;
		}
	}
	return false;
}

// Hold position.

AICmdHoldPosition::AICmdHoldPosition(DynamicBody *ship) :
	AICommand(ship, ShipAICmdName::CMD_HOLDPOSITION)
{
}

AICmdHoldPosition::AICmdHoldPosition(const Json &aiObj, int depth) :
	AICommand(aiObj, ShipAICmdName::CMD_HOLDPOSITION, depth)
{
}

bool AICmdHoldPosition::TimeStepUpdate()
{
	// Asks for zero velocity on every step and returns false, so the command holds until something
	// else replaces it.
	if (m_prop)
		m_prop->MatchVelocity(vector3d(0.0), vector3d(1.0));
	return false;
}

void AICmdHoldPosition::SaveToJson(Json &obj, Space *space)
{
	Json aiObj = Json::object();
	SaveCommonToJson(aiObj, space);
	obj["ai_command"] = std::move(aiObj);
}

void AICmdHoldPosition::PostLoadFixup(Space *space)
{
	AICommand::PostLoadFixup(space);
	LookUpPropulsion();
}

// Formation.

AICmdFormation::AICmdFormation(DynamicBody *ship, DynamicBody *leader, const vector3d &offset) :
	AICommand(ship, ShipAICmdName::CMD_FORMATION),
	m_target(leader),
	m_posOff(offset)
{
}

AICmdFormation::AICmdFormation(const Json &aiObj, int depth) :
	AICommand(aiObj, ShipAICmdName::CMD_FORMATION, depth)
{
	m_targetIndex = AISaved::Index(aiObj, "index_for_target");
	m_posOff = AISaved::Vector(aiObj, "pos_off");
}

void AICmdFormation::SaveToJson(Json &obj, Space *space)
{
	m_child.reset();
	Json aiObj = Json::object();
	SaveCommonToJson(aiObj, space);
	aiObj["index_for_target"] = space ? space->GetIndexForBody(m_target) : 0u;
	JsonUtils::VectorToJson(aiObj["pos_off"], m_posOff);
	obj["ai_command"] = std::move(aiObj);
}

void AICmdFormation::PostLoadFixup(Space *space)
{
	AICommand::PostLoadFixup(space);
	// A saved index that names a body which can't move by itself becomes null, and the first step
	// then ends the command.
	m_target = dynamic_cast<DynamicBody *>(BodyAt(space, m_targetIndex));
	LookUpPropulsion();
}

void AICmdFormation::OnDeleted(const Body *removedBody)
{
	AICommand::OnDeleted(removedBody);
	if (m_target == removedBody)
		m_target = nullptr;
}

std::string AICmdFormation::GetStatusText() const
{
	if (m_child)
		return m_child->GetStatusText();
	return Format("Formation: %s, dist %.1fkm", m_target ? m_target->GetLabel().c_str() : "", m_posOff.Length() / 1000.0);
}

bool AICmdFormation::TimeStepUpdate()
{
	DynamicBody *ship = m_dBody;
	if (!ship || !m_prop)
		return false;
	if (!FlightStatePreamble(ship))
		return false;
	if (!m_target)
		return true;
	// An approach under way finishes before formation steering starts.
	if (!ProcessChild())
		return false;
	const FrameId shipFrameId = ship->GetFrame();
	const vector3d leaderRel = m_target->GetPositionRelTo(ship);
	// The approach starts beyond 30 km and stops about 15 km from the leader. The gap keeps the
	// ship from switching back and forth between the two.
	if (leaderRel.LengthSqr() > 30000.0 * 30000.0) {
		m_child.reset(new AICmdFlyTo(ship, m_target));
		ProcessChild();
		return false;
	}
	const double dt = StepTime();
	const matrix3x3d leaderOrient = m_target->GetOrientRelTo(shipFrameId);
	// From the ship to its place: the offset is in the leader's axes, so the place swings round as
	// the leader turns.
	const vector3d p = leaderOrient * m_posOff + leaderRel;
	const double d = p.Length();
	const vector3d dir = d < 1e-16 ? vector3d(1.0, 0.0, 0.0) : p / d;
	const vector3d rv = m_target->GetVelocityRelTo(ship);
	const double tmass = m_target->GetMass();
	const Frame *leaderFrame = Frame::GetFrame(m_target->GetFrame());
	const vector3d a = tmass > 0.0 && leaderFrame ? leaderFrame->GetOrientRelTo(shipFrameId) * m_target->GetLastForce() / tmass : vector3d(0.0);
	// The leader's own acceleration along the line changes how hard the ship can brake relative to
	// it: moving away adds, coming closer takes off.
	const double decel = std::max(0.0, Accel(m_prop, ship, THRUSTER_FORWARD) + a.Dot(dir));
	const double ivel = Propulsion::CalcIdealSpeed(d, 0.0, decel);
	// Closing speed towards the place, plus the difference to the leader's velocity, plus what the
	// leader gains in this step.
	const vector3d change = dir * ivel + rv + a * dt;
	m_prop->ChangeVelocityAlongDirection(ship->GetOrient().Transpose() * change);
	// Passes the braking mark on, so a ship that follows this one sees it as well.
	if (m_target->IsType(PhysicsObjectType::SHIP) && m_target->IsDecelerating())
		ship->SetDecelerating(true);
	// Forward is the negative Z axis, so the ship faces the same way as its leader.
	m_prop->TurnToDirection(-leaderOrient.VectorZ(), 0.0);
	return false;
}

// Kill.

AICmdKill::AICmdKill(DynamicBody *ship, Ship *target) :
	AICommand(ship, ShipAICmdName::CMD_KILL),
	m_target(target)
{
	LookUpComponents();
	if (m_target)
		m_lastVel = m_target->GetVelocity();
}

AICmdKill::AICmdKill(const Json &aiObj, int depth) :
	AICommand(aiObj, ShipAICmdName::CMD_KILL, depth)
{
	m_targetIndex = AISaved::Index(aiObj, "index_for_target");
}

AICmdKill::~AICmdKill()
{
	// The guns belong to the ship and outlive the command, so they have to be told to cease fire
	// here.
	if (m_guns)
		m_guns->SetAllGroupsFiring(false);
}

const Body *AICmdKill::GetAttackTarget() const
{
	return m_target;
}

void AICmdKill::LookUpComponents()
{
	LookUpPropulsion();
	m_guns = m_dBody ? BodyComponentDB::GetComponent<GunManager>(m_dBody) : nullptr;
}

void AICmdKill::SaveToJson(Json &obj, Space *space)
{
	Json aiObj = Json::object();
	SaveCommonToJson(aiObj, space);
	aiObj["index_for_target"] = space ? space->GetIndexForBody(m_target) : 0u;
	obj["ai_command"] = std::move(aiObj);
}

void AICmdKill::PostLoadFixup(Space *space)
{
	AICommand::PostLoadFixup(space);
	Body *target = BodyAt(space, m_targetIndex);
	m_target = target && target->IsType(PhysicsObjectType::SHIP) ? static_cast<Ship *>(target) : nullptr;
	// Past times make the first step plan aim, evasion and range afresh.
	m_leadTime = m_evadeTime = m_closeTime = 0.0;
	if (m_target)
		m_lastVel = m_target->GetVelocity();
	LookUpComponents();
}

void AICmdKill::OnDeleted(const Body *removedBody)
{
	if (m_target == removedBody)
		m_target = nullptr;
	AICommand::OnDeleted(removedBody);
}

bool AICmdKill::TimeStepUpdate()
{
	DynamicBody *ship = m_dBody;
	if (!ship || !ship->IsType(PhysicsObjectType::SHIP) || !m_prop)
		return false;
	if (!FlightStatePreamble(ship))
		return false;
	if (!m_target || m_target->IsDead())
		return true;

	const double dt = StepTime();
	const double now = GameContext::Get().GetTime();
	Random &rng = GameContext::Get().GetRandom();
	const FrameId shipFrameId = ship->GetFrame();
	const vector3d targpos = m_target->GetPositionRelTo(ship);
	const double dist = targpos.Length();

	if (m_child) {
		// Within 16 km the approach is dropped even if unfinished, and the fight begins.
		if (dist < 16000.0)
			m_child.reset();
		else if (!ProcessChild())
			return false;
	}

	const vector3d targvel = m_target->GetVelocityRelTo(ship);
	const vector3d targdir = SafeNormalise(targpos);
	const vector3d heading = -ship->GetOrient().VectorZ();
	const vector3d tvel = m_target->GetVelocity();
	// Acceleration as the change of velocity since the last step. m_lastVel must be replaced after
	// this line, or the difference would be zero.
	const vector3d targaccel = dt > 0.0 ? (tvel - m_lastVel) / dt : vector3d(0.0);
	m_lastVel = tvel;

	double shotSpeed = 0.0, range = 0.0;
	// The first weapon stands for all of them when working out lead and range.
	if (m_guns && m_guns->GetNumWeapons() > 0) {
		const ProjectileData &p = m_guns->GetWeapon(0).data.projectile;
		shotSpeed = double(p.speed);
		range = double(p.lifespan) * double(p.speed);
	}
	const vector3d leaddir = m_prop->GetLeadDirection(m_target, targaccel, shotSpeed);

	if (dist >= 16000.0) {
		m_child.reset(new AICmdFlyTo(ship, m_target));
		ProcessChild();
		return false;
	}

	if (now > m_leadTime) {
		const double hd = (leaddir - heading).Length();
		const double ld = (leaddir - targdir).Length();
		m_leadTime = now + hd + 0.5 * rng.Double();
		// The aim error starts at the present one, so the aim doesn't jump, and then drifts to a
		// small random error by the next plan. From 0.1 to 0.02 in 0.4 s is a drift of -0.2 per
		// second.
		m_leadOffset = heading - leaddir;
		const double skew = 2.0 * hd + 2.0 * ld + 0.02;
		const double r2 = rng.Double(), r3 = rng.Double(), r4 = rng.Double(), r5 = rng.Double();
		const double span = m_leadTime - now;
		auto drift = [&](double r, double offset) {
			return span > 0.0 ? ((r - 0.5) * skew * r5 * 0.5 - offset) / span : 0.0;
		};
		m_leadDrift = vector3d(drift(r2, m_leadOffset.x), drift(r3, m_leadOffset.y), drift(r4, m_leadOffset.z));
		// Fires when the nose is closer to the lead direction than a partly random tolerance that
		// shrinks with distance. Beyond 4 km or the weapon's range, whichever is less, the order
		// is taken back.
		const bool fire = 0.5 * rng.Double() * (0.5 * ld + 0.05) + 1.3 * ship->GetPhysRadius() / dist > hd;
		if (m_guns) {
			m_guns->SetAllGroupsFiring(fire);
			if (dist > std::min(4000.0, range))
				m_guns->SetAllGroupsFiring(false);
		}
	}
	m_leadOffset += m_leadDrift * dt;

	const vector3d aim = m_leadOffset + leaddir;
	m_prop->TurnToDirection(aim.LengthSqr() > 0.0 ? aim.Normalized() : leaddir,
		(leaddir - targdir).Dot(SafeNormalise(leaddir - heading)));

	// 1.0 when the target is more than about 45 degrees off the nose, otherwise 0.5. It shifts the
	// choice of evasion, the time between range plans and the stand-off distance.
	const double skill = heading.Dot(targdir) < 0.7 ? 1.0 : 0.5;
	const matrix3x3d toModel = ship->GetOrient().Transpose();
	// Starts from the present thruster state, so that an evasion keeps running between plans.
	vector3d T = m_prop->GetLinThrusterState();
	if (now > m_evadeTime) {
		T = vector3d(0.0);
		// The next evasion is planned 1.5 to 5 seconds from now.
		m_evadeTime = now + 0.5 * (7.0 * rng.Double() + 3.0);
		const double x = rng.Double() - 0.5 + skill;
		// The target's nose direction in the ship's axes. A negative z means that both face
		// roughly the same way. The ship then follows the target's sideways motion, unless that is
		// 100 m/s or more.
		const vector3d tn = toModel * -m_target->GetOrientRelTo(shipFrameId).VectorZ();
		if (x < 1.6 && tn.z < 0.0) {
			const vector3d tv = toModel * targvel;
			if (tv.x * tv.x + tv.y * tv.y < 10000.0) {
				T.x = tv.x > 0.0 ? 1.0 : -1.0;
				T.y = tv.y > 0.0 ? 1.0 : -1.0;
			}
		} else {
			// Distance and chance choose the dodge. At 800 m with x = 0.3, y is 0.7: against a
			// target that hardly turns, the ship slides away from where its nose points. Larger
			// values give a random diagonal, then a single random axis, then no sideways thrust.
			const double y = dist / 2000.0 + x;
			if (y < 1.0 && m_target->GetAngVelocity().Length() < 0.05) {
				T.x = tn.x < 0.0 ? 1.0 : -1.0;
				T.y = tn.y < 0.0 ? 1.0 : -1.0;
			} else if (y < 1.3) {
				T.x = rng.Int32() & 8 ? 1.0 : -1.0;
				T.y = rng.Int32() & 4 ? 1.0 : -1.0;
			} else if (y < 1.6) {
				const bool xAxis = rng.Int32() & 8;
				const double value = rng.Int32() & 4 ? 1.0 : -1.0;
				(xAxis ? T.x : T.y) = value;
			}
		}
	}
	if (now > m_closeTime) {
		const double mass = ship->GetMass();
		const double decel = mass > 0.0 ? double(m_prop->GetThrust(THRUSTER_REVERSE)) / mass : 0.0;
		m_closeTime = now + (4.0 * rng.Double() + 1.0) * skill;
		const double r2 = rng.Double();
		const double r3 = rng.Double();
		if (r3 + skill > 1.5) {
			T.z = 0.0;
		} else {
			// Between 0 and 750 m when the target is well off the nose, between 250 and 625 m
			// otherwise.
			const double standOff = 500.0 + skill * (750.0 * r2 - 500.0);
			const double q = (dist - standOff) * 2.0 * (decel + targaccel.Dot(targdir));
			// The speed from which the ship could still stop at the stand-off distance, with a
			// sign: positive to close in, negative to back away.
			const double ivel = (q < 0.0 ? -1.0 : 1.0) * std::sqrt(std::fabs(q));
			const double c = targvel.Dot(targdir) + ivel;
			// Mismatches under 20 m/s are left alone, so the thrusters don't chatter. Forward is
			// negative z.
			T.z = c * c < 400.0 ? 0.0 : c > 0.0 ? -1.0
												: 1.0;
		}
	} else {
		// An evasion plan clears the whole vector, so the fore and aft thrust of the last range
		// plan is fetched back here.
		T.z = m_prop->GetLinThrusterState().z;
	}
	m_prop->SetLinThrusterState(T);
	return false;
}

// Kamikaze.

AICmdKamikaze::AICmdKamikaze(DynamicBody *body, Body *target) :
	AICommand(body, ShipAICmdName::CMD_KAMIKAZE),
	m_target(target)
{
}

AICmdKamikaze::AICmdKamikaze(const Json &aiObj, int depth) :
	AICommand(aiObj, ShipAICmdName::CMD_KAMIKAZE, depth)
{
	m_targetIndex = AISaved::Index(aiObj, "index_for_target");
}

void AICmdKamikaze::SaveToJson(Json &obj, Space *space)
{
	Json aiObj = Json::object();
	SaveCommonToJson(aiObj, space);
	aiObj["index_for_target"] = space ? space->GetIndexForBody(m_target) : 0u;
	obj["ai_command"] = std::move(aiObj);
}

void AICmdKamikaze::PostLoadFixup(Space *space)
{
	AICommand::PostLoadFixup(space);
	m_target = BodyAt(space, m_targetIndex);
	LookUpPropulsion();
}

void AICmdKamikaze::OnDeleted(const Body *removedBody)
{
	AICommand::OnDeleted(removedBody);
	if (m_target == removedBody)
		m_target = nullptr;
}

bool AICmdKamikaze::TimeStepUpdate()
{
	DynamicBody *body = m_dBody;
	if (!m_target || m_target->IsDead())
		return true;
	if (!body || !m_prop)
		return false;
	if (body->IsType(PhysicsObjectType::SHIP)) {
		if (!FlightStatePreamble(body))
			return false;
		// The ship rams its target, so gun 0 is held silent.
		static_cast<Ship *>(body)->SetGunState(0, false);
	}
	const vector3d targpos = m_target->GetPositionRelTo(body);
	const double dist = targpos.Length();
	const vector3d dir = SafeNormalise(targpos);
	const double a = Accel(m_prop, body, THRUSTER_FORWARD);
	// Speed grows with distance but doesn't reach zero at the target. With a = 20 m/s² it is about
	// 319 m/s at 10 km and still 40 m/s on contact, so the body doesn't brake to a stop.
	const double v = std::sqrt(4.0 * a * a + 2.0 * dist * 0.25 * a);
	// The target's velocity is added in the body's frame, so the closing speed holds against a
	// moving target.
	const vector3d desired = dir * v + m_target->GetVelocityRelTo(body->GetFrame());
	const vector3d rel = desired - body->GetVelocity();
	// Clears the thrusters left from the last step before new ones are set.
	m_prop->RestoreThrusterStates(vector3d(0.0), vector3d(0.0));
	m_prop->TurnToDirection(SafeNormalise(rel), 0.0);
	m_prop->MatchModelVelocity(body->GetOrient().Transpose() * desired);
	return false;
}
