// The ship's AI slot: the entry points that start commands, the fuel reserve and the AI step.

#include "ship/AICommand.h"
#include "collider/CollMesh.h"
#include "ship/GunManager.h"
#include "ship/Missile.h"
#include "ship/Propulsion.h"
#include "ship/Ship.h"
#include "ship/ShipAICmd.h"
#include "world/GameContext.h"
#include "world/Space.h"

#include <algorithm>

// Keeps at most one AI command per ship and steps it until it ends. The entry points that start an
// order cancel the old command before constructing the new one, so the two never overlap.
// AITimeStep then drives the stored command, and once it finishes, empties the slot and reports
// the outcome through the aiCompleted hook. Missiles are launched here too and may get a ramming
// order at once.
void Ship::SetAICommand(AICommand *command)
{
	m_aiCommand.reset(command);
	SetDecelerating(false);
}

void Ship::CancelAI()
{
	m_aiCommand.reset();
	SetDecelerating(false);
}

void Ship::AISetFuelReserve()
{
	// A fuel level of 0.4 reserves 0.2 and 0.8 reserves 0.25; both branches meet at 0.25 for half
	// a tank.
	const double f = m_propulsion->GetFuel();
	m_propulsion->SetFuelReserve(std::clamp(f < 0.5 ? f / 2.0 : 0.25, 0.0, 1.0));
}

void Ship::AIFlyTo(Body *target)
{
	CancelAI();
	AISetFuelReserve();
	if (target && target->IsType(PhysicsObjectType::SHIP))
		SetAICommand(new AICmdFormation(this, static_cast<DynamicBody *>(target), vector3d(-1000.0, 0.0, 1000.0)));
	else
		SetAICommand(new AICmdFlyTo(this, target));
}

void Ship::AIOrbit(Body *body, double altFactor)
{
	CancelAI();
	AISetFuelReserve();
	SetAICommand(new AICmdFlyAround(this, body, altFactor, 2));
}

void Ship::AIHoldPosition()
{
	CancelAI();
	SetAICommand(new AICmdHoldPosition(this));
}

void Ship::AIKill(Ship *target)
{
	CancelAI();
	AISetFuelReserve();
	SetAICommand(new AICmdKill(this, target));
}

void Ship::AIDockWith(SpaceStation *station)
{
	CancelAI();
	AISetFuelReserve();
	SetAICommand(new AICmdDock(this, station));
}

void Ship::AIKamikaze(Body *target)
{
	CancelAI();
	SetAICommand(new AICmdKamikaze(this, target));
}

std::string Ship::AIGetStatusText() const
{
	return m_aiCommand ? m_aiCommand->GetStatusText() : std::string("AI inactive");
}

bool Ship::AIIsAttacking() const
{
	return m_aiCommand && m_aiCommand->IsAttacking();
}

bool Ship::AIIsAttacking(const Body *target) const
{
	// The null check keeps a command that has no attack target from matching a null argument.
	return target && m_aiCommand && m_aiCommand->GetAttackTarget() == target;
}

bool Ship::AITimeStep(float)
{
	if (m_launchLockTimeout > 0.0f)
		return m_aiCommand != nullptr;
	// Cleared before the command runs, so the flag has to be set again in each step that needs it.
	SetDecelerating(false);
	if (m_aiCommand) {
		if (!m_aiCommand->TimeStepUpdate())
			return true;
		// The slot is emptied and the message copied and reset before the hook runs, so an order
		// given from the hook is not deleted here.
		CancelAI();
		const int32_t message = GetAIMessage();
		SetAIMessage(int32_t(ShipAIError::NONE));
		if (GetHooks().aiCompleted)
			GetHooks().aiCompleted(this, ShipAIErrorName(message));
		return true;
	}
	if (!IsType(PhysicsObjectType::PLAYER)) {
		m_propulsion->RestoreThrusterStates(vector3d(0.0), vector3d(0.0));
		m_gunManager->SetAllGroupsFiring(false);
	}
	return false;
}

Missile *Ship::SpawnMissile(const MissileParameters &params, Body *target)
{
	if (m_flightState != ShipFlightState::FLYING)
		return nullptr;
	Space *space = GameContext::Get().GetSpace();
	if (!space)
		return nullptr;
	auto *missile = new Missile(this, params);
	missile->SetOrient(GetOrient());
	missile->SetFrame(GetFrame());
	RefCountedPtr<CollMesh> mesh = GetCollMesh();
	const vector3d boxMin = mesh ? mesh->GetAabb().min : vector3d(0.0);
	// Starts 10 below the box's lowest y, at its lowest z: a minimum y of -5 gives -15.
	missile->SetPosition(GetPosition() + GetOrient() * vector3d(0.0, boxMin.y - 10.0, boxMin.z));
	missile->SetVelocity(GetVelocity() - GetOrient().VectorZ() * 40.0);
	space->AddBody(missile);
	if (target)
		missile->AIKamikaze(target);
	return missile;
}
