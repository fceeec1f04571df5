/*
 * Moves bodies by forces, one fixed step at a time. Each step spends the force and torque gathered
 * since the last one together with the external force worked out at its end, then computes
 * gravity, drag and rotating-frame forces at the new place for the next step. The position and
 * turn from before the step are kept so that drawing can blend between steps. Collisions become
 * damage, and the state of motion can be saved or turned into an orbit.
 */
#include "world/DynamicBody.h"

#include "collider/CollisionContact.h"
#include "core/JsonForms.h"
#include "galaxy/SystemBody.h"
#include "world/SaveHelpers.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

	constexpr double kPi = 3.14159265358979323846;

	// The right-handed rotation by angle about a unit axis.
	matrix3x3d AxisRotation(const vector3d &axis, double angle)
	{
		// Rodrigues' formula, written out row by row. About z by 90 degrees, c = 0, s = 1 and t =
		// 1 give the rows (0, -1, 0), (1, 0, 0), (0, 0, 1), which take +x to +y. The axis must
		// have unit length, or the result also scales.
		const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
		const double x = axis.x, y = axis.y, z = axis.z;
		const double v[9] = {
			c + t * x * x, t * x * y - s * z, t * x * z + s * y, //
			t * x * y + s * z, c + t * y * y, t * y * z - s * x, //
			t * x * z - s * y, t * y * z + s * x, c + t * z * z, //
		};
		return matrix3x3d(v);
	}

} // namespace

DynamicBody::DynamicBody()
{
	SetFlag(FLAG_MAY_CHANGE_FRAME, true);
	m_oldPos = GetPosition();
}

DynamicBody::DynamicBody(const Json &jsonObj, Space *space) :
	ModelBody(jsonObj, space)
{
	using namespace WorldSave;
	SetFlag(FLAG_MAY_CHANGE_FRAME, true);
	m_oldPos = GetPosition();
	const std::string what = "dynamic body";
	const Json &obj = GetObject(jsonObj, "dynamic_body", what);
	JsonUtils::JsonToVector(m_force, Member(obj, "force", what));
	JsonUtils::JsonToVector(m_torque, Member(obj, "torque", what));
	JsonUtils::JsonToVector(m_vel, Member(obj, "vel", what));
	JsonUtils::JsonToVector(m_angVel, Member(obj, "ang_vel", what));
	m_mass = GetNumber(obj, "mass", what);
	m_massRadius = GetNumber(obj, "mass_radius", what);
	m_angInertia = GetNumber(obj, "ang_inertia", what);
	m_isMoving = GetBool(obj, "is_moving", what);
	// A body saved at rest drops whatever motion and forces were stored with it.
	if (!m_isMoving)
		m_vel = m_angVel = m_force = m_torque = vector3d();
}

void DynamicBody::SaveToJson(Json &jsonObj, Space *space)
{
	ModelBody::SaveToJson(jsonObj, space);
	Json obj = Json::object();
	JsonUtils::VectorToJson(obj["force"], m_force);
	JsonUtils::VectorToJson(obj["torque"], m_torque);
	JsonUtils::VectorToJson(obj["vel"], m_vel);
	JsonUtils::VectorToJson(obj["ang_vel"], m_angVel);
	obj["mass"] = m_mass;
	obj["mass_radius"] = m_massRadius;
	obj["ang_inertia"] = m_angInertia;
	obj["is_moving"] = m_isMoving;
	jsonObj["dynamic_body"] = std::move(obj);
}

void DynamicBody::PostLoadFixup(Space *space)
{
	ModelBody::PostLoadFixup(space);
	// Taken again after the base's fixup, so that the first blend does not start from a place the
	// body held before it.
	m_oldPos = GetPosition();
}

void DynamicBody::SetFrame(FrameId f)
{
	ModelBody::SetFrame(f);
	// The old frame's forces mean nothing in the new one; the next step recomputes them.
	m_externalForce = m_atmosForce = m_gravityForce = vector3d();
}

void DynamicBody::SetMass(double m)
{
	m_mass = m;
	// The inertia of a solid sphere: mass 10 and radius 5 give 0.4 * 10 * 25 = 100. It depends on
	// both values, so SetMassDistributionFromModel recomputes it too and the two may be called in
	// either order.
	m_angInertia = 0.4 * m_mass * m_massRadius * m_massRadius;
}

void DynamicBody::SetMassDistributionFromModel()
{
	// Without a collision mesh the earlier radius stands.
	if (RefCountedPtr<CollMesh> mesh = GetCollMesh())
		m_massRadius = 0.5 * mesh->GetRadius();
	m_angInertia = 0.4 * m_mass * m_massRadius * m_massRadius;
}

void DynamicBody::SetMoving(bool moving)
{
	m_isMoving = moving;
	if (!moving)
		m_vel = m_angVel = m_force = m_torque = vector3d();
}

void DynamicBody::GetAtmosphericState(double *outPressure, double *outDensity) const
{
	*outPressure = *outDensity = 0.0;
	const Frame *f = Frame::GetFrame(GetFrame());
	// Air exists only in a planet's rotating frame; elsewhere both outputs stay zero.
	if (!f || !f->IsRotating() || !f->GetBody() || !f->GetBody()->IsType(PhysicsObjectType::PLANET))
		return;
	if (const auto *air = dynamic_cast<const PlanetAtmosphere *>(f->GetBody()))
		air->GetAtmosphericState(GetPosition().Length(), outPressure, outDensity);
}

double DynamicBody::CalcAtmosphericDrag(double velSqr, double area, double coeff) const
{
	double pressure, density;
	GetAtmosphericState(&pressure, &density);
	// Written as a negation so that a NaN density also counts as no air.
	if (!(density > 0.0))
		return 0.0;
	return 0.5 * density * velSqr * area * coeff;
}

vector3d DynamicBody::CalcAtmosphericForce() const
{
	double pressure, density;
	GetAtmosphericState(&pressure, &density);
	if (!(density > 0.0))
		return vector3d();
	const double speedSqr = m_vel.LengthSqr();
	const double r = GetClipRadius();
	// The cross-section is a circle of the clip radius, whatever way the body faces.
	const double force = m_dragCoeff * kPi * r * r * 0.5 * density * speedSqr;
	const vector3d dir = speedSqr < 1e-18 ? vector3d(-1, 0, 0) : -m_vel / std::sqrt(speedSqr);
	return dir * force;
}

void DynamicBody::CalcExternalForce()
{
	const Frame *f = Frame::GetFrame(GetFrame());
	if (!f)
		return;
	const Body *astro = f->GetBody();
	if (!astro || astro->IsType(PhysicsObjectType::SPACESTATION)) {
		m_externalForce = m_gravityForce = vector3d();
	} else {
		// At the exact centre every direction is as good as any other: no pull at all.
		const vector3d r = GetPosition();
		const double rSqr = r.LengthSqr();
		if (rSqr > 0.0) {
			const double force = kGravConst * astro->GetMass() * m_mass / rSqr;
			// The unit vector towards the frame's origin, where the attracting body is taken to
			// be, times the force.
			m_gravityForce = -r / std::sqrt(rSqr) * force;
		} else {
			m_gravityForce = vector3d();
		}
		m_externalForce = m_gravityForce;
	}

	if (f->IsRotating() && astro && astro->IsType(PhysicsObjectType::PLANET)) {
		const vector3d drag = CalcAtmosphericForce();
		const double dragSqr = drag.LengthSqr();
		const vector3d dir = dragSqr < 1e-18 ? vector3d(1, 0, 0) : drag / std::sqrt(dragSqr);
		// The drag rises by at most the body's mass (newtons) a step, so a sudden dive into thick
		// air does not kick the body.
		const vector3d capped = m_atmosForce + dir * m_mass;
		// With mass 1000 and a steady drag of 5000, successive calls give 1000, 2000 and so on up
		// to 5000. A drag weaker than the cap is taken at once, so the force can fall without
		// limit.
		m_atmosForce = dragSqr > capped.LengthSqr() ? capped : drag;
		m_externalForce += m_atmosForce;
	} else {
		m_atmosForce = vector3d();
	}

	if (f->IsRotating()) {
		const double w = f->GetAngSpeed();
		const vector3d p = GetPosition();
		const vector3d v = GetVelocity();
		// Centrifugal force: outwards from the y axis, about which the frame turns, growing with
		// the distance from it.
		m_externalForce += vector3d(p.x, 0.0, p.z) * (m_mass * w * w);
		// Coriolis force, -2m(w x v), with the spin along y; the velocity is the one measured in
		// the rotating frame.
		m_externalForce -= vector3d(w * v.z, 0.0, -w * v.x) * (2.0 * m_mass);
	}
}

void DynamicBody::TimeStepUpdate(const float timeStep)
{
	m_oldPos = GetPosition();
	if (m_isMoving) {
		const double dt = timeStep;
		m_force += m_externalForce;
		// Velocity is updated before position, so the move uses the new speed: 20 N on 10 kg from
		// rest for 0.5 s gives speed 1 and a move of 0.5.
		m_vel += m_force * (dt / m_mass);
		m_angVel += m_torque * (dt / m_angInertia);
		const double w = m_angVel.Length();
		const vector3d pos = GetPosition() + m_vel * dt;
		if (w > 1e-16) {
			const vector3d axis = m_angVel / w;
			// Multiplying on the left turns the body about an axis given in frame coordinates, not
			// in its own.
			SetOrientAndPosition(AxisRotation(axis, w * dt) * GetOrient(), pos);
		} else {
			SetPosition(pos);
		}
		m_oldAngDisplacement = m_angVel * dt;
		m_lastForce = m_force;
		m_lastTorque = m_torque;
		// The accumulators must be emptied, or this step's pushes would act again in the next; the
		// last values are kept apart beforehand.
		m_force = m_torque = vector3d();
		CalcExternalForce();
	} else {
		m_oldAngDisplacement = vector3d();
	}
	ModelBody::TimeStepUpdate(timeStep);
}

void DynamicBody::UpdateInterpTransform(double alpha)
{
	// Alpha 0 is the place before the step and 1 the present one: from 0 to 10, alpha 0.75 gives
	// 7.5.
	SetInterpTransform(GetPosition() * alpha + m_oldPos * (1.0 - alpha), GetOrient());
	const double len = m_oldAngDisplacement.Length();
	// Only the present orientation is stored, so the blend turns back by the part of the step not
	// yet shown: a turn of 0.2 at alpha 0.75 goes back 0.05.
	const double a = (1.0 - alpha) * len;
	if (a > 1e-16)
		SetInterpTransform(GetInterpPosition(), AxisRotation(m_oldAngDisplacement / len, -a) * GetOrient());
}

bool DynamicBody::OnCollision(Body *other, uint32_t flags, double relVel)
{
	if (other->IsType(PhysicsObjectType::MISSILE))
		return true;
	// Against something that is not a dynamic body, such as fixed scenery, the body's own mass
	// sets the force of the blow.
	const double m = other->IsType(PhysicsObjectType::DYNAMICBODY) ? other->GetMass() : m_mass;
	// A mass of 1000 at relative speed 10 gives 1000 * 0.00001 * 100 = 1. Cargo gets the call even
	// below the threshold that spares other bodies light touches.
	const double kgDamage = m * double(0.00001f) * relVel * relVel;
	if (IsType(PhysicsObjectType::CARGOBODY) || kgDamage > 0.001) {
		CollisionContact none;
		// Marks the contact as belonging to no particular triangle.
		none.triIdx = -1;
		OnDamage(other, float(kgDamage), none);
	}
	return true;
}

KeplerOrbit DynamicBody::ComputeOrbit() const
{
	const Frame *f = Frame::GetFrame(GetFrame());
	// Velocity in a rotating frame does not describe an orbit, so the result is built from the
	// position alone.
	if (!f || f->IsRotating())
		return KeplerOrbit(GetPosition());
	const SystemBody *sbody = f->GetSystemBody();
	// A frame of no system body has no mass to orbit.
	if (!sbody)
		return KeplerOrbit(GetPosition());
	return KeplerOrbit::FromBodyState(GetPositionRelTo(GetFrame()), GetVelocityRelTo(GetFrame()), sbody->GetMass());
}
