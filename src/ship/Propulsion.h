#pragma once
// A ship's or missile's thrusters and thruster fuel, kept as a body component ("Propulsion"): the
// six linear thrusts and the angular thrust of the body's type, the acceleration caps, the
// throttle on each body axis (linear states already scaled by the cap), the fuel as a fraction of
// a full tank, the reserve the AI keeps and the exhaust velocity that sets the fuel use.
// Controllers and AI set the states; the owner turns them into force and torque each step and
// burns fuel with UpdateFuel. The owner saves the state inside its own object. Main thread only.
//
// Body axes: x right, y up, z backwards. A positive x state fires RIGHT, otherwise LEFT; positive
// y fires UP, otherwise DOWN; positive z fires REVERSE, otherwise FORWARD.

#include "core/Json.h"
#include "core/RefCounted.h"
#include "core/vector3.h"
#include "ship/ShipType.h"

#include <array>
#include <cstdint>

class Body;
class DynamicBody;
class Space;

namespace SceneGraph {
	class Model;
}

enum class PropulsionFuelStatus : int32_t {
	OK = 0, // more than 5 % of a tank
	WARNING = 1, // above 0 and up to 5 %
	EMPTY = 2,
};

class Propulsion : public RefCounted {
public:
	using Thrusts = std::array<float, kThrusterMax>;

	Propulsion();
	~Propulsion() override = default;

	// Binds the body and model and copies the values; every acceleration cap becomes +infinity.
	void Init(DynamicBody *body, SceneGraph::Model *model, int32_t tankMass, const Thrusts &linThrust,
		double exhaustVelocity, float angThrust);
	// The same with the caps given.
	void Init(DynamicBody *body, SceneGraph::Model *model, int32_t tankMass, const Thrusts &linThrust,
		const Thrusts &linAccelerationCap, double exhaustVelocity, float angThrust);

	// The given thrusts times mult (the caps are not scaled).
	void SetThrustPowerMult(double mult, const Thrusts &linThrust, float angThrust);
	void SetAccelerationCapsScaled(const Thrusts &caps, double mult);

	// Clamped to -1..1 and scaled by the cap of the direction chosen; zero without fuel.
	void SetLinThrusterState(const vector3d &levels);
	// One axis: 0 x, 1 y, any other value z; the other axes keep their states.
	void SetLinThrusterState(int axis, double level);
	void SetAngThrusterState(const vector3d &levels);
	// What the setters would store, without the fuel test and without storing it.
	double ClampLinThrusterState(int axis, double level) const;
	vector3d ClampLinThrusterState(const vector3d &levels) const;

	// Puts back states as they were saved (already scaled), without scaling them again; zero
	// without fuel. For the owner's load, once the thrusts are known.
	void RestoreThrusterStates(const vector3d &lin, const vector3d &ang);
	const vector3d &GetLinThrusterState() const { return m_linThrusterState; }
	const vector3d &GetAngThrusterState() const { return m_angThrusterState; }

	// The capped thrust of a direction: min(cap x mass, thrust), in 32-bit floats.
	float GetThrust(ShipTypeThruster direction) const;
	// Per axis, the uncapped thrust of the direction the component's sign chooses.
	vector3d GetThrust(const vector3d &dir) const;
	vector3d GetCappedThrust(const vector3d &dir) const;
	// The smallest of the capped UP, LEFT and RIGHT thrusts.
	float GetMinThrust() const;
	float GetThrustUncapped(ShipTypeThruster direction) const { return m_linThrust[direction]; }
	float GetAngThrust() const { return m_angThrust; }
	float GetAccelerationCap(ShipTypeThruster direction) const { return m_linAccelerationCap[direction]; }

	// Percent of a full tank per second of full forward thrust.
	float GetFuelUseRate() const;
	// Burns fuel for one step; FuelStateChanged tells whether the fuel state moved.
	void UpdateFuel(float timeStep);
	bool FuelStateChanged() const { return m_fuelStateChanged; }
	PropulsionFuelStatus GetFuelState() const { return FuelStateOf(m_thrusterFuel); }
	static PropulsionFuelStatus FuelStateOf(double fuel);
	static const char *FuelStateName(PropulsionFuelStatus status);

	double GetFuel() const { return m_thrusterFuel; }
	void SetFuel(double fuel) { m_thrusterFuel = fuel; }
	double GetFuelReserve() const { return m_reserveFuel; }
	void SetFuelReserve(double reserve) { m_reserveFuel = reserve; }
	int32_t GetFuelTankMass() const { return m_fuelTankMass; }
	void SetFuelTankMass(int32_t tonnes) { m_fuelTankMass = tonnes; }
	double GetEffectiveExhaustVelocity() const { return m_effectiveExhaustVelocity; }
	// The velocity change the fuel above the reserve can still give, m/s; never NaN.
	double GetDeltaVAboveReserve() const;
	const DynamicBody *GetBody() const { return m_body; }

	// Hands the states to the model's thruster plumes.
	void Render();

	// Steering: each sets the states that would do the job within the coming physics step, so
	// that calling it every step converges. Model coordinates are the body's own axes (nose -z).
	// The signed speed to move now towards a point at the signed distance dist, to arrive at
	// endSpeed with the acceleration accel.
	static double CalcIdealSpeed(double dist, double endSpeed, double accel);
	void MatchModelVelocity(const vector3d &target);
	void MatchModelVelocityRelTo(const vector3d &relVel, const Body *other);
	// False when an axis would need more than full thrust.
	bool ChangeVelocityBy(const vector3d &change, const vector3d &limits = vector3d(1.0));
	bool MatchVelocity(const vector3d &target, const vector3d &limits = vector3d(1.0));
	// What is left of the change after this step, in frame coordinates.
	vector3d ChangeVelocityAlongDirection(const vector3d &change);
	void MatchModelAngularVelocity(const vector3d &target, const vector3d &limits = vector3d(1.0), bool ignoreSmall = false);
	// The angle left between the nose and dir (frame coordinates), radians.
	double TurnToDirection(const vector3d &dir, double extraSpeed = 0.0);
	// The roll angle left to up (frame coordinates), radians.
	double RollToUpDirection(const vector3d &up, double extraSpeed = 0.0);
	// Towards where a shot of that speed meets the target, as a unit vector in the ship's frame.
	vector3d GetLeadDirection(const Body *target, const vector3d &targetAccel, double shotSpeed) const;

	// Whether the player holds the roll input on this body; the player's controller installs it,
	// so that turning the player's ship keeps the player's own roll.
	using RollHeldCheck = bool (*)(const DynamicBody *body);
	static void SetPlayerRollHeldCheck(RollHeldCheck check);

	// Into and out of the owner's saved object. Throws SavedGameCorruptException when a fuel value
	// is no number; a thruster value in any other form than the vector form reads as zero.
	virtual void SaveToJson(Json &obj, Space *space) const;
	virtual void LoadFromJson(const Json &obj, Space *space);

private:
	// The direction a level on an axis fires.
	static ShipTypeThruster DirectionOf(int axis, double level);
	// The largest angular acceleration times the step; 0 when the body cannot turn.
	double AngularStep(double dt) const;
	void StoreAngularRequest(const vector3d &request);

	Thrusts m_linThrust {};
	float m_angThrust = 0.0f;
	vector3d m_linThrusterState;
	vector3d m_angThrusterState;
	Thrusts m_linAccelerationCap;
	int32_t m_fuelTankMass = 1;
	double m_thrusterFuel = 0.0;
	double m_reserveFuel = 0.0;
	double m_effectiveExhaustVelocity = 100000.0;
	bool m_fuelStateChanged = false;
	DynamicBody *m_body = nullptr;
	SceneGraph::Model *m_model = nullptr;
};
