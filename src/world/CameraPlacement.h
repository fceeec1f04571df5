#pragma once
// Where a camera stands and how wide it looks: what the ship's camera controllers write each frame.
// The game views' camera context implements it; the controllers live below the views and know
// only this. Reference counted, so a controller can keep the context alive while it holds it.

#include "core/RefCounted.h"
#include "core/matrix3x3.h"
#include "core/vector3.h"
#include "world/Frame.h"

class CameraPlacement : public RefCounted {
public:
	~CameraPlacement() override = default;

	virtual void SetCameraFrame(FrameId frame) = 0;
	virtual void SetCameraPosition(const vector3d &pos) = 0; // in the camera frame
	virtual void SetCameraOrient(const matrix3x3d &orient) = 0;
	virtual void SetFieldOfView(float degrees) = 0;
	virtual float GetFovAng() const = 0; // degrees
};
