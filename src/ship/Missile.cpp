/*
 * Flies a missile and decides when it goes off. StaticUpdate runs the AI command that steers it,
 * and TimeStepUpdate turns the thruster states into forces, burns fuel and checks the fuze.
 * Collision, damage, a strong ECM burst, the fuze and the loss of the launcher lead to Explode,
 * which kills the missile and then deals the blast. Loading takes two stages: the constructor
 * keeps the launcher as an index, and PostLoadFixup turns it into a pointer.
 */
#include "ship/Missile.h"

#include "collider/CollisionContact.h"
#include "core/JsonForms.h"
#include "core/Log.h"
#include "core/Random.h"
#include "core/SavedGameCorruptException.h"
#include "lang/Lang.h"
#include "ship/AICommand.h"
#include "ship/Propulsion.h"
#include "ship/ShipAICmd.h"
#include "ship/ShipType.h"
#include "world/BodyComponent.h"
#include "world/GameContext.h"
#include "world/SaveHelpers.h"
#include "world/Sfx.h"
#include "world/Space.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace {

	// Shared by every missile in flight: the time since the last smoke puff.
	double s_smokeAccumulator = 0.0;

	// The kinds of bodies, besides the target, that set off the proximity fuze.
	bool FuzeSensitive(const Body *b)
	{
		// Compares the exact kind rather than using IsType, so another missile does not match and
		// sets off the fuze only when it is the target.
		for (PhysicsObjectType t : { PhysicsObjectType::MODELBODY, PhysicsObjectType::SHIP, PhysicsObjectType::PLAYER,
				 PhysicsObjectType::SPACESTATION, PhysicsObjectType::TERRAINBODY, PhysicsObjectType::PLANET,
				 PhysicsObjectType::CARGOBODY })
			if (b->GetType() == t)
				return true;
		return false;
	}

	// Callers only compare the result with other pointers, so null simply means that no body is
	// the target.
	const Body *TargetOf(const AICommand *cmd)
	{
		return cmd ? cmd->GetAttackTarget() : nullptr;
	}

} // namespace

Missile::Missile(Body *owner, const MissileParameters &params) :
	m_owner(owner),
	m_params(params)
{
	m_propulsion = &BodyComponentDB::AddComponent<Propulsion>(this);
	m_type = &ShipType::types[m_params.shipType];
	SetMass(double(m_type->hullMass) * 1000.0);
	// The model must be set before the mass distribution, which is taken from it, and before
	// InitPropulsion, which passes it on.
	SetModel(m_type->modelName.c_str());
	SetMassDistributionFromModel();
	SetLabel(Lang::MISSILE);
	Disarm();
	m_propulsion->SetFuel(1.0);
	m_propulsion->SetFuelReserve(0.0);
	SetAIMessage(int32_t(ShipAIError::NONE));
	SetDecelerating(false);
	InitPropulsion();
}

Missile::Missile(const Json &jsonObj, Space *space) :
	DynamicBody(jsonObj, space)
{
	using namespace WorldSave;
	const std::string what = "missile";
	m_propulsion = &BodyComponentDB::AddComponent<Propulsion>(this);
	const Json &obj = GetObject(jsonObj, "missile", what);
	m_params.shipType = GetString(obj, "ship_type_id", what);
	// Looked up with find so that an unknown id is reported as a corrupt save. m_type then points
	// into the shared table.
	auto it = ShipType::types.find(m_params.shipType);
	if (it == ShipType::types.end())
		throw SavedGameCorruptException("missile: unknown \"ship_type_id\" '" + m_params.shipType + "'");
	m_type = &it->second;
	m_params.fuzeRadius = float(GetNumber(obj, "fuze_radius", what));
	m_params.warheadSize = float(GetNumber(obj, "warhead_size", what));
	m_params.effectiveRadius = float(GetNumber(obj, "effective_radius", what));
	m_params.chargeEffectiveness = float(GetNumber(obj, "shaped_charge", what));
	m_params.ecmResist = float(GetNumber(obj, "power", what));
	SetModel(m_type->modelName.c_str());
	m_curAICmd.reset(AICommand::LoadFromJson(obj));
	SetAIMessage(int32_t(GetNumber(obj, "ai_message", what)));
	// UINT32_MAX stands for no launcher. m_owner stays null until PostLoadFixup, and a step taken
	// before that would set the missile off.
	m_ownerIndex = uint32_t(GetUnsigned(obj, "index_for_body", what, UINT32_MAX));
	m_armed = GetBool(obj, "armed", what);
	InitPropulsion();
	// The thrusts are known now; the saved states (scaled when they were set) go back unscaled.
	vector3d lin, ang;
	try {
		m_propulsion->LoadFromJson(jsonObj, space);
		if (jsonObj.contains("thrusters"))
			JsonUtils::JsonToVector(lin, jsonObj["thrusters"]);
		if (jsonObj.contains("ang_thrusters"))
			JsonUtils::JsonToVector(ang, jsonObj["ang_thrusters"]);
	} catch (const Json::exception &e) {
		throw SavedGameCorruptException(std::string("missile: ") + e.what());
	}
	m_propulsion->RestoreThrusterStates(lin, ang);
}

// Defined here because deleting the AI command needs its full type, which the header only
// declares.
Missile::~Missile() = default;

// Both constructors call this after m_type and the model are set, as it reads both.
void Missile::InitPropulsion()
{
	m_propulsion->Init(this, GetModel(), m_type->fuelTankMass, m_type->linearThrust, m_type->effectiveExhaustVelocity,
		m_type->angularThrust);
}

void Missile::SaveToJson(Json &jsonObj, Space *space)
{
	DynamicBody::SaveToJson(jsonObj, space);
	// The propulsion writes beside the base class's members, not inside "missile"; the loading
	// constructor reads it from the same place.
	m_propulsion->SaveToJson(jsonObj, space);
	Json obj = Json::object();
	if (m_curAICmd)
		m_curAICmd->SaveToJson(obj, space);
	obj["ai_message"] = GetAIMessage();
	obj["index_for_body"] = m_owner && space ? space->GetIndexForBody(m_owner) : UINT32_MAX;
	obj["ship_type_id"] = m_params.shipType;
	obj["fuze_radius"] = m_params.fuzeRadius;
	obj["warhead_size"] = m_params.warheadSize;
	obj["effective_radius"] = m_params.effectiveRadius;
	obj["shaped_charge"] = m_params.chargeEffectiveness;
	obj["power"] = m_params.ecmResist;
	obj["armed"] = m_armed;
	jsonObj["missile"] = std::move(obj);
}

void Missile::PostLoadFixup(Space *space)
{
	DynamicBody::PostLoadFixup(space);
	// A firer out of the world (the ship a cloud carries) would never tell the missile that it
	// goes: none, and the missile goes off at its next step as when its firer leaves.
	// Missiles are launched by ships: a firer of another kind is none as well.
	m_owner = m_ownerIndex != UINT32_MAX ? space->GetBodyInWorldByIndex(m_ownerIndex, PhysicsObjectType::SHIP) : nullptr;
	if (m_curAICmd) {
		m_curAICmd->PostLoadFixup(space);
		// A command that steers another body is dropped. The missile then coasts with its
		// thrusters at zero, but can still detonate.
		if (!m_curAICmd->Flies(this)) {
			Log::LogPrintf(Log::Severity::Info, "missile: its saved order names another body to fly: dropped");
			m_curAICmd.reset();
		}
	}
}

// Arming matters to the proximity fuze alone: a disarmed missile still goes off on collision,
// damage or the loss of its launcher. The flag and the property must change together.
void Missile::Arm()
{
	m_armed = true;
	Properties().SetProperty(InternedString("isArmed"), PropertyValue(true));
}

void Missile::Disarm()
{
	m_armed = false;
	Properties().SetProperty(InternedString("isArmed"), PropertyValue(false));
}

void Missile::ECMAttack(int power)
{
	// The burst must be strictly stronger: against a resistance of 1, power 1 does nothing and
	// power 2 detonates. OnDamage ignores its arguments, so the values passed do not matter.
	if (float(power) > m_params.ecmResist)
		OnDamage(nullptr, 1.0f, CollisionContact());
}

void Missile::AIKamikaze(Body *target)
{
	m_curAICmd.reset(new AICmdKamikaze(this, target));
}

void Missile::NotifyRemoved(const Body *removedBody)
{
	// The command is told as well, since it may hold the removed body as its target. Clearing
	// m_owner avoids a dangling pointer and makes the next TimeStepUpdate detonate the missile.
	if (m_curAICmd)
		m_curAICmd->OnDeleted(removedBody);
	if (m_owner == removedBody)
		m_owner = nullptr;
}

bool Missile::OnCollision(Body *, uint32_t, double)
{
	// A dead missile must not go off twice, for instance when several contacts arrive in one step.
	if (!IsDead())
		Explode();
	return true;
}

bool Missile::OnDamage(Body *, float, const CollisionContact &)
{
	if (!IsDead())
		Explode();
	return true;
}

void Missile::StaticUpdate(const float timeStep)
{
	if (m_curAICmd) {
		if (m_curAICmd->TimeStepUpdate())
			m_curAICmd.reset();
	} else {
		// Without a command, the last thruster states would otherwise keep pushing the missile.
		m_propulsion->RestoreThrusterStates(vector3d(0.0), vector3d(0.0));
	}
	// Each missile adds its step here, so with two in flight the total grows at twice the rate,
	// and a puff from one resets it for both.
	s_smokeAccumulator += timeStep;
	if (m_propulsion->GetLinThrusterState() == vector3d(0.0))
		return;
	// With a random number from 0 to 1, a 0.016 s step gives a puff about 16% of the time. After
	// more than 4 s on the counter a puff is certain and no random number is drawn.
	const bool puff = s_smokeAccumulator > 4.0 || double(timeStep) > 0.1 * GameContext::Get().GetRandom().Double();
	if (puff) {
		s_smokeAccumulator = 0.0;
		const double z = std::max(std::fabs(m_propulsion->GetLinThrusterState().z), 1.0);
		// The size grows with speed and stops at 100: with z at 1, a speed of 4 gives 40, and 10
		// or more gives 100.
		SfxManager::AddThrustSmoke(this, GetOrient() * vector3d(0.0, 0.0, 5.0),
			float(std::min(100.0, 10.0 * GetVelocity().Length() * z)));
	}
}

void Missile::TimeStepUpdate(const float timeStep)
{
	const vector3d &lin = m_propulsion->GetLinThrusterState();
	const vector3d thrust = m_propulsion->GetThrust(lin);
	// Force and torque are added before the base class's step so that they act in this one. Each
	// axis's thrust is scaled by its thruster state.
	AddRelForce(vector3d(lin.x * thrust.x, lin.y * thrust.y, lin.z * thrust.z));
	AddRelTorque(m_propulsion->GetAngThrusterState() * double(m_propulsion->GetAngThrust()));
	DynamicBody::TimeStepUpdate(timeStep);
	m_propulsion->UpdateFuel(timeStep);

	const Body *target = TargetOf(m_curAICmd.get());
	// Applies to a disarmed missile too, so this test stands before the armed check.
	if (!m_owner) {
		Explode();
		return;
	}
	Space *space = GameContext::Get().GetSpace();
	if (!m_armed || !space)
		return;
	// The index returns candidates that may lie further off, so the distance is measured again
	// below.
	for (Body *b : space->GetBodiesMaybeNear(this, double(m_params.fuzeRadius))) {
		if (b == this || (b != target && !FuzeSensitive(b)))
			continue;
		const double d = (b->GetPosition() - GetPosition()).Length();
		// Within 10 m direction does not matter. Further out, the body must move against the
		// missile's course: at velocity (0,0,-500), a body at (0,0,20) gives a dot product of
		// -10000 and sets it off, while one at rest gives 0 and does not.
		if (d < 10.0 || (d < double(m_params.fuzeRadius) && b->GetVelocityRelTo(GetFrame()).Dot(GetVelocity()) < 0.0)) {
			Explode();
			break;
		}
	}
}

void Missile::Explode()
{
	// The missile is killed before the blast is dealt: another missile in range explodes inside
	// its own OnDamage and may hit this one in return, and the IsDead test must then stop a second
	// blast.
	Space *space = GameContext::Get().GetSpace();
	if (space)
		space->KillBody(this);
	else
		SetDead(true);
	if (space) {
		const double radius = double(m_params.effectiveRadius);
		const Body *target = TargetOf(m_curAICmd.get());
		// A copy: damage may kill bodies and change what the index holds.
		const std::vector<Body *> near = space->GetBodiesMaybeNear(this, radius);
		for (Body *b : near) {
			// Positions can be subtracted directly only within one frame, so bodies in other
			// frames are left out.
			if (b == this || b->IsType(PhysicsObjectType::PROJECTILE) || b->GetFrame() != GetFrame())
				continue;
			const vector3d delta = b->GetPosition() - GetPosition();
			// Written as a negated test so that a distance that is not a number is skipped too.
			if (!(delta.LengthSqr() < radius * radius))
				continue;
			const double r = b->GetPhysRadius();
			// Distance to the body's surface, taking it as a sphere; zero when the blast centre is
			// inside it.
			const double dd = std::max(delta.Length() - r, 0.0);
			// A body touching the blast centre covers all of it (also one of radius 0, whose
			// covered fraction would otherwise be 0/0).
			double fraction = dd > 0.0 ? (M_PI * r * r) / (4.0 * M_PI * dd * dd) : 1.0;
			// Applied before the cap at 1. For radius 10 and surface distance 50 the fraction is
			// 100 / 10000 = 0.01; at warhead size 100 that is about 67.7 damage, or 270.8 for the
			// target with a factor of 4.
			if (b == target)
				fraction *= double(m_params.chargeEffectiveness);
			fraction = std::min(1.0, fraction);
			const double damage = double(m_params.warheadSize) * fraction * 4.184 * 16.18033;
			if (damage < 5.0)
				continue;
			// m_owner is null here when the loss of the launcher caused the blast; the damage then
			// names no attacker.
			b->OnDamage(m_owner, float(damage), CollisionContact());
			if (b->IsType(PhysicsObjectType::SHIP))
				QueueEvent("onShipHit", b, m_owner);
		}
	}
	// Still uses this missile after KillBody, so the object has to outlive that call.
	SfxManager::Add(this, SfxType::EXPLOSION);
}

void Missile::Render(Graphics::Renderer *r, const Camera *camera, const vector3d &viewCoords,
	const matrix4x4d &viewTransform)
{
	// A dead missile may still be around for a while and must not be drawn over its own explosion.
	if (IsDead())
		return;
	m_propulsion->Render();
	RenderModel(r, camera, viewCoords, viewTransform);
}

void Missile::RegisterLoader()
{
	Body::RegisterLoader(PhysicsObjectType::MISSILE,
		[](const Json &obj, Space *space) -> Body * { return new Missile(obj, space); });
}
