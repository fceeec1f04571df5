#pragma once
// A part of a game view that runs while the view is current: the view hands it activation, the
// per-frame update and the draw over its 3-D scene. It lives below the views so that the ship
// library's ship view can be one.

class Camera;

class ViewController {
public:
	virtual ~ViewController() = default;

	virtual void Activated() {}
	virtual void Deactivated() {}
	virtual void Update() {}
	// Called after the view's scene is drawn, with the camera that drew it.
	virtual void Draw(Camera *camera) {}
};
