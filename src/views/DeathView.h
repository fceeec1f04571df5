#pragma once
// The view shown from the moment the player's ship dies until the game gives way to the
// tombstone: a camera that starts close to the wreck, looking at it along the −z axis of the
// wreck's frame, and drifts steadily away from it at 160 m/s of real time.

#include "core/RefCounted.h"
#include "views/View.h"

#include <memory>

class CameraContext;
class ViewCamera;

class DeathView : public View {
public:
	// The receding speed, metres per second of real time (time acceleration does not count).
	static constexpr float kRecedeSpeed = 160.0f;

	// renderer may be null (headless): the camera then has a default screen and depth range.
	DeathView(Graphics::Renderer *renderer, float fovVertical);
	~DeathView() override;

	// Called in the first frame of the death, before the view is made current: the camera goes
	// five clip radii from the player's ship.
	void Init();

	void Update() override;
	void Draw3D() override;

	float GetCameraDist() const { return m_cameraDist; }
	CameraContext *GetCameraContext() const;
	ViewCamera *GetCamera() const { return m_camera.get(); }

private:
	RefCountedPtr<CameraContext> m_cameraContext;
	std::unique_ptr<ViewCamera> m_camera;
	float m_cameraDist = 0.0f;
};
