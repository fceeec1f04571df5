#pragma once
// A model body that moves under forces: ships, missiles and cargo derive from it. It integrates
// linear and angular motion with semi-implicit Euler in fixed steps, adds the forces of its frame
// (gravity of the frame's body, drag inside a rotating planet frame, centrifugal and Coriolis
// forces of a rotating frame), interpolates its transform between steps, turns collisions into
// damage and gives its Kepler orbit. SI units; vectors in the axes of the body's frame.

#include "core/KeplerOrbit.h"
#include "world/ModelBody.h"

#include <cstdint>

// What a dynamic body needs of a planet's air; the planet implements it.
class PlanetAtmosphere {
public:
	virtual ~PlanetAtmosphere() = default;
	// Pressure (atmospheres) and density (kg/m³) at a distance from the centre, metres.
	virtual void GetAtmosphericState(double dist, double *outPressure, double *outDensity) const = 0;
};

class DynamicBody : public ModelBody {
public:
	static constexpr double kGravConst = 6.67428e-11;

	DynamicBody();
	// ModelBody's members, then "dynamic_body"; throws SavedGameCorruptException naming the member
	// that is missing or of the wrong kind.
	DynamicBody(const Json &jsonObj, Space *space);

	PhysicsObjectType GetType() const override { return PhysicsObjectType::DYNAMICBODY; }
	bool IsType(PhysicsObjectType type) const override
	{
		return type == PhysicsObjectType::DYNAMICBODY || ModelBody::IsType(type);
	}
	double GetMass() const override { return m_mass; }
	vector3d GetVelocity() const override { return m_vel; }
	void SetVelocity(const vector3d &v) override { m_vel = v; }
	vector3d GetAngVelocity() const override { return m_angVel; }
	void SetAngVelocity(const vector3d &v) override { m_angVel = v; }
	void PostLoadFixup(Space *space) override;
	void SetFrame(FrameId f) override;
	bool OnCollision(Body *other, uint32_t flags, double relVel) override;
	void TimeStepUpdate(const float timeStep) override;
	void UpdateInterpTransform(double alpha) override;
	void SaveToJson(Json &jsonObj, Space *space) override;

	// The drag force in frame axes; ships bring their own aerodynamics.
	virtual vector3d CalcAtmosphericForce() const;

	void SetMass(double m);
	void SetMassDistributionFromModel();
	void SetMoving(bool moving);
	bool IsMoving() const { return m_isMoving; }
	void SetForce(const vector3d &f) { m_force = f; }
	void AddForce(const vector3d &f) { m_force += f; }
	void SetTorque(const vector3d &t) { m_torque = t; }
	void AddTorque(const vector3d &t) { m_torque += t; }
	void AddRelForce(const vector3d &f) { m_force += GetOrient() * f; }
	void AddRelTorque(const vector3d &t) { m_torque += GetOrient() * t; }
	vector3d GetAngularMomentum() const { return m_angVel * m_angInertia; }
	// Pressure and density of a rotating planet frame's air at the body; zero elsewhere.
	void GetAtmosphericState(double *outPressure, double *outDensity) const;
	double CalcAtmosphericDrag(double velSqr, double area, double coeff) const;
	KeplerOrbit ComputeOrbit() const;
	// The frame's forces for the coming step (gravity, drag, rotating-frame forces).
	void CalcExternalForce();

	double GetDragCoeff() const { return m_dragCoeff; }
	void SetDragCoeff(double c) { m_dragCoeff = c; }
	double GetMassRadius() const { return m_massRadius; }
	double GetAngularInertia() const { return m_angInertia; }
	const vector3d &GetForce() const { return m_force; }
	const vector3d &GetTorque() const { return m_torque; }
	const vector3d &GetLastForce() const { return m_lastForce; }
	const vector3d &GetLastTorque() const { return m_lastTorque; }
	const vector3d &GetExternalForce() const { return m_externalForce; }
	const vector3d &GetAtmosForce() const { return m_atmosForce; }
	const vector3d &GetGravityForce() const { return m_gravityForce; }
	void SetAtmosForce(const vector3d &f) { m_atmosForce = f; }
	bool IsDecelerating() const { return m_decelerating; }
	void SetDecelerating(bool d) { m_decelerating = d; }
	int32_t GetAIMessage() const { return m_aiMessage; }
	void SetAIMessage(int32_t m) { m_aiMessage = m; }
	const vector3d &GetOldAngDisplacement() const { return m_oldAngDisplacement; }

private:
	double m_dragCoeff = 0.1;
	bool m_decelerating = false;
	int32_t m_aiMessage = 0;
	vector3d m_oldPos;
	vector3d m_oldAngDisplacement;
	vector3d m_force;
	vector3d m_torque;
	vector3d m_vel;
	vector3d m_angVel;
	double m_mass = 1.0;
	double m_massRadius = 1.0;
	double m_angInertia = 1.0;
	bool m_isMoving = true;
	vector3d m_externalForce;
	vector3d m_atmosForce;
	vector3d m_gravityForce;
	vector3d m_lastForce;
	vector3d m_lastTorque;
};
