// The fly-to command: an intercept of a body, or a flight to a point of a frame with an end speed.
// Each step reads where the ship and its aim point are, pulls out of a dive into the ground, flies
// round a body in the way, and otherwise thrusts for the speed it can still brake from and faces
// the way that braking wants.

#include "ship/ShipAICmd.h"
#include "ship/ShipAICmdSupport.h"

#include "core/JsonForms.h"
#include "core/SavedGameCorruptException.h"
#include "station/SpaceStation.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

using namespace AICmdSupport;

AICmdFlyTo::AICmdFlyTo(DynamicBody *ship, Body *target) :
	AICommand(ship, ShipAICmdName::CMD_FLYTO),
	m_target(target)
{
	m_isFlyTo = true;
	m_dist = target && target->IsType(PhysicsObjectType::TERRAINBODY) ? 4.0 * AIGetEffectiveRadius(target, m_prop) : 15000.0;
	if (target && target->IsType(PhysicsObjectType::SPACESTATION) &&
		static_cast<SpaceStation *>(target)->IsGroundStation()) {
		// A surface station is not intercepted: the flight goes to a point high above it.
		m_targframe = target->GetFrame();
		m_posoff = target->GetPosition() + target->GetOrient().VectorY() * 15000.0;
		m_target = nullptr;
	}
	if (target && ship && ship->GetPositionRelTo(target).LengthSqr() < 15000.0 * 15000.0)
		m_targframe = kNoFrame;
}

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
	m_targetIndex = AISaved::Index(aiObj, "index_for_target");
	m_dist = AISaved::Number(aiObj, "dist");
	m_targframe = AISaved::Index(aiObj, "target_frame");
	// Checked as a body's saved frame is: every step would read the frame.
	if (m_targframe != kNoFrame && m_targframe >= Frame::GetFrameCount())
		throw SavedGameCorruptException("ai_command: \"target_frame\" " + std::to_string(m_targframe) + " is beyond the " +
			std::to_string(Frame::GetFrameCount()) + " frames");
	m_posoff = AISaved::Vector(aiObj, "pos_off");
	m_endvel = AISaved::Number(aiObj, "end_vel");
	m_tangent = AISaved::Boolean(aiObj, "tangent");
	m_state = int32_t(AISaved::Integer(aiObj, "state"));
	m_suicideRecovery = aiObj.contains("suicide_recovery") ? AISaved::Boolean(aiObj, "suicide_recovery") : false;
}

void AICmdFlyTo::SaveMembersToJson(Json &aiObj, Space *space)
{
	aiObj["index_for_target"] = space ? space->GetIndexForBody(m_target) : 0u;
	aiObj["dist"] = m_dist;
	aiObj["target_frame"] = uint32_t(m_targframe);
	JsonUtils::VectorToJson(aiObj["pos_off"], m_posoff);
	aiObj["end_vel"] = m_endvel;
	aiObj["tangent"] = m_tangent;
	aiObj["state"] = m_state;
	aiObj["suicide_recovery"] = m_suicideRecovery;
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
	if (m_target == removedBody)
		m_target = nullptr;
}

void AICmdFlyTo::OnFramesDeleted()
{
	AICommand::OnFramesDeleted();
	m_targframe = kNoFrame;
	m_frame = kNoFrame;
}

std::string AICmdFlyTo::GetStatusText() const
{
	if (m_child)
		return m_child->GetStatusText();
	if (m_target)
		return StatusText("Intercept: %s, dist %.1fkm, state %i", m_target->GetLabel().c_str(), m_dist / 1000.0, int(m_state));
	const Frame *f = Frame::GetFrame(m_targframe);
	return StatusText("FlyTo: %s, dist %.1fkm, endvel %.1fkm/s, state %i", f ? f->GetLabel().c_str() : "",
		m_posoff.Length() / 1000.0, m_endvel / 1000.0, int(m_state));
}

// What one step of a flight reads, all in the ship's frame.
struct AICmdFlyTo::Situation {
	double dt = 0.0;
	FrameId shipFrameId = kNoFrame;
	const Frame *shipFrame = nullptr;
	vector3d ppos, pvel;
	double mass = 0.0;
	// The aim point and its velocity.
	vector3d targpos, targvel;
	// The body of the ship's frame, the distance the ship keeps from it and the mass that pulls.
	Body *body = nullptr;
	double erad = 0.0;
	double bodyMass = 0.0;
	// From the ship to the aim point.
	vector3d rel, reldir, relvel;
	double reldist = 0.0;
	// How hard the ship can brake, gravity counted (decel2), and with a target's own thrust
	// counted too (dmax); the main engine's acceleration.
	double decel2 = 0.0, dmax = 0.0, fwdAccel = 0.0;
	// The closing speed, the time to close at full braking, and the drift across the line of
	// sight with the acceleration that would take it out in half that time.
	double v = 0.0, ctime = 0.0, sidespeed = 0.0, sideaccel = 0.0, linaccel = 0.0;
	vector3d sidedir;
};

bool AICmdFlyTo::TimeStepUpdate()
{
	DynamicBody *ship = m_dBody;
	if (!ship || !ship->IsType(PhysicsObjectType::SHIP) || !m_prop)
		return false;
	if (!ReadyToFly(ship))
		return false;
	if (!m_target && m_targframe == kNoFrame)
		return true;

	Situation s;
	if (!ReadShip(s))
		return false;
	if (!ReadAimPoint(s))
		return true; // the target frame is gone
	AimShortOfBodiesBetween(s);
	ReadFrameBody(s);
	if (s.body && IsDivingIntoTheGround(s)) {
		SteerOutOfDive(s);
		return false;
	}
	s.reldir = SafeNormalise(s.rel);
	s.relvel = s.targvel - s.pvel;
	if (EnterFrame(s))
		return true;
	switch (FollowPathCheck(s)) {
	case PathStep::Clear: break;
	case PathStep::Steering: return false;
	case PathStep::Ended: return true;
	}

	ReadBraking(s);
	ReadClosing(s);
	if (IsClosingTooFast(s)) {
		// Match the aim point's velocity first; the approach starts again from there.
		m_prop->TurnToDirection(s.relvel, 0.0);
		m_prop->MatchVelocity(s.targvel, vector3d(1.0));
		m_state = kStateMatching;
		return false;
	}
	const double need = ThrustTowardsAim(s);
	if (m_state < kStateArrived)
		return Approach(s, need);
	return FinishArrival(s);
}

bool AICmdFlyTo::ReadShip(Situation &s) const
{
	const DynamicBody *ship = m_dBody;
	s.dt = StepTime();
	s.shipFrameId = ship->GetFrame();
	s.shipFrame = Frame::GetFrame(s.shipFrameId);
	if (!s.shipFrame)
		return false;
	s.ppos = ship->GetPosition();
	s.pvel = ship->GetVelocity();
	s.mass = ship->GetMass();
	return true;
}

bool AICmdFlyTo::ReadAimPoint(Situation &s) const
{
	if (m_target) {
		// An intercept stops m_dist short of the target, on the near side.
		s.targpos = m_target->GetPositionRelTo(s.shipFrameId);
		s.targpos -= SafeNormalise(s.targpos - s.ppos) * m_dist;
		s.targvel = m_target->GetVelocityRelTo(s.shipFrameId);
		return true;
	}
	const Frame *tf = Frame::GetFrame(m_targframe);
	if (!tf)
		return false;
	const matrix3x3d orient = tf->GetOrientRelTo(s.shipFrameId);
	s.targpos = orient * m_posoff + tf->GetPositionRelTo(s.shipFrameId);
	s.targvel = tf->GetVelocityRelTo(s.shipFrameId);
	// A point of a rotating frame moves with it.
	if (m_targframe != s.shipFrameId && tf->IsRotating()) {
		const double w = tf->GetAngSpeed();
		s.targvel += orient * vector3d(w * m_posoff.z, 0.0, -w * m_posoff.x);
	}
	return true;
}

void AICmdFlyTo::AimShortOfBodiesBetween(Situation &s) const
{
	// An aim point in another branch of the frame tree lies beyond the bodies whose frames are
	// between: the flight first goes to 1.5 effective radii short of the outermost of them.
	FrameId f = NonRotOf(m_target ? m_target->GetFrame() : m_targframe);
	const FrameId shipNonRot = s.shipFrame->GetNonRotFrame();
	Body *between = nullptr;
	while (f != kNoFrame && f != shipNonRot) {
		const Frame *fr = Frame::GetFrame(f);
		if (fr->GetBody())
			between = fr->GetBody();
		if (m_dBody->GetPositionRelTo(f).Length() < fr->GetRadius())
			break;
		if (fr->GetParent() == kNoFrame)
			break;
		f = NonRotOf(fr->GetParent());
	}
	if (!between)
		return;
	const vector3d toBody = between->GetPositionRelTo(s.shipFrameId) - s.ppos;
	const double x = toBody.Length() - 1.5 * AIGetEffectiveRadius(between, m_prop);
	const vector3d toAim = s.targpos - s.ppos;
	if (x <= toAim.Length()) {
		s.targpos = s.ppos + SafeNormalise(toAim) * x;
		s.targvel = between->GetVelocityRelTo(s.shipFrameId);
	}
}

void AICmdFlyTo::ReadFrameBody(Situation &s) const
{
	s.rel = s.targpos - s.ppos;
	s.reldist = s.rel.Length();
	s.body = s.shipFrame->GetBody();
	s.erad = AIGetEffectiveRadius(s.body, m_prop);
	s.bodyMass = GravMass(s.body);
}

bool AICmdFlyTo::IsDivingIntoTheGround(const Situation &s)
{
	// Falling towards the body from within 100 effective radii, the straight path's nearest point
	// to the centre tells whether the ship would come below the effective radius.
	const double d = s.ppos.Length();
	const vector3d vdir = SafeNormalise(s.pvel);
	const double along = -s.ppos.Dot(vdir);
	const bool fallingNearby = d <= 100.0 * s.erad && along >= 0.0;
	if (!fallingNearby) {
		m_suicideRecovery = false;
		return false;
	}
	const double q2 = (s.ppos + vdir * along).LengthSqr();
	// A recovery under way goes on until the path clears the effective radius.
	if (q2 > s.erad * s.erad || m_suicideRecovery) {
		m_suicideRecovery = q2 <= s.erad * s.erad;
		return m_suicideRecovery;
	}
	// A path that clears the aim point's height (when it is below the effective radius) is fine.
	const double r = std::min(s.targpos.Length(), s.erad);
	if (q2 > r * r) {
		m_suicideRecovery = false;
		return false;
	}
	// Otherwise it is a dive when the main engine, with gravity pulling, cannot stop the ship
	// before it reaches that height.
	const double dist = along - std::sqrt(r * r - q2);
	const double afwd = Accel(m_prop, m_dBody, THRUSTER_FORWARD);
	m_suicideRecovery = dist > 100.0 && r > 0.0 && d > 0.0 &&
		s.pvel.LengthSqr() > 2.0 * (afwd * dist - kG * s.bodyMass * (d - r) / (r * d));
	return m_suicideRecovery;
}

void AICmdFlyTo::SteerOutOfDive(const Situation &s)
{
	// Brake along the fall (nose against it, unless gravity is beyond the upward thrusters, when
	// those have to hold the ship and the nose goes with the fall), lifting the path away from
	// the centre, and keep a little of the sideways drift the aim wants.
	const vector3d n = SafeNormalise(s.pvel.Cross(s.ppos));
	const vector3d m = SafeNormalise(n.Cross(s.pvel));
	const double s2 = s.reldist > 1.0 ? n.Dot(s.rel) / s.reldist : 0.0;
	const double pl2 = s.ppos.LengthSqr();
	const double g = pl2 > 0.0 ? kG * s.bodyMass / pl2 : 0.0;
	const double k = g > 0.9 * Accel(m_prop, m_dBody, THRUSTER_UP) ? 1.0 : -1.0;
	const double ang = m_prop->TurnToDirection(s.pvel * k, 0.0);
	m_prop->RollToUpDirection(m, 0.0);
	if (ang < 0.05)
		m_prop->SetLinThrusterState(vector3d(std::clamp(s2, -0.02, 0.02) * k * 50.0, 1.0, -1.0));
	else
		m_prop->SetLinThrusterState(vector3d(0.0));
}

bool AICmdFlyTo::EnterFrame(const Situation &s)
{
	if (s.shipFrameId == m_frame)
		return false;
	// A detour leg belongs to the frame it was planned in; a flight takes the direction to its
	// aim anew, for its end-speed check.
	m_child.reset();
	if (m_tangent && m_frame != kNoFrame)
		return true;
	m_reldir = s.reldir;
	m_frame = s.shipFrameId;
	return false;
}

AICmdFlyTo::PathStep AICmdFlyTo::FollowPathCheck(const Situation &s)
{
	// Not checked: an intercept of the frame's own body, or a detour leg round it.
	const Frame *targFrame = Frame::GetFrame(m_targframe);
	const bool skip = (!m_target || m_target == s.body) &&
		(!targFrame || (m_tangent && targFrame->GetBody() == s.body));
	if (skip)
		return PathStep::Clear;
	const int c = AICheckCollision(m_dBody, s.reldir, s.reldist, s.targpos.Length(), s.erad);
	if (c == 1) {
		ClimbOutOfBody(s);
		return PathStep::Steering;
	}
	if (c > 1) {
		FlyRoundBody(s, c);
		return PathStep::Steering;
	}
	m_child.reset();
	// The path is clear again after a detour: a detour leg has done its work, a flight starts
	// its approach (a far one ready to turn round and brake with its main engine).
	if ((m_state >= kStateMatching && m_state <= kStateClimbOut) || m_state == kStateNew) {
		if (m_tangent && m_state != kStateNew)
			return PathStep::Ended;
		m_state = s.reldist > 1e7 ? kStateMayTurnRound : kStateFacingAim;
	}
	return PathStep::Clear;
}

void AICmdFlyTo::ClimbOutOfBody(const Situation &s)
{
	// Inside the body: face straight up, then climb.
	const double ang = m_prop->TurnToDirection(s.ppos, 0.0);
	if (ang < 0.05)
		m_prop->MatchVelocity(s.ppos.NormalizedSafe() * 1000.0, vector3d(1.0));
	else
		m_prop->MatchVelocity(vector3d(0.0), vector3d(1.0));
	m_state = kStateClimbOut;
}

void AICmdFlyTo::FlyRoundBody(const Situation &s, int collision)
{
	// One fly-around child for as long as the path is blocked, aimed anew each step.
	AICmdFlyAround *around = dynamic_cast<AICmdFlyAround *>(m_child.get());
	if (!around) {
		around = new AICmdFlyAround(m_dBody, s.body, s.erad * 1.05, 0.0, 1);
		m_child.reset(around);
	}
	around->SetTargPos(s.targpos);
	around->SetTargMode(0);
	ProcessChild();
	m_state = -collision;
}

void AICmdFlyTo::ReadBraking(Situation &s) const
{
	// A ship facing its aim brakes with the reverse thrusters, one turned round with its main
	// engine; gravity towards the aim takes off from it.
	const double decel = Accel(m_prop, m_dBody, m_state != kStateFacingAim ? THRUSTER_FORWARD : THRUSTER_REVERSE);
	const double plen = s.ppos.Length();
	const double cosang = plen > 0.0 ? (s.ppos / plen).Dot(s.reldir) : 0.0;
	const double g = s.body && !s.body->IsType(PhysicsObjectType::SPACESTATION) && plen > 0.0 ? kG * s.bodyMass / (plen * plen) : 0.0;
	s.decel2 = decel + cosang * g;
	s.dmax = std::max(0.0, s.decel2);
	s.fwdAccel = Accel(m_prop, m_dBody, THRUSTER_FORWARD);

	// A target ship's own thrust helps or hinders the braking; half of it counts while it speeds
	// away (it may stop doing so).
	if (m_target && m_target->IsType(PhysicsObjectType::SHIP)) {
		const DynamicBody *t = static_cast<const DynamicBody *>(m_target);
		const double tmass = t->GetMass();
		vector3d a = tmass > 0.0 ? Frame::GetFrame(t->GetFrame())->GetOrientRelTo(s.shipFrameId) * t->GetLastForce() / tmass : vector3d(0.0);
		double dd = a.Dot(s.reldir);
		if (dd < 0.0 && !t->IsDecelerating()) {
			a *= 0.5;
			dd = a.Dot(s.reldir);
		}
		s.relvel += a * s.dt;
		s.dmax = std::max(0.1 * s.fwdAccel, s.dmax + dd);
	}
}

void AICmdFlyTo::ReadClosing(Situation &s) const
{
	s.v = s.reldir.Dot(s.relvel);
	s.ctime = s.decel2 < 0.0 ? s.dt : std::max(s.dt, s.dmax > 0.0 ? std::sqrt(2.0 * s.reldist / s.dmax) : 1e30);
	const vector3d perp = s.relvel - s.reldir * s.v;
	s.sidespeed = perp.Length();
	s.sidedir = s.sidespeed > 1e-30 ? perp / s.sidespeed : vector3d(0.0);
	// The braking left over once the sideways drift is being taken out.
	s.sideaccel = s.sidespeed / (s.ctime / 2.0);
	s.linaccel = std::sqrt(std::max(0.0, s.dmax * s.dmax - s.sideaccel * s.sideaccel));
}

bool AICmdFlyTo::IsClosingTooFast(const Situation &s) const
{
	return (-s.v - m_endvel) > (s.ctime + s.dt) * s.dmax || s.sidespeed / (s.ctime / 2.0) > s.dmax;
}

double AICmdFlyTo::ThrustTowardsAim(const Situation &s)
{
	DynamicBody *ship = m_dBody;
	// The closing speed the ship can still brake from to its end speed.
	double ivel = s.linaccel < 1e-10 ? 0.0 : Propulsion::CalcIdealSpeed(s.reldist, m_endvel, s.linaccel);
	// Short of fuel (a moving target counts against it), keep the speed there is rather than
	// gain more that could not be taken off again.
	double dv = m_prop->GetDeltaVAboveReserve();
	if (m_target && m_target->IsType(PhysicsObjectType::SHIP))
		dv -= ship->GetVelocityRelTo(RootOf(s.shipFrameId)).Length();
	if (-s.v < ivel && 0.9 * dv < -s.v)
		ivel = -s.v;

	// Along the line of sight at most one step of the main engine; across it the drift comes out.
	const double need = s.v + ivel;
	const double stepMax = s.fwdAccel * s.dt;
	vector3d change = s.reldir * std::clamp(need, -stepMax, stepMax) + s.sidedir * std::min(2.0 * s.sideaccel * s.dt, s.sidespeed);
	ship->SetDecelerating(need <= 0.0);
	change = ship->GetOrient().Transpose() * change;
	if (need <= 0.0)
		m_prop->ChangeVelocityBy(change, vector3d(1.0));
	else
		m_prop->ChangeVelocityAlongDirection(change);
	return need;
}

bool AICmdFlyTo::Approach(const Situation &s, double need)
{
	m_prop->TurnToDirection(Heading(s, need), 0.0);
	// Low over a planet the ship keeps its belly to the ground.
	if (s.body && s.body->IsType(PhysicsObjectType::PLANET) && s.ppos.LengthSqr() < 2.0 * s.erad * s.erad)
		m_prop->RollToUpDirection(s.ppos, 0.0);
	// A leg with an end speed ends once the aim has swung well away from where it first lay.
	if (m_endvel > 0.0)
		return m_reldir.Dot(s.reldir) < 0.9;
	// There once a step of the weakest thruster would overshoot.
	if (s.mass > 0.0 && 0.5 * (double(m_prop->GetMinThrust()) / s.mass) * s.dt * s.dt > s.reldist)
		m_state = kStateArrived;
	return false;
}

vector3d AICmdFlyTo::Heading(const Situation &s, double need)
{
	// A ship facing its aim turns round for good once it has to brake hard; turned round it faces
	// away from the aim while braking (or about to), to brake with its main engine.
	vector3d head = s.reldir;
	bool stayedFacing = false;
	if (m_state == kStateFacingAim) {
		if (need < -1.2 * s.linaccel * s.dt)
			m_state = kStateMayTurnRound;
		else
			stayedFacing = true;
	}
	if (m_state == kStateMayTurnRound && need != 0.0 && 60.0 * s.linaccel * s.dt > need)
		head = -s.reldir;
	// Leaning into the sideways correction, as much as it takes of the braking.
	if (s.linaccel > 0.001 || std::fabs(s.sideaccel) > 0.001) {
		const double side = stayedFacing && need <= 0.0 ? -s.sideaccel : s.sideaccel;
		head = head * s.linaccel + s.sidedir * side;
	}
	return head;
}

bool AICmdFlyTo::FinishArrival(const Situation &s)
{
	// An intercept at up to 100x ends facing its target (a frame position: the frame's centre);
	// faster, the turn is not waited for.
	if (GameContext::Get().GetTimeAccel() <= GameContext::TimeAccel::X100 && m_isFlyTo) {
		vector3d dir;
		if (m_target)
			dir = m_target->GetPositionRelTo(s.shipFrameId) - s.ppos;
		else
			dir = s.ppos.LengthSqr() > 0.0 ? -s.ppos : vector3d(-1.0, 0.0, 0.0);
		if (m_prop->TurnToDirection(dir, 0.0) > 0.0872664626)
			return false;
	}
	m_prop->MatchModelAngularVelocity(vector3d(0.0), vector3d(1.0), false);
	return true;
}
