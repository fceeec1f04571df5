#pragma once
// The cameras that look at the player's ship: inside it at one of six cockpit views, orbiting
// behind it, held in a star-fixed orientation, or waiting at a fixed point while the ship flies
// past. A controller owns the camera's place relative to the ship, turns look and zoom input into
// changes of it with smoothing, and writes the result into the camera placement each Update.
//
// The ship is any model body: its model's "tag_camera..." tags place the cockpit views, and its
// interpolated position and orientation, frame and clip radius place the camera. What only a
// player's ship knows (docked or landed) comes through SetParkedQuery. The frame time is the
// game's (GameContext::GetFrameTime). Main thread only.

#include "core/Json.h"
#include "core/Quaternion.h"
#include "core/RefCounted.h"
#include "core/matrix3x3.h"
#include "core/vector2.h"
#include "core/vector3.h"
#include "world/CameraPlacement.h"
#include "world/Frame.h"

#include <array>
#include <cmath>
#include <functional>
#include <string>

class ModelBody;

class CameraController {
public:
	enum Type : int32_t {
		INTERNAL = 0,
		EXTERNAL = 1,
		SIDEREAL = 2,
		FLYBY = 3,
	};

	CameraController(RefCountedPtr<CameraPlacement> camera, const ModelBody *ship);
	virtual ~CameraController() = default;
	CameraController(const CameraController &) = delete;
	CameraController &operator=(const CameraController &) = delete;

	virtual void Reset();
	virtual Type GetType() const = 0;
	virtual const char *GetName() const { return ""; }
	virtual void SaveToJson(Json &jsonObj) {}
	virtual void LoadFromJson(const Json &jsonObj) {}
	virtual bool IsExternal() const { return false; }
	// Writes the camera's frame, position and orientation into the placement.
	virtual void Update();
	virtual void OnActivate() {}
	virtual void OnDeactivate() {}

	const ModelBody *GetShip() const { return m_ship; }
	CameraPlacement *GetCamera() const { return m_camera.Get(); }
	const vector3d &GetPosition() const { return m_pos; }
	// Moves the camera (the scripts' developer module does).
	void SetPosition(const vector3d &pos) { m_pos = pos; }
	const matrix3x3d &GetOrient() const { return m_orient; }

	// current += (rate (target - current) + step sign(target - current)) min(1, frameTime), never
	// past the target: every smoothed camera value moves so.
	static double Approach(double current, double target, double rate, double step, double frameTime);

protected:
	static float FrameTime();

	RefCountedPtr<CameraPlacement> m_camera;
	const ModelBody *m_ship;
	vector3d m_pos; // relative to the ship (the fly-by camera: in the ship's frame)
	matrix3x3d m_orient = matrix3x3d::Identity();
};

class MoveableCameraController : public CameraController {
public:
	using CameraController::CameraController;

	virtual void RollLeft(float amount) {}
	virtual void RotateDown(float amount) {}
	virtual void RotateLeft(float amount) {}
	virtual void SetRotationAngles(vector2f angles, float roll) {}
	virtual void ZoomEvent(float amount) {}
	virtual void ZoomEventUpdate(float frameTime) {}
};

class InternalCameraController : public MoveableCameraController {
public:
	enum Mode : int32_t {
		MODE_FRONT = 0,
		MODE_REAR = 1,
		MODE_LEFT = 2,
		MODE_RIGHT = 3,
		MODE_TOP = 4,
		MODE_BOTTOM = 5,
		MODE_COUNT = 6,
	};

	// Takes the base field of view from the placement, then Reset.
	InternalCameraController(RefCountedPtr<CameraPlacement> camera, const ModelBody *ship);

	// The six views from the ship model's camera tags (see the source for the rule).
	void Reset() override;
	Type GetType() const override { return INTERNAL; }
	const char *GetName() const override { return m_name; }
	// "internal": "mode", "rotX", "rotY"; each defaults to 0 when absent, and a mode outside 0..5
	// keeps the current one.
	void SaveToJson(Json &jsonObj) override;
	void LoadFromJson(const Json &jsonObj) override;
	void Update() override;
	// The zoom is dropped: the field of view goes back to the base one.
	void OnDeactivate() override;

	void RotateDown(float amount) override;
	void RotateLeft(float amount) override;
	void SetRotationAngles(vector2f angles, float roll) override;
	void ZoomEvent(float amount) override;
	void ZoomEventUpdate(float frameTime) override;

	// 0 to 5; anything else is ignored.
	void SetMode(int32_t mode);
	Mode GetMode() const { return m_mode; }
	vector2f GetLookAngles() const { return vector2f(m_rotX, m_rotY); }
	vector2f GetTargetLookAngles() const { return vector2f(m_rotXTarget, m_rotYTarget); }
	void SetSmoothing(bool smoothing) { m_smoothing = smoothing; }
	float GetZoom() const { return m_zoom; }
	float GetTargetZoom() const { return m_zoomTarget; }
	float GetBaseFov() const { return m_baseFov; }
	const matrix3x3d &GetViewOrient(int32_t mode) const { return m_viewOrient[mode]; }
	const vector3d &GetViewPosition(int32_t mode) const { return m_viewPos[mode]; }

	static constexpr float kMinZoom = 0.4f;
	static constexpr float kMaxZoom = 1.0f;

private:
	Mode m_mode = MODE_FRONT;
	const char *m_name = "";
	std::array<matrix3x3d, MODE_COUNT> m_viewOrient;
	std::array<vector3d, MODE_COUNT> m_viewPos;
	float m_rotXTarget = 0.0f, m_rotYTarget = 0.0f;
	float m_rotX = 0.0f, m_rotY = 0.0f;
	float m_baseFov;
	float m_zoom = 1.0f, m_zoomTarget = 1.0f;
	matrix3x3d m_lookRotation = matrix3x3d::Identity();
	bool m_smoothing = false;
};

class ExternalCameraController : public MoveableCameraController {
public:
	ExternalCameraController(RefCountedPtr<CameraPlacement> camera, const ModelBody *ship);

	void Reset() override;
	Type GetType() const override { return EXTERNAL; }
	const char *GetName() const override;
	void SaveToJson(Json &jsonObj) override;
	void LoadFromJson(const Json &jsonObj) override;
	bool IsExternal() const override { return true; }
	void Update() override;

	void RotateDown(float amount) override { m_rotX += amount; }
	void RotateLeft(float amount) override { m_rotY += amount; }
	void SetRotationAngles(vector2f angles, float roll) override;
	// Target distance stays between the ship's clip radius and clip radius + 1500 m.
	void ZoomEvent(float amount) override;

	// True while the ship is the player's and is docked or landed: the camera then stays above
	// the ground. Unset: never.
	void SetParkedQuery(std::function<bool()> parked) { m_parked = std::move(parked); }

	double GetDistance() const { return m_dist; }
	double GetTargetDistance() const { return m_distTarget; }
	// The distance the camera moves to (at once: is at), within the zoom's bounds.
	void SetDistance(double distance, bool atOnce);
	double GetRotX() const { return m_rotX; }
	double GetRotY() const { return m_rotY; }

	static constexpr double kMaxExtraDistance = 1500.0;

private:
	double m_dist = 200.0, m_distTarget = 200.0;
	double m_rotX = 0.0, m_rotY = 0.0;
	Quaternionf m_smoothOrient = Quaternionf::Identity();
	std::function<bool()> m_parked;
};

class SiderealCameraController : public MoveableCameraController {
public:
	SiderealCameraController(RefCountedPtr<CameraPlacement> camera, const ModelBody *ship);

	void Reset() override;
	Type GetType() const override { return SIDEREAL; }
	const char *GetName() const override;
	void SaveToJson(Json &jsonObj) override;
	void LoadFromJson(const Json &jsonObj) override;
	bool IsExternal() const override { return true; }
	void Update() override;

	void RollLeft(float amount) override;
	void RotateDown(float amount) override;
	void RotateLeft(float amount) override;
	void SetRotationAngles(vector2f angles, float roll) override;
	void ZoomEvent(float amount) override;
	void ZoomEventUpdate(float frameTime) override;

	double GetDistance() const { return m_dist; }
	double GetTargetDistance() const { return m_distTarget; }
	// The distance the camera moves to (at once: is at), within the zoom's bounds.
	void SetDistance(double distance, bool atOnce);
	const matrix3x3d &GetSiderealOrient() const { return m_sidOrient; }

private:
	double m_dist = 200.0, m_distTarget = 200.0;
	matrix3x3d m_sidOrient = matrix3x3d::Identity(); // in the star-fixed root frame
};

class FlyByCameraController : public MoveableCameraController {
public:
	FlyByCameraController(RefCountedPtr<CameraPlacement> camera, const ModelBody *ship);

	void Reset() override;
	Type GetType() const override { return FLYBY; }
	const char *GetName() const override;
	void SaveToJson(Json &jsonObj) override;
	void LoadFromJson(const Json &jsonObj) override;
	bool IsExternal() const override { return true; }
	void Update() override;

	void RollLeft(float amount) override { m_roll += amount * float(M_PI / 4.0); }
	void RotateDown(float amount) override;
	void RotateLeft(float amount) override;
	void ZoomEvent(float amount) override;
	void ZoomEventUpdate(float frameTime) override;

	double GetDistance() const { return m_dist; }
	double GetTargetDistance() const { return m_distTarget; }
	// The distance the camera moves to (at once: is at), within the zoom's bounds.
	void SetDistance(double distance, bool atOnce);
	const vector3d &GetAnchor() const { return m_anchorPos; }

private:
	double m_dist = 500.0, m_distTarget = 500.0;
	float m_roll = 0.0f;
	matrix3x3d m_flybyOrient = matrix3x3d::Identity();
	vector3d m_anchorPos;
	FrameId m_anchorFrame = kNoFrame;
};
