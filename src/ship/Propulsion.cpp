/*
 * Turns throttle requests on the three body axes into stored thruster states, and burns, measures
 * and saves the fuel behind them. A linear request passes through ClampLinThrusterState, which
 * picks the direction by sign and scales by the acceleration cap, so a stored state is a fraction
 * of the uncapped thrust. The thrusts have to be supplied first, because an axis without thrust
 * clamps to zero. The state setters store zero once the fuel is gone, and UpdateFuel charges for
 * whatever linear states are stored when it runs.
 */
#include "ship/Propulsion.h"

#include "core/JsonForms.h"
#include "core/SavedGameCorruptException.h"
#include "scenegraph/Model.h"
#include "world/BodyComponent.h"
#include "world/DynamicBody.h"
#include "world/GameContext.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

	const bool kRegistered = BodyComponentDB::RegisterInitFunction([] {
		BodyComponentDB::RegisterComponent<Propulsion>("Propulsion");
	});

	constexpr float kInfinity = std::numeric_limits<float>::infinity();

} // namespace

Propulsion::Propulsion()
{
	(void)kRegistered;
	m_linAccelerationCap.fill(kInfinity);
}

void Propulsion::Init(DynamicBody *body, SceneGraph::Model *model, int32_t tankMass, const Thrusts &linThrust,
	double exhaustVelocity, float angThrust)
{
	Thrusts caps;
	caps.fill(kInfinity);
	Init(body, model, tankMass, linThrust, caps, exhaustVelocity, angThrust);
}

void Propulsion::Init(DynamicBody *body, SceneGraph::Model *model, int32_t tankMass, const Thrusts &linThrust,
	const Thrusts &linAccelerationCap, double exhaustVelocity, float angThrust)
{
	m_body = body;
	m_model = model;
	m_fuelTankMass = tankMass;
	m_linThrust = linThrust;
	m_linAccelerationCap = linAccelerationCap;
	m_effectiveExhaustVelocity = exhaustVelocity;
	m_angThrust = angThrust;
}

// Scales the thrusts passed in, not the stored ones, so repeated calls do not compound: a mult of
// 1.5 applied twice still gives 1.5 times the base.
void Propulsion::SetThrustPowerMult(double mult, const Thrusts &linThrust, float angThrust)
{
	for (int i = 0; i < kThrusterMax; i++)
		m_linThrust[i] = float(double(linThrust[i]) * mult);
	m_angThrust = float(double(angThrust) * mult);
}

void Propulsion::SetAccelerationCapsScaled(const Thrusts &caps, double mult)
{
	for (int i = 0; i < kThrusterMax; i++)
		m_linAccelerationCap[i] = float(double(caps[i]) * mult);
}

// A level of exactly zero falls to LEFT, DOWN or FORWARD. For a throttle that makes no difference,
// but the vector forms of GetThrust and GetCappedThrust report that side's thrust for a zero
// component.
ShipTypeThruster Propulsion::DirectionOf(int axis, double level)
{
	switch (axis) {
	case 0: return level > 0.0 ? THRUSTER_RIGHT : THRUSTER_LEFT;
	case 1: return level > 0.0 ? THRUSTER_UP : THRUSTER_DOWN;
	default: return level > 0.0 ? THRUSTER_REVERSE : THRUSTER_FORWARD;
	}
}

float Propulsion::GetThrust(ShipTypeThruster direction) const
{
	const float mass = m_body ? float(m_body->GetMass()) : 0.0f;
	// A cap of 20 m/s² on 10,000 kg allows 200,000 N, so a 400,000 N thruster yields 200,000.
	return std::min(m_linAccelerationCap[direction] * mass, m_linThrust[direction]);
}

double Propulsion::ClampLinThrusterState(int axis, double level) const
{
	level = std::clamp(level, -1.0, 1.0);
	const ShipTypeThruster d = DirectionOf(axis, level);
	// Guards the division below. With a capped thrust of 200,000 N out of 400,000, a level of 1
	// becomes 0.5, and the state times the uncapped thrust gives the capped force.
	if (!(m_linThrust[d] > 0.0f))
		return 0.0;
	return level * double(GetThrust(d)) / double(m_linThrust[d]);
}

vector3d Propulsion::ClampLinThrusterState(const vector3d &levels) const
{
	return vector3d(ClampLinThrusterState(0, levels.x), ClampLinThrusterState(1, levels.y),
		ClampLinThrusterState(2, levels.z));
}

void Propulsion::SetLinThrusterState(const vector3d &levels)
{
	m_linThrusterState = m_thrusterFuel <= 0.0 ? vector3d(0.0) : ClampLinThrusterState(levels);
}

void Propulsion::SetLinThrusterState(int axis, double level)
{
	const double state = ClampLinThrusterState(axis, m_thrusterFuel <= 0.0 ? 0.0 : level);
	switch (axis) {
	case 0: m_linThrusterState.x = state; break;
	case 1: m_linThrusterState.y = state; break;
	default: m_linThrusterState.z = state; break;
	}
}

void Propulsion::SetAngThrusterState(const vector3d &levels)
{
	if (m_thrusterFuel <= 0.0) {
		m_angThrusterState = vector3d(0.0);
		return;
	}
	m_angThrusterState = vector3d(std::clamp(levels.x, -1.0, 1.0), std::clamp(levels.y, -1.0, 1.0),
		std::clamp(levels.z, -1.0, 1.0));
}

void Propulsion::RestoreThrusterStates(const vector3d &lin, const vector3d &ang)
{
	if (m_thrusterFuel <= 0.0) {
		m_linThrusterState = m_angThrusterState = vector3d(0.0);
		return;
	}
	auto clamp = [](const vector3d &v) {
		return vector3d(std::clamp(v.x, -1.0, 1.0), std::clamp(v.y, -1.0, 1.0), std::clamp(v.z, -1.0, 1.0));
	};
	// Only clamped: a saved 0.5 on an axis capped to half thrust would shrink to 0.25 if it went
	// through SetLinThrusterState.
	m_linThrusterState = clamp(lin);
	m_angThrusterState = clamp(ang);
}

vector3d Propulsion::GetThrust(const vector3d &dir) const
{
	return vector3d(m_linThrust[DirectionOf(0, dir.x)], m_linThrust[DirectionOf(1, dir.y)],
		m_linThrust[DirectionOf(2, dir.z)]);
}

vector3d Propulsion::GetCappedThrust(const vector3d &dir) const
{
	return vector3d(GetThrust(DirectionOf(0, dir.x)), GetThrust(DirectionOf(1, dir.y)), GetThrust(DirectionOf(2, dir.z)));
}

float Propulsion::GetMinThrust() const
{
	return std::min({ GetThrust(THRUSTER_UP), GetThrust(THRUSTER_LEFT), GetThrust(THRUSTER_RIGHT) });
}

float Propulsion::GetFuelUseRate() const
{
	// The 10 joins 1000 kg per tonne with the percent scale. A thrust of 4,000,000 N, a 100 t tank
	// and an exhaust velocity of 100,000 m/s give 0.04 percent per second. A zero tank mass or
	// exhaust velocity gives a huge rate in place of a division by zero.
	const float denominator = float(double(m_fuelTankMass) * m_effectiveExhaustVelocity * 10.0);
	return denominator > 0.0f ? m_linThrust[THRUSTER_FORWARD] / denominator : 1e9f;
}

PropulsionFuelStatus Propulsion::FuelStateOf(double fuel)
{
	// The limit is the float nearest 0.05, which lies slightly above it, so a double fuel of
	// exactly 0.05 already counts as WARNING.
	if (fuel > double(0.05f))
		return PropulsionFuelStatus::OK;
	if (fuel > 0.0)
		return PropulsionFuelStatus::WARNING;
	return PropulsionFuelStatus::EMPTY;
}

const char *Propulsion::FuelStateName(PropulsionFuelStatus status)
{
	switch (status) {
	case PropulsionFuelStatus::OK: return "OK";
	case PropulsionFuelStatus::WARNING: return "WARNING";
	case PropulsionFuelStatus::EMPTY: return "EMPTY";
	}
	return "EMPTY";
}

void Propulsion::UpdateFuel(float timeStep)
{
	const double rate = GetFuelUseRate();
	const vector3d &s = m_linThrusterState;
	// The factor turns percent into a fraction of a tank and makes it a loss. At a rate of 0.04,
	// states of (0.5, 0, -1) held for one second burn 0.0006 of a tank. Every axis costs the
	// forward rate, and turning costs nothing.
	const double burn = (std::fabs(s.x) + std::fabs(s.y) + std::fabs(s.z)) * rate * -0.01;
	const PropulsionFuelStatus before = FuelStateOf(m_thrusterFuel);
	m_thrusterFuel += double(timeStep) * burn;
	m_fuelStateChanged = FuelStateOf(m_thrusterFuel) != before;
}

double Propulsion::GetDeltaVAboveReserve() const
{
	// Tonnes become kilograms. Fuel 0.6 with reserve 0.1 in a 100 t tank leaves 50,000 kg; on a
	// 100,000 kg body that is the exhaust velocity times ln 2.
	const double usable = (m_thrusterFuel - m_reserveFuel) * double(m_fuelTankMass) * 1000.0;
	if (!(usable >= 0.0))
		return 0.0;
	const double mass = m_body ? m_body->GetMass() : 0.0;
	// A body that would be all fuel (or has no mass) has no dry mass left to push: the rocket
	// equation has no finite answer, and a NaN would poison every plan made with it.
	if (!(mass > usable))
		return std::numeric_limits<double>::infinity();
	return m_effectiveExhaustVelocity * std::log(mass / (mass - usable));
}

void Propulsion::Render()
{
	if (!m_model)
		return;
	m_model->SetThrust(vector3f(m_linThrusterState), -vector3f(m_angThrusterState));
	m_model->GetRenderData().time = GameContext::Get().GetTime();
}

void Propulsion::SaveToJson(Json &obj, Space *) const
{
	// Thrusts, caps, tank mass and exhaust velocity are not written, so the owner has to supply
	// them again after a load.
	JsonUtils::VectorToJson(obj["ang_thrusters"], m_angThrusterState);
	JsonUtils::VectorToJson(obj["thrusters"], m_linThrusterState);
	obj["thruster_fuel"] = m_thrusterFuel;
	obj["reserve_fuel"] = m_reserveFuel;
}

void Propulsion::LoadFromJson(const Json &obj, Space *)
{
	try {
		// Fuel has to be read before the states go through the setters below, which store zero
		// unless it is positive.
		m_thrusterFuel = obj.at("thruster_fuel").get<double>();
		m_reserveFuel = obj.at("reserve_fuel").get<double>();
	} catch (const Json::exception &e) {
		throw SavedGameCorruptException(std::string("propulsion: ") + e.what());
	}
	vector3d ang, lin;
	if (obj.contains("ang_thrusters"))
		JsonUtils::JsonToVector(ang, obj["ang_thrusters"]);
	if (obj.contains("thrusters"))
		JsonUtils::JsonToVector(lin, obj["thrusters"]);
	SetAngThrusterState(ang);
	SetLinThrusterState(lin);
}
