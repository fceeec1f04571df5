#pragma once
// What the AI command files share: the few readings of a ship, its thrust and its frames that
// every command needs. Only the command files include this.

#include "ship/AICommand.h"
#include "ship/Propulsion.h"
#include "ship/Ship.h"
#include "world/Frame.h"
#include "world/GameContext.h"
#include "world/Space.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace AICmdSupport {

	constexpr double kG = 6.67428e-11;

	inline double StepTime() { return double(GameContext::Get().GetTimeStep()); }

	// A zero vector has no direction; the commands then steer along x rather than along NaNs.
	inline vector3d SafeNormalise(const vector3d &v)
	{
		const double l2 = v.LengthSqr();
		return l2 < 1e-18 ? vector3d(1.0, 0.0, 0.0) : v / std::sqrt(l2);
	}

	// The mass that pulls a ship: a terrain body's, none for anything else.
	inline double GravMass(const Body *body)
	{
		return body && body->IsType(PhysicsObjectType::TERRAINBODY) ? body->GetMass() : 0.0;
	}

	// The acceleration of the thrusters on one axis; a massless body has none.
	inline double Accel(const Propulsion *prop, const DynamicBody *body, ShipTypeThruster dir)
	{
		const double mass = body->GetMass();
		return mass > 0.0 ? double(prop->GetThrust(dir)) / mass : 0.0;
	}

	// The acceleration the weakest thruster gives, the one that can be had in any direction.
	inline double MinAccel(const Propulsion *prop, const DynamicBody *body)
	{
		const double mass = body->GetMass();
		return mass > 0.0 ? double(prop->GetMinThrust()) / mass : 0.0;
	}

	// Whether the ship can be steered this step: a flying ship raises its gear and can; a docked
	// one undocks and a landed one blasts off first, and one docking, jumping or in hyperspace is
	// left alone. Any other body can always be steered.
	bool ReadyToFly(DynamicBody *body);

	inline FrameId NonRotOf(FrameId id)
	{
		const Frame *f = Frame::GetFrame(id);
		return f ? f->GetNonRotFrame() : kNoFrame;
	}

	// The outermost frame above id.
	inline FrameId RootOf(FrameId id)
	{
		for (const Frame *f = Frame::GetFrame(id); f; f = Frame::GetFrame(f->GetParent()))
			id = f->GetId();
		return id;
	}

	// The body a saved index names when it is in the world and of the kind given; else (index 0,
	// an unknown number, a ship a cloud carries, another kind) none, which ends the command at its
	// next step as a target that has gone does.
	inline Body *BodyAt(Space *space, uint32_t index, PhysicsObjectType kind = PhysicsObjectType::BODY)
	{
		return index ? space->GetBodyInWorldByIndex(index, kind) : nullptr;
	}

	// A status text, cut to the size status texts have.
	template <typename... Args>
	std::string StatusText(const char *fmt, Args... args)
	{
		char buf[AICommand::kStatusTextSize];
		std::snprintf(buf, sizeof(buf), fmt, args...);
		return buf;
	}

} // namespace AICmdSupport
