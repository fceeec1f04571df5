#include "world/BodySoundPlacement.h"

#include "world/Body.h"
#include "world/GameContext.h"

const Body *BodySoundPlacement::GetListener() const
{
	return GameContext::Get().GetPlayer();
}

vector3d BodySoundPlacement::GetPositionRelTo(const Body *body, const Body *other) const
{
	return body->GetPositionRelTo(other);
}

matrix3x3d BodySoundPlacement::GetOrientation(const Body *body) const
{
	return body->GetOrient();
}
