#pragma once
// The interior model drawn around the camera when the player looks out of the front of the ship.
// It never collides and never joins the world: the player's ship owns it, updates it every
// physics step and the ship view draws it over the scene. The interior feels physical: the view
// drifts a few centimetres along the ship's axis under strong forward acceleration or braking,
// and lags behind the ship's turns (at most 7.5 degrees) before catching up.
//
// It reads the ship through DynamicBody (orientation and velocity) and the ship view for the
// camera choice and the look angles; the ship's thruster state comes through SetThrusterSource.
// Main thread only.

#include "core/matrix4x4.h"
#include "core/vector3.h"
#include "world/DynamicBody.h"
#include "world/ModelBody.h"

#include <functional>
#include <string>

class InternalCameraController;
class ShipViewController;

class ShipCockpit : public ModelBody {
public:
	struct ThrusterState {
		vector3d linear;
		vector3d angular;
	};
	using ThrusterSource = std::function<ThrusterState()>;

	static constexpr float kGravity = 9.8f; // m/s^2 per g
	static constexpr float kMaxLag = 0.1308997f; // radians, 7.5 degrees
	static constexpr float kSway = 0.075f; // metres

	// The view is not owned and must outlive the cockpit.
	ShipCockpit(const std::string &modelName, const ShipViewController *view);

	// Re-aligns the lag state with the ship: no old lag or acceleration jumps in.
	void OnActivated(const DynamicBody *ship);
	// Sway, rotation lag, view transform, thruster plumes; nothing in an exterior view.
	void Update(const DynamicBody *ship, float timeStep);
	// Clears the depth buffer, then draws the interior in the frame.
	void RenderCockpit(Graphics::Renderer *renderer, const Camera *camera, FrameId frame);
	void Render(Graphics::Renderer *r, const Camera *camera, const vector3d &viewCoords,
		const matrix4x4d &viewTransform) override;

	void SetThrusterSource(ThrusterSource source) { m_thrusters = std::move(source); }
	// The ship view followed from now on (null: none, the interior holds still).
	void SetView(const ShipViewController *view)
	{
		if (view != m_view)
			m_icc = nullptr;
		m_view = view;
	}

	// The signed length of the velocity's projection on the axis.
	static float CalculateSignedForwardVelocity(const vector3d &forward, const vector3d &velocity);

	const vector3d &GetViewPosition() const { return m_translate; }
	const matrix4x4d &GetViewTransform() const { return m_transform; }
	const vector3d &GetLaggedForward() const { return m_shipDir; }
	const vector3d &GetLaggedUp() const { return m_shipYaw; }
	float GetLagTimer() const { return m_rotInterp; }
	float GetSwayTimer() const { return m_transInterp; }

private:
	const ShipViewController *m_view;
	vector3d m_prevShipDir; // ship's z axis at the last update
	vector3d m_prevShipYaw; // ship's y axis at the last update
	vector3d m_shipDir; // lagged forward axis
	vector3d m_shipYaw; // lagged up axis
	float m_rotInterp = 0.0f; // lag timer, 0..1
	float m_transInterp = 0.0f; // sway timer, 0..1
	float m_gForce = 0.0f; // previous forward acceleration, g
	float m_offset = 0.0f; // previous sway target, metres
	float m_shipVel = 0.0f; // previous signed forward speed, m/s
	vector3d m_translate; // view position: z is the sway
	matrix4x4d m_transform = matrix4x4d::Identity();
	const InternalCameraController *m_icc = nullptr;
	ThrusterSource m_thrusters;
};
