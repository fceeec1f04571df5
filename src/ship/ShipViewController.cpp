/*
 * Turns player input into motion of one of four camera controllers and keeps the ship's visibility
 * and the mouse inversion in step with the chosen view. Init builds the cameras and applies the
 * stored type through SetCamType, which is where the active camera changes. Activated and
 * Deactivated attach and detach the input frame and the mouse wheel. Between them, Update feeds
 * keys, head tracking and the mouse to the active camera before letting it compute its placement,
 * and Draw adds the cockpit. The active camera is a raw pointer into the owned controllers, so it
 * is null until Init has run.
 */
#include "ship/ShipViewController.h"

#include "core/IniConfig.h"
#include "core/SavedGameCorruptException.h"
#include "input/InputBindings.h"
#include "input/InputManager.h"
#include "ship/ShipCockpit.h"
#include "sound/Sound.h"
#include "world/Body.h"
#include "world/Camera.h"
#include "world/GameContext.h"
#include "world/ModelBody.h"

#include <nlohmann/json.hpp>

#include <SDL_keycode.h>
#include <SDL_mouse.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {
	// Exists for the side effect of its initialiser, which hands the registrar to the input system
	// during static initialisation.
	const bool s_bindingsRegistered = Input::AddBindingRegistrar(&ShipViewController::RegisterInputBindings);

	float DegToRad(double degrees)
	{
		return float(degrees * M_PI / 180.0);
	}
} // namespace

void ShipViewController::Host::PlaySfx(const std::string &name, float left, float right)
{
	Sound::PlaySfx(name, left, right, 0);
}

void ShipViewController::RegisterInputBindings(Input::Manager *input)
{
	using namespace InputBindings;
	auto key = [](int32_t code) { return KeyChord(KeyBinding::Key(code)); };
	Input::BindingPage &page = input->bindingPages["ShipView"];
	Input::BindingGroup &group = page["GeneralViewControls"];
	input->AddAxisBinding("BindCameraRoll", group, Axis(JoyAxis(), key(SDLK_KP_1), key(SDLK_KP_3)));
	input->AddAxisBinding("BindCameraPitch", group, Axis(JoyAxis(), key(SDLK_KP_2), key(SDLK_KP_8)));
	input->AddAxisBinding("BindCameraYaw", group, Axis(JoyAxis(), key(SDLK_KP_4), key(SDLK_KP_6)));
	input->AddAxisBinding("BindViewZoom", group, Axis(JoyAxis(), key(SDLK_EQUALS), key(SDLK_MINUS)));
	// The look axes get no default keys or joystick axis, so they add nothing until the player
	// binds them.
	input->AddAxisBinding("BindLookYaw", group, Axis());
	input->AddAxisBinding("BindLookPitch", group, Axis());
	// Several keypad keys serve twice: 8 is both camera pitch and front camera, for example. They
	// do not clash because Update reads the rotation axes only in exterior views and these actions
	// only in the internal view.
	input->AddActionBinding("BindFrontCamera", group, Action(key(SDLK_KP_8)));
	input->AddActionBinding("BindRearCamera", group, Action(key(SDLK_KP_2)));
	input->AddActionBinding("BindLeftCamera", group, Action(key(SDLK_KP_4)));
	input->AddActionBinding("BindRightCamera", group, Action(key(SDLK_KP_6)));
	input->AddActionBinding("BindTopCamera", group, Action(key(SDLK_KP_9)));
	input->AddActionBinding("BindBottomCamera", group, Action(key(SDLK_KP_3)));
	input->AddActionBinding("BindCycleCameraMode", group,
		Action(KeyChord(KeyBinding::Key(SDLK_F1), KeyBinding::Key(SDLK_LCTRL))));
	input->AddActionBinding("BindResetCamera", group, Action(key(SDLK_HOME)));
}

void ShipViewController::InputBinding::RegisterBindings()
{
	cameraYaw = AddAxis("BindCameraYaw");
	cameraPitch = AddAxis("BindCameraPitch");
	cameraRoll = AddAxis("BindCameraRoll");
	viewZoom = AddAxis("BindViewZoom");
	lookYaw = AddAxis("BindLookYaw");
	lookPitch = AddAxis("BindLookPitch");
	frontCamera = AddAction("BindFrontCamera");
	rearCamera = AddAction("BindRearCamera");
	leftCamera = AddAction("BindLeftCamera");
	rightCamera = AddAction("BindRightCamera");
	topCamera = AddAction("BindTopCamera");
	bottomCamera = AddAction("BindBottomCamera");
	cycleCameraMode = AddAction("BindCycleCameraMode");
	resetCamera = AddAction("BindResetCamera");
}

ShipViewController::ShipViewController(Host *host, Input::Manager *input) :
	m_host(host),
	m_input(input),
	m_inputBindings(input)
{
	(void)s_bindingsRegistered;
	// Without input (a test, a tool) the view only follows the ship.
	if (!m_input)
		return;
	// The page may not be registered yet (a program that never ran the registrars).
	if (!m_input->HasAxisBinding("BindCameraYaw"))
		RegisterInputBindings(m_input);
	m_inputBindings.RegisterBindings();
}

ShipViewController::~ShipViewController()
{
	// The wheel slot is bound to this object, so it must be cut before the object goes.
	m_onMouseWheelCon.disconnect();
	m_headtracker.reset();
	// Deactivated may already have removed the frame, hence the check.
	if (m_input && m_input->HasInputFrame(&m_inputBindings))
		m_input->RemoveInputFrame(&m_inputBindings);
}

void ShipViewController::Init(const IniConfig &config)
{
	RefCountedPtr<CameraPlacement> camera = m_host->GetCameraContext();
	const ModelBody *ship = m_host->GetPlayerShip();
	// The assignments below destroy any controllers from an earlier Init. Clearing the raw pointer
	// first keeps SetCamType from calling OnDeactivate on a destroyed camera.
	m_activeCameraController = nullptr;
	m_internalCameraController = std::make_unique<InternalCameraController>(camera, ship);
	m_externalCameraController = std::make_unique<ExternalCameraController>(camera, ship);
	// The query captures the host pointer and not this object, so the host must outlive the
	// camera.
	m_externalCameraController->SetParkedQuery([host = m_host]() { return host->IsPlayerParked(); });
	m_siderealCameraController = std::make_unique<SiderealCameraController>(camera, ship);
	m_flybyCameraController = std::make_unique<FlyByCameraController>(camera, ship);
	// Applies a type that was chosen before Init. The type equals the stored one, so OnActivate is
	// not called, but the camera is still reset and the change signal emitted.
	SetCamType(m_camType);
	m_internalCameraController->SetSmoothing(config.Int("", "CameraSmoothing", 0) != 0);

	// Destroys the old listener before the new one is constructed, so the two never exist
	// together.
	m_headtracker.reset();
	m_headtracker = std::make_unique<HeadtrackingListener>();
	m_headtracker->Start(config);
}

MoveableCameraController *ShipViewController::Current() const
{
	return m_activeCameraController;
}

// Only the outside cameras supply a distance; the internal one leaves it at 0 and gives -1. The
// same test keeps zero out of the division and the logarithm below.
int ShipViewController::GetFramingStep() const
{
	double distance = 0.0;
	if (m_camType == CameraController::EXTERNAL && m_externalCameraController)
		distance = m_externalCameraController->GetTargetDistance();
	else if (m_camType == CameraController::SIDEREAL && m_siderealCameraController)
		distance = m_siderealCameraController->GetTargetDistance();
	else if (m_camType == CameraController::FLYBY && m_flybyCameraController)
		distance = m_flybyCameraController->GetTargetDistance();
	const ModelBody *ship = m_host->GetPlayerShip();
	if (distance <= 0.0 || !ship || ship->GetClipRadius() <= 0.0)
		return -1;
	// Nearest on a log scale: the steps grow by factors.
	const double radii = distance / ship->GetClipRadius();
	// At 5 radii, the step of 4 is off by ln(5/4) = 0.223 and the step of 6 by ln(6/5) = 0.182, so
	// index 3 (6 radii) wins although both are 1 radius away. On a tie the nearer step stays,
	// because the comparison is strict.
	int best = 0;
	for (int i = 1; i < int(std::size(kFramingSteps)); ++i)
		if (std::fabs(std::log(radii / kFramingSteps[i])) < std::fabs(std::log(radii / kFramingSteps[best])))
			best = i;
	return best;
}

// Also returns false without a ship, or when an outside type is set but Init has not built its
// camera yet.
bool ShipViewController::SetFramingStep(int step, bool atOnce)
{
	const ModelBody *ship = m_host->GetPlayerShip();
	if (!ship || m_camType == CameraController::INTERNAL)
		return false;
	// For a ship of clip radius 10, step 20 is clamped to index 8 and gives 32 * 10 = 320, while
	// step -4 becomes index 0 and gives 20.
	const double distance = kFramingSteps[std::clamp(step, 0, int(std::size(kFramingSteps)) - 1)] * ship->GetClipRadius();
	if (m_camType == CameraController::EXTERNAL && m_externalCameraController)
		m_externalCameraController->SetDistance(distance, atOnce);
	else if (m_camType == CameraController::SIDEREAL && m_siderealCameraController)
		m_siderealCameraController->SetDistance(distance, atOnce);
	else if (m_camType == CameraController::FLYBY && m_flybyCameraController)
		m_flybyCameraController->SetDistance(distance, atOnce);
	else
		return false;
	return true;
}

void ShipViewController::SetCamType(int32_t type)
{
	MoveableCameraController *next = nullptr;
	switch (type) {
	case CameraController::INTERNAL: next = m_internalCameraController.get(); break;
	case CameraController::EXTERNAL: next = m_externalCameraController.get(); break;
	case CameraController::SIDEREAL: next = m_siderealCameraController.get(); break;
	case CameraController::FLYBY: next = m_flybyCameraController.get(); break;
	default: break;
	}
	if (!next) {
		// An unknown type keeps the current camera and type: a stored 7 must not make the
		// cockpit view count as exterior. Before Init there is nothing to switch.
		if (!m_activeCameraController) {
			// Remembers a valid type for Init to apply; other values are dropped.
			if (type >= CameraController::INTERNAL && type <= CameraController::FLYBY)
				m_camType = type;
			return;
		}
		// Falling back to the current type makes the change test below false, so the camera is
		// neither deactivated nor activated. It is still reset, and the signal is still emitted.
		type = m_camType;
		next = m_activeCameraController;
	}

	// Must be taken before m_camType is overwritten below. The old camera is deactivated before
	// the new one is activated.
	const bool changed = type != m_camType;
	if (changed && m_activeCameraController)
		m_activeCameraController->OnDeactivate();
	m_activeCameraController = next;
	if (type == CameraController::INTERNAL)
		m_host->OnCockpitActivated();
	if (changed)
		m_activeCameraController->OnActivate();
	// The type has to be stored here because IsExteriorView and UpdateInvertMouse below both read
	// it.
	m_camType = type;

	// Exterior views never update this flag in Update. Left set, it would block middle-button
	// mouse look for as long as the exterior view lasted.
	if (IsExteriorView())
		m_lookActive = false;
	if (ModelBody *ship = m_host->GetPlayerShip())
		ship->SetFlag(Body::FLAG_HIDDEN_FROM_CAMERA, !IsExteriorView());
	UpdateInvertMouse();

	// Reset and the signal come last, so listeners find the type, ship flag and mouse inversion
	// already settled.
	m_activeCameraController->Reset();
	onChangeCamType.emit();
}

// Depends on both the camera type and the internal mode, so it is called again wherever either
// changes and on activation.
void ShipViewController::UpdateInvertMouse()
{
	m_host->SetPlayerInvertMouse(m_camType == CameraController::INTERNAL && m_internalCameraController &&
		m_internalCameraController->GetMode() == InternalCameraController::MODE_REAR);
}

void ShipViewController::ChangeInternalCameraMode(int32_t mode)
{
	if (!m_internalCameraController)
		return;
	// Compared before SetMode overwrites the old mode. Update calls this on every frame a camera
	// key is active, so without the test the click would repeat.
	if (mode != m_internalCameraController->GetMode())
		m_host->PlaySfx("Click", 0.3f, 0.3f);
	m_internalCameraController->SetMode(mode);
	UpdateInvertMouse();
}

void ShipViewController::OnMouseWheel(bool up)
{
	// Wheel up passes a negative amount, the same sign that a positive zoom axis produces in
	// Update.
	if (m_activeCameraController)
		m_activeCameraController->ZoomEvent(up ? -0.05f : 0.05f);
}

void ShipViewController::Activated()
{
	if (m_input) {
		m_input->AddInputFrame(&m_inputBindings);
		// Dropping an earlier connection keeps a repeated activation from connecting twice, which
		// would make one wheel notch zoom twice.
		m_onMouseWheelCon.disconnect();
		m_onMouseWheelCon = m_input->onMouseWheel.connect(sigc::mem_fun(*this, &ShipViewController::OnMouseWheel));
	}
	UpdateInvertMouse();
	// Deactivated clears this flag, so it has to be set again for the current view.
	if (ModelBody *ship = m_host->GetPlayerShip())
		ship->SetFlag(Body::FLAG_HIDDEN_FROM_CAMERA, !IsExteriorView());
}

void ShipViewController::Deactivated()
{
	// The ship is hidden only for the cockpit view; leaving the flag set would hide it from other
	// views too.
	if (ModelBody *ship = m_host->GetPlayerShip())
		ship->SetFlag(Body::FLAG_HIDDEN_FROM_CAMERA, false);
	if (m_input)
		m_input->RemoveInputFrame(&m_inputBindings);
	m_onMouseWheelCon.disconnect();
}

void ShipViewController::Update()
{
	if (m_headtracker)
		m_headtracker->Poll();
	MoveableCameraController *cam = m_activeCameraController;
	if (!cam)
		return;

	// While the input frame is inactive the camera still follows the ship, but input is ignored
	// and a captured mouse is given back.
	if (!m_inputBindings.active) {
		cam->Update();
		if (m_mouseLookCaptured && m_input)
			m_input->SetCapturingMouse(false);
		m_mouseLookCaptured = false;
		return;
	}

	const float frameTime = GameContext::Get().GetFrameTime();
	const InputBinding &in = m_inputBindings;
	if (IsExteriorView()) {
		// The axis values act as rates here, so they are multiplied by the frame time to keep the
		// turning speed independent of the frame rate.
		const float yaw = in.cameraYaw->value * frameTime;
		const float pitch = -in.cameraPitch->value * frameTime;
		const float roll = in.cameraRoll->value * frameTime;
		if (yaw != 0.0f)
			cam->RotateLeft(yaw);
		if (pitch != 0.0f)
			cam->RotateDown(pitch);
		if (roll != 0.0f)
			cam->RollLeft(roll);
	} else {
		// The position in this array is passed on as the mode number, so the order must match the
		// internal camera's modes and the array must hold at least MODE_COUNT entries. If several
		// keys are active, the lowest mode wins.
		const InputBindings::Action *modes[] = { in.frontCamera, in.rearCamera, in.leftCamera, in.rightCamera,
			in.topCamera, in.bottomCamera };
		for (int32_t mode = 0; mode < InternalCameraController::MODE_COUNT; ++mode) {
			if (modes[mode]->active) {
				ChangeInternalCameraMode(mode);
				break;
			}
		}

		const std::array<double, 6> zero = {};
		const std::array<double, 6> &v = m_headtracker ? m_headtracker->GetValues() : zero;
		const float x = -DegToRad(v[4]), y = -DegToRad(v[3]), roll = DegToRad(v[5]);
		// The limit is a squared angle: 0.01 rad, or about 0.57 degrees. A yaw of 0.5 degrees
		// gives 0.000076 and is ignored as noise; 1 degree gives 0.0003 and takes over from the
		// look axes.
		if (x * x + y * y + roll * roll > 0.0001f) {
			cam->SetRotationAngles(vector2f(x, y), 0.0f);
			m_lookActive = true;
		} else {
			// Unlike the exterior axes, these set an absolute angle: a value of 1 turns the view
			// by 90 degrees, so the frame time plays no part.
			const float lx = in.lookPitch->value * float(M_PI / 2.0);
			const float ly = in.lookYaw->value * float(M_PI / 2.0);
			if (lx * lx + ly * ly > 0.0001f) {
				cam->SetRotationAngles(vector2f(lx, ly), 0.0f);
				m_lookActive = true;
			} else if (m_lookActive) {
				// Let go: back to the centre, once.
				cam->SetRotationAngles(vector2f(0.0f, 0.0f), 0.0f);
				m_lookActive = false;
			}
		}
	}

	const float zoom = in.viewZoom->value;
	if (zoom != 0.0f)
		cam->ZoomEvent(-zoom * frameTime);
	if (in.resetCamera->active)
		cam->Reset();
	// Runs on every frame, even without zoom input here, because wheel steps reach the camera
	// separately through OnMouseWheel.
	cam->ZoomEventUpdate(frameTime);

	if (m_input) {
		const bool middle = m_input->mouseButton[SDL_BUTTON_MIDDLE] != Input::STATE_UP &&
			m_input->mouseButton[SDL_BUTTON_MIDDLE] != Input::STATE_RELEASED;
		// Head tracking and the look axes take priority: while they steer the view, the middle
		// button does nothing and an existing capture is released below.
		if (middle && !m_lookActive) {
			if (!m_mouseLookCaptured) {
				// m_mouseLookCaptured limits the call to the frame where the drag starts, and
				// likewise the release to the frame where it ends.
				m_input->SetCapturingMouse(true);
				m_mouseLookCaptured = true;
			}
			const float dx = float(m_input->mouseMotion[0]), dy = float(m_input->mouseMotion[1]);
			// Mouse motion is already a distance per frame, so it is not scaled by the frame time.
			// A motion of 10 gives -10 * 0.0045 / pi, about -0.0143.
			cam->RotateLeft(-dx * kMouseLookScale / float(M_PI));
			cam->RotateDown(-dy * kMouseLookScale / float(M_PI));
		} else if (m_mouseLookCaptured) {
			m_input->SetCapturingMouse(false);
			m_mouseLookCaptured = false;
		}
	}

	// Comes after all input so that the placement computed for this frame includes it.
	cam->Update();
}

// The camera may be null; the cockpit is then rendered with kNoFrame as its lighting frame.
void ShipViewController::Draw(Camera *camera)
{
	if (m_camType != CameraController::INTERNAL || !m_internalCameraController ||
		m_internalCameraController->GetMode() != InternalCameraController::MODE_FRONT)
		return;
	ShipCockpit *cockpit = m_host->GetPlayerCockpit();
	if (!cockpit)
		return;
	// The interior stands at the camera: lit from the camera's frame.
	cockpit->RenderCockpit(m_host->GetRenderer(), camera, camera ? camera->GetCameraFrame() : kNoFrame);
}

// Needs Init to have run, since the controllers are used without a null test. All four are saved,
// whichever is active.
void ShipViewController::SaveToJson(Json &jsonObj)
{
	jsonObj["cam_type"] = m_camType;
	m_internalCameraController->SaveToJson(jsonObj);
	m_externalCameraController->SaveToJson(jsonObj);
	m_siderealCameraController->SaveToJson(jsonObj);
	m_flybyCameraController->SaveToJson(jsonObj);
}

void ShipViewController::LoadFromJson(const Json &jsonObj)
{
	// The key is tested first because indexing a const Json with a missing key is not allowed. A
	// value that is not an object ends in the same exception as a missing key.
	const Json *camType = jsonObj.is_object() && jsonObj.contains("cam_type") ? &jsonObj["cam_type"] : nullptr;
	if (!camType || !camType->is_number_integer())
		throw SavedGameCorruptException("ShipView: \"cam_type\" is not an integer");
	// Read as 64 bits so that large numbers are not silently narrowed: 4294967297 would become 1,
	// the external camera. Out of range values become -1 instead, which SetCamType treats as
	// unknown.
	const int64_t type = camType->get<int64_t>();
	SetCamType(type >= INT32_MIN && type <= INT32_MAX ? int32_t(type) : -1);
	// The cameras load after SetCamType because it resets the active camera, and that must not
	// come after their saved state is read.
	m_internalCameraController->LoadFromJson(jsonObj);
	m_externalCameraController->LoadFromJson(jsonObj);
	m_siderealCameraController->LoadFromJson(jsonObj);
	m_flybyCameraController->LoadFromJson(jsonObj);
}
