// The steering operations of Propulsion: one-step-ahead throttle requests that the AI commands and
// the player's controller make every physics step.

#include "ship/Propulsion.h"

#include "world/DynamicBody.h"
#include "world/GameContext.h"

#include <algorithm>
#include <cmath>

namespace {

	// One check shared by every Propulsion; it may stay null, and TurnToDirection tests for that
	// before calling it.
	Propulsion::RollHeldCheck s_playerRollHeld = nullptr;

	// The physics step the requests are made for.
	double StepTime() { return double(GameContext::Get().GetTimeStep()); }

	double Clamp1(double v) { return std::clamp(v, -1.0, 1.0); }

	double Component(const vector3d &v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y
																					   : v.z; }

	void SetComponent(vector3d &v, int axis, double value)
	{
		if (axis == 0)
			v.x = value;
		else if (axis == 1)
			v.y = value;
		else
			v.z = value;
	}

	// The ideal speed for a distance s >= 0, ending at e with acceleration c in steps of dt.
	double IdealSpeed(double s, double e, double c, double dt)
	{
		// The root is the speed from which braking at c reaches e after s, and 0.9 leaves a
		// margin. For s = 100, e = 0, c = 2 and dt = 0.1 it is 20, so r is 18; the result is the
		// mean over one braking step, from 18 to 17.8, which is 17.9.
		const double r = 0.9 * std::sqrt(e * e + 2.0 * c * s);
		// When one step of braking would use up all the speed, the remaining distance is covered
		// in a single step instead, which avoids overshooting near the goal.
		if (r - c * dt <= 0.0)
			return dt > 0.0 ? s / dt : 0.0;
		return (r + (r - c * dt)) * 0.5;
	}

	// A unit vector, or nothing for a direction without length (or not finite).
	bool Normalised(const vector3d &v, vector3d &out)
	{
		const double len = v.Length();
		// Written as a negated comparison so that a NaN length is refused too; out is left
		// untouched on failure.
		if (!(len > 0.0) || !std::isfinite(len))
			return false;
		out = v / len;
		return true;
	}

} // namespace

void Propulsion::SetPlayerRollHeldCheck(RollHeldCheck check)
{
	s_playerRollHeld = check;
}

double Propulsion::CalcIdealSpeed(double dist, double endSpeed, double accel)
{
	const double dt = StepTime();
	if (dist < 0.0)
		return -IdealSpeed(-dist, -endSpeed, accel, dt);
	return IdealSpeed(dist, endSpeed, accel, dt);
}

void Propulsion::MatchModelVelocity(const vector3d &target)
{
	const double dt = StepTime();
	const double mass = m_body->GetMass();
	// A vector times the orientation goes from frame to body axes; the orientation times a vector
	// goes back.
	const vector3d diff = target - m_body->GetVelocity() * m_body->GetOrient();
	const vector3d thrust = GetCappedThrust(diff);
	vector3d levels;
	for (int axis = 0; axis < 3; ++axis) {
		// The speed change that full capped thrust gives in one step. With 200,000 N, 10,000 kg
		// and 0.1 s it is 2 m/s, so a difference of 0.5 m/s asks for a level of 0.25.
		const double step = Component(thrust, axis) * dt / mass;
		double f = step != 0.0 ? Component(diff, axis) / step : 0.0;
		if (m_thrusterFuel <= 0.0)
			f = 0.0;
		SetComponent(levels, axis, Clamp1(f));
	}
	// The levels so far are fractions of the capped thrust; this turns them into fractions of the
	// uncapped one, the form in which states are stored.
	m_linThrusterState = ClampLinThrusterState(levels);
}

void Propulsion::MatchModelVelocityRelTo(const vector3d &relVel, const Body *other)
{
	MatchModelVelocity(relVel + other->GetVelocityRelTo(m_body->GetFrame()) * m_body->GetOrient());
}

bool Propulsion::ChangeVelocityBy(const vector3d &change, const vector3d &limits)
{
	const double dt = StepTime();
	const double mass = m_body->GetMass();
	// The external force changes the velocity by itself in the coming step.
	const vector3d external = (m_body->GetExternalForce() * dt / mass) * m_body->GetOrient();
	// If outside forces will add -1 m/s on an axis in this step, holding the velocity (a change of
	// 0) needs +1 from the thrusters.
	const vector3d need = change - external;
	const vector3d thrust = GetCappedThrust(need);
	vector3d levels;
	bool reachable = true;
	for (int axis = 0; axis < 3; ++axis) {
		const double divisor = Component(thrust, axis) * dt / mass;
		double f = divisor != 0.0 ? Component(need, axis) / divisor : 0.0;
		const double limit = Component(limits, axis);
		// Limits must not be negative, since std::clamp requires its lower bound not to exceed the
		// upper.
		f = std::clamp(f, -limit, limit);
		reachable = reachable && f * f <= 1.0;
		SetComponent(levels, axis, f);
	}
	SetLinThrusterState(levels);
	return reachable;
}

bool Propulsion::MatchVelocity(const vector3d &target, const vector3d &limits)
{
	return ChangeVelocityBy((target - m_body->GetVelocity()) * m_body->GetOrient(), limits);
}

vector3d Propulsion::ChangeVelocityAlongDirection(const vector3d &change)
{
	const double dt = StepTime();
	const double mass = m_body->GetMass();
	const vector3d external = m_body->GetExternalForce() * m_body->GetOrient();
	const vector3d thrust = GetCappedThrust(change);
	vector3d scaled = change;
	// Shrink the whole change axis by axis, so that it keeps its direction.
	for (int axis = 0; axis < 3; ++axis) {
		const double reach = std::abs(Component(external, axis) + Component(thrust, axis)) * dt / mass;
		const double wanted = std::abs(Component(scaled, axis));
		// All three axes shrink together, and later axes are tested on the already shrunken
		// change. With a reach of 2 on each axis, (4, 0, 2) becomes (2, 0, 1) at x and then passes
		// at z; the remainder returned is (2, 0, 1), turned to frame axes.
		if (wanted > reach)
			scaled *= reach / wanted;
	}
	ChangeVelocityBy(scaled, vector3d(1.0));
	return m_body->GetOrient() * (change - scaled);
}

double Propulsion::AngularStep(double dt) const
{
	const double inertia = m_body->GetAngularInertia();
	if (!(inertia > 0.0))
		return 0.0;
	return double(m_angThrust) / inertia * dt;
}

void Propulsion::StoreAngularRequest(const vector3d &request)
{
	if (m_thrusterFuel <= 0.0) {
		m_angThrusterState = vector3d(0.0);
		return;
	}
	m_angThrusterState = vector3d(Clamp1(request.x), Clamp1(request.y), Clamp1(request.z));
}

void Propulsion::MatchModelAngularVelocity(const vector3d &target, const vector3d &limits, bool ignoreSmall)
{
	const double step = AngularStep(StepTime());
	const vector3d current = m_body->GetAngVelocity() * m_body->GetOrient();
	vector3d request;
	if (step != 0.0) {
		for (int axis = 0; axis < 3; ++axis) {
			const double t = Component(target, axis);
			const double limit = Component(limits, axis);
			// With ignoreSmall, an axis whose target is at most 0.001 rad/s keeps a request of
			// zero, so spin on it is left alone and not damped.
			if (!(ignoreSmall && std::abs(t) <= 0.001))
				SetComponent(request, axis, std::clamp((t - Component(current, axis)) / step, -limit, limit));
		}
	}
	StoreAngularRequest(request);
}

double Propulsion::TurnToDirection(const vector3d &dir, double extraSpeed)
{
	const double dt = StepTime();
	const double step = AngularStep(dt);
	const double accel = dt > 0.0 ? step / dt : 0.0;
	const vector3d current = m_body->GetAngVelocity() * m_body->GetOrient();
	double angle = 0.0;
	vector3d wanted;
	vector3d h;
	// A direction without length asks for no turn: only the spin is damped.
	if (Normalised(dir * m_body->GetOrient(), h) && h.z > -0.99999999) {
		// The nose is -z, so -h.z is the cosine of the angle; the clamp keeps rounding from
		// pushing acos outside its domain.
		angle = std::acos(Clamp1(-h.z));
		const double speed = IdealSpeed(angle, 0.0, accel, dt) + extraSpeed;
		// With the goal straight behind, h.x and h.y vanish and no turning axis stands out.
		// Forcing 1 picks a turn about y and keeps the square root below from being zero.
		const double hx = h.z > 0.999999 ? 1.0 : h.x;
		const double n = 1.0 / std::sqrt(hx * hx + h.y * h.y);
		// The axis is the cross product of nose and goal, which has no roll part. A goal to the
		// right, h = (1, 0, 0), gives (0, -speed, 0).
		wanted = vector3d(h.y * n * speed, -hx * n * speed, 0.0);
	}
	vector3d request = step != 0.0 ? (wanted - current) / step : vector3d(0.0);
	// Otherwise the request would damp the roll spin and so work against the player's input.
	if (s_playerRollHeld && s_playerRollHeld(m_body))
		request.z = m_angThrusterState.z;
	StoreAngularRequest(request);
	return angle;
}

double Propulsion::RollToUpDirection(const vector3d &up, double extraSpeed)
{
	const double dt = StepTime();
	const double step = AngularStep(dt);
	const double accel = dt > 0.0 ? step / dt : 0.0;
	const vector3d u = up * m_body->GetOrient();
	if (u.z > 0.99999)
		return 0.0;
	const double planar = std::sqrt(u.x * u.x + u.y * u.y);
	// An up direction along the nose axis defines no roll angle; returning here leaves the roll
	// state as it was.
	if (!(planar > 0.0) || !std::isfinite(planar))
		return 0.0;
	const double ux = u.x / planar, uy = u.y / planar;
	double angle = 0.0, wanted = 0.0;
	if (uy < 0.99999999) {
		angle = std::acos(Clamp1(uy));
		const double speed = IdealSpeed(angle, 0.0, accel, dt) + extraSpeed;
		wanted = ux > 0.0 ? -speed : speed;
	}
	const double spin = (m_body->GetAngVelocity() * m_body->GetOrient()).z;
	// Writes only the roll axis, so this can follow TurnToDirection in the same step. In the
	// reverse order TurnToDirection would overwrite the roll request.
	m_angThrusterState.z = step != 0.0 ? Clamp1((wanted - spin) / step) : 0.0;
	return angle;
}

vector3d Propulsion::GetLeadDirection(const Body *target, const vector3d &targetAccel, double shotSpeed) const
{
	const vector3d p = target->GetPositionRelTo(m_body);
	const vector3d q = target->GetVelocityRelTo(m_body);
	vector3d aim = p;
	if (shotSpeed != 0.0) {
		// Two passes: the flight time to the present place gives a first meeting point, whose
		// distance gives a better time. For a target 1000 m away crossing at 100 m/s and a shot at
		// 1000 m/s, t1 is 1 s, t2 about 1.005 s, and the aim lies 100.5 m to the side.
		const double t1 = p.Length() / shotSpeed;
		const vector3d p1 = p + q * t1 + 0.5 * targetAccel * t1 * t1;
		const double t2 = p1.Length() / shotSpeed;
		aim = p + q * t2 + 0.5 * targetAccel * t2 * t2;
	}
	vector3d unit;
	return Normalised(aim, unit) ? unit : vector3d(0.0);
}
