#pragma once
// The part of the world view that looks at the player's ship. It owns the four camera controllers
// and the head-tracking listener, chooses the current camera ("cam_type"), turns the "ShipView"
// bindings, the mouse and head tracking into camera motion each frame, draws the cockpit in the
// internal front view and saves the camera state with the world view.
//
// The world view and the player sit above the ship library; the ship view reaches them through
// Host, which the game views fill in (tests fake it). Main thread only.

#include "core/Json.h"
#include "core/RefCounted.h"
#include "input/InputFrame.h"
#include "ship/CameraController.h"
#include "ship/HeadtrackingListener.h"
#include "world/CameraPlacement.h"
#include "world/ViewController.h"

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <memory>
#include <string>

class IniConfig;
class ModelBody;
class ShipCockpit;

namespace Graphics {
	class Renderer;
}
namespace Input {
	class Manager;
}
namespace InputBindings {
	class Action;
	class Axis;
} // namespace InputBindings

class ShipViewController : public ViewController {
public:
	// What the ship view needs of the world view and the player.
	class Host {
	public:
		virtual ~Host() = default;
		virtual RefCountedPtr<CameraPlacement> GetCameraContext() = 0;
		// The player's ship; the cameras look at it and its do-not-draw flag follows the camera.
		virtual ModelBody *GetPlayerShip() = 0;
		// The player's ship is docked or landed.
		virtual bool IsPlayerParked() const { return false; }
		// Mouse pitch steering is inverted while the internal rear view is shown.
		virtual void SetPlayerInvertMouse(bool invert) {}
		// The internal camera was chosen: the player re-aligns its cockpit.
		virtual void OnCockpitActivated() {}
		// Null when the player has no cockpit.
		virtual ShipCockpit *GetPlayerCockpit() { return nullptr; }
		virtual Graphics::Renderer *GetRenderer() { return nullptr; }
		// An interface sound (left and right volumes); by default the sound system's effect.
		virtual void PlaySfx(const std::string &name, float left, float right);
	};

	// The "ShipView" binding page (group "GeneralViewControls"); also registered at start-up.
	static void RegisterInputBindings(Input::Manager *input);

	class InputBinding : public Input::InputFrame {
	public:
		explicit InputBinding(Input::Manager *manager) :
			Input::InputFrame(manager, false, "") {}
		void RegisterBindings() override;

		InputBindings::Axis *cameraYaw = nullptr;
		InputBindings::Axis *cameraPitch = nullptr;
		InputBindings::Axis *cameraRoll = nullptr;
		InputBindings::Axis *viewZoom = nullptr;
		InputBindings::Axis *lookYaw = nullptr;
		InputBindings::Axis *lookPitch = nullptr;
		InputBindings::Action *frontCamera = nullptr;
		InputBindings::Action *rearCamera = nullptr;
		InputBindings::Action *leftCamera = nullptr;
		InputBindings::Action *rightCamera = nullptr;
		InputBindings::Action *topCamera = nullptr;
		InputBindings::Action *bottomCamera = nullptr;
		InputBindings::Action *cycleCameraMode = nullptr;
		InputBindings::Action *resetCamera = nullptr;
	};

	// Registers the frame's bindings; no cameras until Init.
	ShipViewController(Host *host, Input::Manager *input);
	~ShipViewController() override;
	ShipViewController(const ShipViewController &) = delete;
	ShipViewController &operator=(const ShipViewController &) = delete;

	// Builds the four cameras for the player's ship, applies the camera type, the "CameraSmoothing"
	// setting and starts a new head tracker from "HeadtrackingIP" and "HeadtrackingPort".
	void Init(const IniConfig &config);

	// 0 internal, 1 external, 2 sidereal, 3 fly-by; other values keep the current camera.
	void SetCamType(int32_t type);
	int32_t GetCamType() const { return m_camType; }
	bool IsExteriorView() const { return m_camType != CameraController::INTERNAL; }
	// Plays "Click" when the mode changes.
	void ChangeInternalCameraMode(int32_t mode);

	// The outside cameras' steps of distance, in clip radii of the ship, nearest first: from the
	// nearest the ship fills most of the view, from the farthest it is still more than a speck.
	static constexpr double kFramingSteps[] = { 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0, 24.0, 32.0 };
	static constexpr int kFramedStep = 1; // where a camera switched to by the pilot starts
	// The step nearest the outside camera's distance (its target); -1 for the internal camera.
	int GetFramingStep() const;
	// Moves the outside camera to the step (clamped to the table; at once: is there); false for
	// the internal camera.
	bool SetFramingStep(int step, bool atOnce);

	void Activated() override;
	void Deactivated() override;
	void Update() override;
	// The cockpit, in the internal front view of a player that has one.
	void Draw(Camera *camera) override;

	// "cam_type" and one object per camera. Loading a "cam_type" that is not an integer throws
	// SavedGameCorruptException.
	void SaveToJson(Json &jsonObj);
	void LoadFromJson(const Json &jsonObj);

	CameraController *GetCameraController() const { return m_activeCameraController; }
	InternalCameraController *GetInternalCameraController() const { return m_internalCameraController.get(); }
	ExternalCameraController *GetExternalCameraController() const { return m_externalCameraController.get(); }
	SiderealCameraController *GetSiderealCameraController() const { return m_siderealCameraController.get(); }
	FlyByCameraController *GetFlyByCameraController() const { return m_flybyCameraController.get(); }
	HeadtrackingListener *GetHeadtracker() const { return m_headtracker.get(); }
	const InputBinding &GetInputBinding() const { return m_inputBindings; }
	bool IsLookActive() const { return m_lookActive; }
	bool IsMouseLookCaptured() const { return m_mouseLookCaptured; }

	sigc::signal<void> onChangeCamType;

	static constexpr float kMouseLookScale = 0.0045f;

private:
	MoveableCameraController *Current() const;
	void UpdateInvertMouse();
	void OnMouseWheel(bool up);

	Host *m_host;
	Input::Manager *m_input;
	int32_t m_camType = CameraController::INTERNAL;
	sigc::connection m_onMouseWheelCon;
	std::unique_ptr<HeadtrackingListener> m_headtracker;
	std::unique_ptr<InternalCameraController> m_internalCameraController;
	std::unique_ptr<ExternalCameraController> m_externalCameraController;
	std::unique_ptr<SiderealCameraController> m_siderealCameraController;
	std::unique_ptr<FlyByCameraController> m_flybyCameraController;
	MoveableCameraController *m_activeCameraController = nullptr;
	bool m_lookActive = false;
	bool m_mouseLookCaptured = false;
	InputBinding m_inputBindings;
};
