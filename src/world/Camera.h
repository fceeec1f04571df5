#pragma once
// What bodies need of the camera that draws them; the game views implement it. The camera passes
// itself to Body::Render, skips bodies flagged FLAG_HIDDEN_FROM_CAMERA when it collects the
// bodies of its frame, and lights each body before it is drawn.

#include "terrain/CameraShadow.h"
#include "world/Frame.h"

#include <vector>

class Body;

class Camera {
public:
	// One eclipse of a light on a body, as the planet spheres take it.
	using Shadow = CameraShadow;

	virtual ~Camera() = default;

	// The frame the camera looks from (the camera frame while drawing).
	virtual FrameId GetCameraFrame() const = 0;
	// Hands the renderer the ambient level and light intensity for the body, with the shading of
	// planets between it and the lights and the interior lighting of a station that contains it.
	virtual void CalcLighting(const Body *body, bool planetShading, bool stationInteriors) const = 0;
	// Hands the renderer the camera's own ambient colour and lights again.
	virtual void PrepareLighting() const = 0;
	// Appends up to maxShadows eclipses of the camera's lights on the body, largest first (the
	// planet spheres darken their surface with them).
	virtual void CalcShadows(const Body *body, int maxShadows, std::vector<Shadow> &out) const = 0;
};
