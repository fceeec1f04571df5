#include "world/BodySoundPlacement.h"

#include "world/Body.h"
#include "world/Frame.h"
#include "world/GameContext.h"

const Body *BodySoundPlacement::GetListener() const
{
	return GameContext::Get().GetPlayer();
}

vector3d BodySoundPlacement::GetPositionRelTo(const Body *body, const Body *other) const
{
	// A body out of the world (the ship a cloud carries, one gone into hyperspace) has no frame
	// to be placed by: heard as if at the listener.
	if (!Frame::GetFrame(body->GetFrame()) || !Frame::GetFrame(other->GetFrame()))
		return vector3d(0.0);
	return body->GetPositionRelTo(other);
}

matrix3x3d BodySoundPlacement::GetOrientation(const Body *body) const
{
	return body->GetOrient();
}
