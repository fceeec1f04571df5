#pragma once
// The world's answer to what positioned sounds need of bodies: the player's ship hears, and a
// body's place relative to it comes from the frame tree. The game installs one instance with
// Sound::SetBodyPlacement.

#include "sound/BodyPlacement.h"

class BodySoundPlacement : public Sound::BodyPlacement {
public:
	const Body *GetListener() const override;
	vector3d GetPositionRelTo(const Body *body, const Body *other) const override;
	matrix3x3d GetOrientation(const Body *body) const override;
};
