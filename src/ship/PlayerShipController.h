#pragma once
// The player's ship controller: turns the "ShipControls" keys, axes and the mouse into thrust and
// rotation requests for the ship's propulsion, keeps the flight-control state (manual, set speed,
// fixed headings, autopilot hand-over), the cruise speed with its direction and the speed
// limiter, and the combat, navigation and follow targets, and saves all of it with the ship as
// "player_ship_controller".
//
// Input comes from the game context's input manager; without one (the editor, most tests) the
// controller reads no input and registers no frame. Main thread only.

#include "core/Seam.h"
#include "input/InputFrame.h"
#include "ship/ShipController.h"
#include "core/vector3.h"
#include "core/matrix3x3.h"

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class Body;
class Space;

namespace Input {
	class Manager;
}

// The per-step record the controller fills and hands to the propulsion.
struct ThrustRequest {
	// Thruster levels in ship coordinates (-1..1), or with velocity control the wanted velocity in
	// the ship's frame (m/s).
	vector3d linear = vector3d(0.0);
	vector3d angular = vector3d(0.0); // wanted angular velocity, ship coordinates: pitch, yaw, roll
	vector3d angularLimits = vector3d(1.0);
	vector3d linearLimits = vector3d(1.0);
	bool velocityControl = false;
	// Drive every axis to its request; when clear, axes whose request is within 0.001 rad/s are
	// left to turn freely.
	bool dampRotation = false;
};

class PlayerShipController : public ShipController {
public:
	static constexpr double kMaxCruiseSpeed = 300000000.0; // m/s
	static constexpr double kFollowOriRange = 10000.0; // m: a follow target further away is dropped
	static constexpr double kFollowPosRange = 1000000.0;
	// Target picking: the cone's cosine (3 degrees) and the ranges of ships, cargo and clouds.
	static constexpr double kPickConeCos = 0.9986295347545738;
	static constexpr double kPickRange = 1000000.0;
	static constexpr double kPickRangeRadar = 1000000000.0;

	enum CruiseDirection : int32_t {
		CRUISE_FWD = 0, // along the nose (-z)
		CRUISE_UP = 1, // along the ship's +y
	};
	enum FollowMode : int32_t {
		FOLLOW_POS = 0, // match the follow target's velocity
		FOLLOW_ORI = 1, // and turn with it
	};

	// The "ShipControls" bindings made live while the controller exists.
	class InputBinding : public Input::InputFrame {
	public:
		explicit InputBinding(Input::Manager *manager) :
			Input::InputFrame(manager, false, "") {}
		void RegisterBindings() override;

		InputBindings::Action *targetObject = nullptr;
		InputBindings::Action *cycleHostiles = nullptr;
		InputBindings::Action *primaryFire = nullptr;
		InputBindings::Action *secondaryFire = nullptr;
		InputBindings::Axis *pitch = nullptr;
		InputBindings::Axis *yaw = nullptr;
		InputBindings::Axis *roll = nullptr;
		InputBindings::Action *killRot = nullptr;
		InputBindings::Action *toggleRotationDamping = nullptr;
		InputBindings::Axis *thrustForward = nullptr;
		InputBindings::Axis *thrustUp = nullptr;
		InputBindings::Axis *thrustLeft = nullptr;
		InputBindings::Action *thrustLowPower = nullptr;
		InputBindings::Axis *speedControl = nullptr;
		InputBindings::Action *toggleCruise = nullptr;
		InputBindings::Action *toggleSpeedLimiter = nullptr;
		InputBindings::Action *toggleLandingGear = nullptr;
		InputBindings::Axis *controlLandingGear = nullptr;
	};

	// Registers the "ShipControls" page with its defaults (the game runs this at start-up).
	static void RegisterInputBindings(Input::Manager *input);

	// The camera the player aims with, relative to the ship: place and viewing direction (-z of
	// its orientation). The game fills it with its ship view's current camera; empty, the ship's
	// nose from its origin.
	static Seam<void(vector3d *position, vector3d *direction)> cameraSource;
	// The missile launch of the player's script ("FireMissileAt" with "any" and the target);
	// filled by the world's script bindings.
	static Seam<void(Ship *ship, Body *target)> fireMissile;

	PlayerShipController();
	~PlayerShipController() override;

	Type GetType() const override { return PLAYER; }
	void SaveToJson(Json &shipObj, Space *space) override;
	void LoadFromJson(const Json &shipObj) override;
	void PostLoadFixup(Space *space) override;
	void StaticUpdate(float timeStep) override;
	void SetFlightControlState(ShipControllerFlightControlState state) override;
	ShipControllerFlightControlState GetFlightControlState() const override { return m_flightControlState; }
	double GetCruiseSpeed() const override { return m_cruiseSpeed; }
	void ChangeCruiseSpeed(double delta) override { m_cruiseSpeed += delta; }
	Body *GetFollowTarget() const override { return m_followTarget; }

	Body *GetCombatTarget() const { return m_combatTarget; }
	Body *GetNavTarget() const { return m_navTarget; }
	void SetCombatTarget(Body *target, bool setFollowTo = false);
	void SetNavTarget(Body *target);
	void SetFollowTarget(Body *target);

	void SetRotationDamping(bool enabled);
	void ToggleRotationDamping();
	bool GetRotationDamping() const { return m_rotationDamping; }
	bool IsMouseActive() const { return m_mouseCaptured; }
	void SetLowThrustPower(float power) { m_lowThrustPower = power; }
	float GetLowThrustPower() const { return m_lowThrustPower; }
	void SetCruiseDirection(CruiseDirection direction);
	CruiseDirection GetCruiseDirection() const { return m_cruiseDirection; }
	void SetFollowMode(FollowMode mode) { m_followMode = mode; }
	FollowMode GetFollowMode() const { return m_followMode; }
	double GetMaxFollowDistance() const { return m_followMode == FOLLOW_ORI ? kFollowOriRange : kFollowPosRange; }
	void SetSpeedLimit(double limit) { m_speedLimit = limit; }
	double GetSpeedLimit() const { return m_speedLimit; }
	void SetSpeedLimiterActive(bool active) { m_speedLimiterActive = active; }
	bool IsSpeedLimiterActive() const { return m_speedLimiterActive; }
	void SetInvertMouse(bool invert) { m_invertMouse = invert; }
	bool IsMouseInverted() const { return m_invertMouse; }
	void SetDisableMouseFacing(bool disabled) { m_disableMouseFacing = disabled; }
	bool IsMouseFacingDisabled() const { return m_disableMouseFacing; }

	bool IsShipDrifting() const;
	vector3d GetMouseDirectionInFrame() const;
	// The mouse direction as the camera with that orientation sees it (negated with inverted
	// mouse), 1.5 ship radii long: where the HUD draws its marker.
	vector3d GetMouseDirection(const matrix3x3d &cameraOrient) const;
	bool IsInputBlocked() const;
	bool IsAnyLinearThrusterKeyDown() const;
	bool IsAnyAngularThrusterKeyDown() const;
	void UpdateLandingGearFromAxis();
	InputBinding *GetInputBinding() const { return m_input.get(); }

	// A body leaves the world: target picking forgets it as its last pick, so that a new body at
	// the same address is not skipped.
	static void NotifyBodyRemoved(const Body *body);
	static const Body *GetLastPick();

	// The one-shot actions of the "ShipControls" page.
	void FireMissile();
	void ToggleCruise();
	void ToggleSpeedLimiter() { m_speedLimiterActive = !m_speedLimiterActive; }
	void PickTarget();
	void CycleHostiles();
	void ToggleLandingGear();

	sigc::signal<void> onRotationDampingChanged;
	sigc::signal<void> onChangeTarget;
	sigc::signal<void> onChangeFlightControlState;

private:
	void PollControls(float timeStep, const std::array<int, 2> &mouseMotion, ThrustRequest &request);
	void ControlSetSpeed(float timeStep, ThrustRequest &request);
	void ApplySpeedLimiter(ThrustRequest &request, float timeStep);
	void ApplyThrustRequest(const ThrustRequest &request);
	vector3d AngVelToFaceDirection(const vector3d &direction, const vector3d &limits, float timeStep) const;
	void MatchCruiseSpeedToVelocity();
	void ApplyZeroCrossing(double before);
	vector3d GetFollowReferenceVelocity() const;
	vector3d FollowTargetVelocity() const;
	double AxisValue(const InputBindings::Axis *axis) const;
	bool ActionHeld(const InputBindings::Action *action) const;

	std::unique_ptr<InputBinding> m_input;
	double m_speedLimit = 0.0;
	bool m_speedLimiterActive = false;
	Body *m_combatTarget = nullptr;
	Body *m_navTarget = nullptr;
	Body *m_followTarget = nullptr;
	bool m_invertMouse = false;
	bool m_mouseCaptured = false;
	bool m_disableMouseFacing = false;
	bool m_rotationDamping = true;
	bool m_cruiseLock = false;
	matrix3x3d m_followTargetPrevOrient = matrix3x3d::Identity();
	vector3d m_followTargetVel = vector3d(0.0);
	double m_mouseYawRemainder = 0.0;
	double m_mousePitchRemainder = 0.0;
	double m_cruiseSpeed = 0.0;
	ShipControllerFlightControlState m_flightControlState = CONTROL_MANUAL;
	float m_fovY = 0.0f;
	float m_lowThrustPower = 0.25f;
	float m_aimSensitivity = 1.0f;
	int32_t m_combatTargetIndex = 0;
	int32_t m_navTargetIndex = 0;
	int32_t m_followTargetIndex = 0;
	vector3d m_mouseDir = vector3d(0.0, 0.0, -1.0);
	FollowMode m_followMode = FOLLOW_POS;
	CruiseDirection m_cruiseDirection = CRUISE_FWD;
	std::array<sigc::connection, 7> m_connections;
};
