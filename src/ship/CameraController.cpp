/*
 * Places the camera for the views of a ship: from inside, trailing behind it, fixed among the
 * stars, or waiting while it flies past. Input methods change angles, orientations and target
 * distances or zoom; the per-frame updates ease the current values towards those targets. Each
 * controller's Update works out m_pos and m_orient and ends in CameraController::Update, which
 * passes them to the CameraPlacement. They are in the ship's own axes, except in the fly-by view,
 * where they are already in the coordinates of the ship's frame. For the internal, sidereal and
 * fly-by views, zoom moves only through ZoomEventUpdate, while the external view eases its
 * distance inside Update.
 */
#include "ship/CameraController.h"

#include "collider/CollisionContact.h"
#include "collider/CollisionContainer.h"
#include "lang/Lang.h"
#include "core/JsonForms.h"
#include "scenegraph/MatrixTransform.h"
#include "scenegraph/Model.h"
#include "world/GameContext.h"
#include "world/ModelBody.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace {
	// The ship's interpolated orientation among the stars: its frame's, then its own.
	matrix3x3d AttitudeAmongStars(const ModelBody *ship)
	{
		const Frame *frame = Frame::GetFrame(ship->GetFrame());
		// Without a frame the ship's own orientation is used alone.
		const matrix3x3d frameOrient = frame ? frame->GetInterpRootOrient() : matrix3x3d::Identity();
		return frameOrient * ship->GetInterpOrient();
	}

	// Rebuilds y and z from a normalised x so that the matrix stays a rotation. A matrix with no
	// direction left in it (a damaged saved game: zero or not finite) becomes the identity rather
	// than a camera that looks nowhere for good.
	void ReOrthonormalise(matrix3x3d &m)
	{
		const vector3d x0 = m.VectorX();
		const vector3d y0 = m.VectorZ().Cross(x0);
		// The first two tests are written as negations so that a NaN, which fails every
		// comparison, also ends in the identity. A z parallel to x gives a zero y0 and is caught
		// as well.
		if (!(x0.LengthSqr() > 0.0) || !(y0.LengthSqr() > 0.0) || !std::isfinite(y0.LengthSqr())) {
			m = matrix3x3d::Identity();
			return;
		}
		const vector3d x = x0.Normalized();
		// The direction of x is kept and z gives up whatever part of it lies along x. With x =
		// (2,0,0) and z = (1,0,1), x becomes (1,0,0), y becomes (0,1,0) and the new z is (0,0,1).
		const vector3d y = m.VectorZ().Cross(x).Normalized();
		const vector3d z = x.Cross(y);
		m = matrix3x3d::FromVectors(x, y, z);
	}

	// Rotation by radians about the unit axis.
	matrix3x3d AxisRotation(const vector3d &axis, double radians)
	{
		return matrix4x4d::RotateMatrix(radians, axis.x, axis.y, axis.z).GetOrient();
	}

	// Indexed by mode, so the order must follow the mode numbers, as must any addition.
	const char *const kModeTags[InternalCameraController::MODE_COUNT] = {
		"tag_camera_front",
		"tag_camera_rear",
		"tag_camera_left",
		"tag_camera_right",
		"tag_camera_top",
		"tag_camera_bottom",
	};

	const char *ModeName(int32_t mode)
	{
		switch (mode) {
		case InternalCameraController::MODE_REAR: return Lang::CAMERA_REAR_VIEW;
		case InternalCameraController::MODE_LEFT: return Lang::CAMERA_LEFT_VIEW;
		case InternalCameraController::MODE_RIGHT: return Lang::CAMERA_RIGHT_VIEW;
		case InternalCameraController::MODE_TOP: return Lang::CAMERA_TOP_VIEW;
		case InternalCameraController::MODE_BOTTOM: return Lang::CAMERA_BOTTOM_VIEW;
		default: return Lang::CAMERA_FRONT_VIEW;
		}
	}

	// The turn for a view that has no tag of its own. A camera looks along its negative z axis, so
	// a half turn about y looks backwards and quarter turns look to the sides, up or down.
	matrix3x3d ModeRotation(int32_t mode)
	{
		switch (mode) {
		case InternalCameraController::MODE_REAR: return matrix3x3d::RotateY(M_PI);
		case InternalCameraController::MODE_LEFT: return matrix3x3d::RotateY(M_PI / 2.0);
		case InternalCameraController::MODE_RIGHT: return matrix3x3d::RotateY(-M_PI / 2.0);
		case InternalCameraController::MODE_TOP: return matrix3x3d::RotateX(M_PI / 2.0);
		case InternalCameraController::MODE_BOTTOM: return matrix3x3d::RotateX(-M_PI / 2.0);
		default: return matrix3x3d::Identity();
		}
	}

	// A camera tag's transform, turned to look back along the tag's z axis.
	matrix4x4d TagReference(const SceneGraph::MatrixTransform *tag)
	{
		const matrix4x4f &t = tag->GetTransform();
		matrix4x4d m;
		for (int i = 0; i < 16; ++i)
			m[i] = double(t[i]);
		// Multiplied on the right, the half turn happens in the tag's own axes and leaves its
		// position alone.
		return m * matrix4x4d::RotateYMatrix(M_PI);
	}

	// The sidereal and fly-by zoom: no upper bound, never closer than the clip radius.
	double OpenZoomTarget(double target, float amount, double clipRadius)
	{
		return std::max(target + 5.0 * double(amount) * target, clipRadius);
	}

	double OpenZoomUpdate(double current, double target, float frameTime, double clipRadius)
	{
		// The constant part of the step shrinks as the target grows: 0.25 for a target of 200,
		// 0.05 for 1000. The lower bound on the divisor keeps a zero target from dividing by zero.
		const double d = CameraController::Approach(current, target, 4.0, 50.0 / std::max(target, 1e-7), frameTime);
		// Needed although new targets are bounded: a reset or loaded distance may be smaller than
		// this ship's clip radius.
		return std::max(d, clipRadius);
	}
} // namespace

// ---- CameraController ----

CameraController::CameraController(RefCountedPtr<CameraPlacement> camera, const ModelBody *ship) :
	m_camera(std::move(camera)),
	m_ship(ship)
{
}

// Moves by a share of the remaining way plus a constant step, both scaled by the frame time. The
// share alone would only creep up on the target; the constant step makes it arrive. With rate 10,
// step 1 and a frame of 0.02, going from 200 to 300 first reaches 220.02; from 299.99 the move
// would pass 300, so the result is exactly 300.
double CameraController::Approach(double current, double target, double rate, double step, double frameTime)
{
	if (current == target)
		return current;
	const double diff = target - current;
	const double sign = diff > 0.0 ? 1.0 : -1.0;
	const double next = current + (rate * diff + step * sign) * std::min(1.0, frameTime);
	// Past the target: stop on it.
	if ((next - target) * sign > 0.0)
		return target;
	return next;
}

float CameraController::FrameTime()
{
	return GameContext::Get().GetFrameTime();
}

void CameraController::Reset()
{
	m_pos = vector3d(0.0);
	m_orient = matrix3x3d::Identity();
}

// Derived classes set m_pos and m_orient first and call this last.
void CameraController::Update()
{
	m_camera->SetCameraFrame(m_ship->GetFrame());
	if (GetType() == FLYBY) {
		// Already in the ship's frame.
		m_camera->SetCameraOrient(m_orient);
		m_camera->SetCameraPosition(m_pos);
		return;
	}
	const matrix3x3d &shipOrient = m_ship->GetInterpOrient();
	m_camera->SetCameraOrient(shipOrient * m_orient);
	// The offset turns with the ship before its position is added: with the ship unturned at
	// (1000,0,0), an m_pos of (0,0,200) puts the camera at (1000,0,200).
	m_camera->SetCameraPosition(shipOrient * m_pos + m_ship->GetInterpPosition());
}

// ---- InternalCameraController ----

InternalCameraController::InternalCameraController(RefCountedPtr<CameraPlacement> camera, const ModelBody *ship) :
	MoveableCameraController(std::move(camera), ship),
	m_baseFov(m_camera->GetFovAng())
{
	// Fills the view tables from the model, which SetMode and Update read.
	InternalCameraController::Reset();
}

void InternalCameraController::Reset()
{
	CameraController::Reset();
	// Each view looks from the last camera tag found before it (in mode order): its own tag when
	// the model has one, else the general "tag_camera", else the origin.
	const SceneGraph::Model *model = m_ship->GetModel();
	matrix4x4d reference = matrix4x4d::Identity();
	if (model) {
		if (const SceneGraph::MatrixTransform *tag = model->FindTagByName("tag_camera"))
			reference = TagReference(tag);
	}
	// The reference carries over from one mode to the next. If a model has only "tag_camera" and
	// "tag_camera_rear", the front view uses the first, and the rear view and all views after it
	// stand at the rear tag.
	for (int32_t mode = 0; mode < MODE_COUNT; ++mode) {
		const SceneGraph::MatrixTransform *tag = model ? model->FindTagByName(kModeTags[mode]) : nullptr;
		if (tag) {
			reference = TagReference(tag);
			m_viewOrient[mode] = reference.GetOrient();
		} else {
			// The mode's turn is on the left, so it is made about the ship's axes and not those of
			// the tag.
			m_viewOrient[mode] = ModeRotation(mode) * reference.GetOrient();
		}
		m_viewPos[mode] = reference.GetTranslate();
	}
	// The mode is kept through a reset, and so is the zoom.
	m_pos = m_viewPos[m_mode];
	m_name = ModeName(m_mode);
	m_rotX = m_rotY = m_rotXTarget = m_rotYTarget = 0.0f;
}

// A mode out of range changes nothing. Clearing the current angles with their targets makes the
// new view start straight ahead instead of swinging there.
void InternalCameraController::SetMode(int32_t mode)
{
	if (mode < 0 || mode >= MODE_COUNT)
		return;
	m_mode = Mode(mode);
	m_pos = m_viewPos[mode];
	m_name = ModeName(mode);
	m_rotX = m_rotY = m_rotXTarget = m_rotYTarget = 0.0f;
}

void InternalCameraController::RotateDown(float amount)
{
	// Zoomed in, the same input looks less far.
	m_rotXTarget += amount * m_zoom;
}

void InternalCameraController::RotateLeft(float amount)
{
	m_rotYTarget += amount * m_zoom;
}

// The angles are taken as they are, without the zoom factor of RotateDown and RotateLeft. Roll has
// no effect in this view.
void InternalCameraController::SetRotationAngles(vector2f angles, float roll)
{
	m_rotXTarget = angles.x;
	m_rotYTarget = angles.y;
}

// The zoom is a factor on the field of view, so a smaller value magnifies. Before the clamp, a
// target of 0.5 with an amount of 0.1 becomes 0.5 + 2 * 0.1 * 0.5 = 0.6.
void InternalCameraController::ZoomEvent(float amount)
{
	m_zoomTarget = std::clamp(m_zoomTarget + 2.0f * amount * m_zoomTarget, kMinZoom, kMaxZoom);
}

void InternalCameraController::ZoomEventUpdate(float frameTime)
{
	m_zoom = float(Approach(m_zoom, m_zoomTarget, 10.0, 0.1, frameTime));
}

void InternalCameraController::Update()
{
	if (m_smoothing) {
		const double dt = FrameTime();
		m_rotX = float(Approach(m_rotX, m_rotXTarget, 13.0, 1.0, dt));
		m_rotY = float(Approach(m_rotY, m_rotYTarget, 13.0, 1.0, dt));
	} else {
		m_rotX = m_rotXTarget;
		m_rotY = m_rotYTarget;
	}
	// The pitch is applied first and the yaw outside it, so looking left or right turns about the
	// view's own y axis however far the camera is tilted.
	m_lookRotation = matrix3x3d::RotateY(m_rotY) * matrix3x3d::RotateX(m_rotX);
	m_orient = m_viewOrient[m_mode] * m_lookRotation;
	m_camera->SetFieldOfView(m_baseFov * m_zoom);
	CameraController::Update();
}

// Update leaves the zoomed field of view on the placement, where it would outlast this view. The
// zoom itself is kept and returns with the next Update.
void InternalCameraController::OnDeactivate()
{
	m_camera->SetFieldOfView(m_baseFov);
}

void InternalCameraController::SaveToJson(Json &jsonObj)
{
	Json obj = Json::object();
	obj["mode"] = uint32_t(m_mode);
	// The targets are saved, not the eased angles, so saving in the middle of a turn keeps where
	// the turn was going.
	obj["rotX"] = m_rotXTarget;
	obj["rotY"] = m_rotYTarget;
	jsonObj["internal"] = obj;
}

void InternalCameraController::LoadFromJson(const Json &jsonObj)
{
	if (!jsonObj.contains("internal"))
		return;
	const Json &obj = jsonObj["internal"];
	// A file without a mode selects mode 0.
	const uint32_t mode = obj.value("mode", 0u);
	// A mode from a newer or damaged file keeps the one the camera has.
	if (mode < uint32_t(MODE_COUNT))
		SetMode(int32_t(mode));
	// Must follow SetMode, which clears the angles. Current and target are set together so that
	// the view does not swing after loading.
	m_rotXTarget = m_rotX = obj.value("rotX", 0.0f);
	m_rotYTarget = m_rotY = obj.value("rotY", 0.0f);
}

// ---- ExternalCameraController ----

ExternalCameraController::ExternalCameraController(RefCountedPtr<CameraPlacement> camera, const ModelBody *ship) :
	MoveableCameraController(std::move(camera), ship)
{
}

const char *ExternalCameraController::GetName() const
{
	return Lang::EXTERNAL_VIEW;
}

void ExternalCameraController::Reset()
{
	m_dist = m_distTarget = 200.0;
}

void ExternalCameraController::SetRotationAngles(vector2f angles, float roll)
{
	m_rotX = angles.x;
	m_rotY = angles.y;
}

// The same step as in OpenZoomTarget, but this view also has an upper limit, counted from the clip
// radius so that a large ship gets the same room around it.
void ExternalCameraController::ZoomEvent(float amount)
{
	const double clip = m_ship->GetClipRadius();
	m_distTarget = std::clamp(m_distTarget + 5.0 * double(amount) * m_distTarget, clip, clip + kMaxExtraDistance);
}

void ExternalCameraController::SetDistance(double distance, bool atOnce)
{
	const double clip = m_ship->GetClipRadius();
	m_distTarget = std::clamp(distance, clip, clip + kMaxExtraDistance);
	if (atOnce)
		m_dist = m_distTarget;
}

// Works in three stages: the lagging orientation, the distance allowed by walls, then the position
// from both. While parked, the pitch is held between -170 and -5 degrees, written in radians.
void ExternalCameraController::Update()
{
	const double frameTime = FrameTime();
	const double clip = m_ship->GetClipRadius();

	// Parked, the camera stays above the ground.
	if (m_parked && m_parked())
		m_rotX = std::clamp(m_rotX, -2.9670597283903604, -0.08726646259971647);
	const matrix3x3d angles = matrix3x3d::RotateY(m_rotY) * matrix3x3d::RotateX(m_rotX);

	// The camera trails the ship's attitude among the stars; a large ship turns slowly, so its
	// camera lags less.
	const matrix3x3d attitude = AttitudeAmongStars(m_ship);
	Quaternionf target = Quaternionf::FromMatrix3x3(matrix3x3f(attitude));
	// The share of the remaining turn made in this frame: a clip radius of 50 and a frame of 0.02
	// give (2.5 + 2.5) * 0.02 = 0.1.
	const float t = float((0.05 * clip + 2.5) * frameTime);
	float dot = m_smoothOrient.Dot(target);
	// A quaternion and its negative are the same rotation. Flipping the target when the dot
	// product is negative makes the blend take the shorter way round.
	if (dot < 0.0f) {
		target = -target;
		dot = -dot;
	}
	Quaternionf smoothed;
	// Blends along the arc. For nearly equal orientations the sine of the angle is close to zero
	// and unfit as a divisor, so a straight blend is used instead.
	if (1.0f - std::fabs(dot) > 1e-4f) {
		const float angle = std::acos(std::min(dot, 1.0f));
		const float s = std::sin(angle);
		smoothed = m_smoothOrient * (std::sin((1.0f - t) * angle) / s) + target * (std::sin(t * angle) / s);
	} else {
		smoothed = m_smoothOrient * (1.0f - t) + target * t;
	}
	// The straight blend shortens the quaternion slightly, and the result is the start of the next
	// frame's blend.
	m_smoothOrient = smoothed.Normalized();
	// Taken back into the ship's axes, because CameraController::Update applies the ship's
	// orientation again. With no lag left this is the identity and the camera sits fixed to the
	// ship.
	matrix3x3d relative = attitude.Transpose() * matrix3x3d(m_smoothOrient.ToMatrix3x3());
	relative.Orthonormalize();
	m_orient = relative * angles;

	// A wall between the camera and the ship pulls the camera in front of it.
	double wanted = m_distTarget;
	const Frame *frame = Frame::GetFrame(m_ship->GetFrame());
	if (!GameContext::Get().IsHyperspace() && frame && frame->GetCollisionContainer()) {
		// Uses the distance asked for, not the current one, so a camera already pulled in still
		// tests the whole way and can move out again once the wall is gone.
		const vector3d offset = m_ship->GetInterpOrient() * (m_orient.VectorZ() * m_distTarget);
		const vector3d start = m_ship->GetInterpPosition() + offset;
		const vector3d dir = -offset.Normalized();
		CollisionContact contact;
		// The ray starts at the wished camera position and runs to the ship, so the contact
		// distance is counted from the far end: a hit at 60 on a way of 200 leaves 200 - 60.1 =
		// 139.9.
		frame->GetCollisionContainer()->TraceRay(start, dir, contact, m_ship->GetGeom(), m_distTarget);
		// The hit surface faces the ship: the camera stands behind it.
		if (contact.userData1 && contact.normal.Dot(dir) > 0.0)
			wanted = m_distTarget - (contact.distance + 0.1);
	}
	m_dist = Approach(m_dist, std::min(wanted, m_distTarget), 10.0, 1.0, frameTime);
	// Comes last, so the clip radius wins even when a wall is nearer than that.
	m_dist = std::max(m_dist, clip);

	m_pos = m_orient.VectorZ() * m_dist;
	CameraController::Update();
}

void ExternalCameraController::SaveToJson(Json &jsonObj)
{
	Json obj = Json::object();
	obj["rot_x"] = m_rotX;
	obj["rot_y"] = m_rotY;
	obj["dist"] = m_dist;
	jsonObj["external"] = obj;
}

// Unlike the internal view's loader, this throws when the section or a member is missing. The
// distance is not bounded here; Update raises it to the clip radius.
void ExternalCameraController::LoadFromJson(const Json &jsonObj)
{
	const Json &obj = jsonObj.at("external");
	m_rotX = obj.at("rot_x").get<double>();
	m_rotY = obj.at("rot_y").get<double>();
	m_dist = m_distTarget = obj.at("dist").get<double>();
}

// ---- SiderealCameraController ----

SiderealCameraController::SiderealCameraController(RefCountedPtr<CameraPlacement> camera, const ModelBody *ship) :
	MoveableCameraController(std::move(camera), ship)
{
}

const char *SiderealCameraController::GetName() const
{
	return Lang::SIDEREAL_VIEW;
}

void SiderealCameraController::Reset()
{
	m_dist = m_distTarget = 200.0;
}

// An amount of 1 turns by 45 degrees. The axis is the camera's own current one, and multiplying on
// the left turns the whole camera about it. RotateDown and RotateLeft work the same way with the
// other two axes.
void SiderealCameraController::RollLeft(float amount)
{
	m_sidOrient = AxisRotation(m_sidOrient.VectorZ(), amount * M_PI / 4.0) * m_sidOrient;
}

void SiderealCameraController::RotateDown(float amount)
{
	m_sidOrient = AxisRotation(m_sidOrient.VectorX(), amount * M_PI / 4.0) * m_sidOrient;
}

void SiderealCameraController::RotateLeft(float amount)
{
	m_sidOrient = AxisRotation(m_sidOrient.VectorY(), amount * M_PI / 4.0) * m_sidOrient;
}

// The turns build on each other, each about axes the one before has moved, so changing their order
// changes the view. The values count in steps of 45 degrees: an angles.y of 2 is a quarter turn.
void SiderealCameraController::SetRotationAngles(vector2f angles, float roll)
{
	m_sidOrient = matrix3x3d::Identity();
	RotateLeft(angles.y);
	RotateDown(angles.x);
	RollLeft(roll);
}

void SiderealCameraController::ZoomEvent(float amount)
{
	m_distTarget = OpenZoomTarget(m_distTarget, amount, m_ship->GetClipRadius());
}

void SiderealCameraController::SetDistance(double distance, bool atOnce)
{
	m_distTarget = std::max(distance, m_ship->GetClipRadius());
	if (atOnce)
		m_dist = m_distTarget;
}

void SiderealCameraController::ZoomEventUpdate(float frameTime)
{
	m_dist = OpenZoomUpdate(m_dist, m_distTarget, frameTime, m_ship->GetClipRadius());
}

void SiderealCameraController::Update()
{
	// The many small turns multiplied into this matrix gather rounding errors, which would slowly
	// skew it.
	ReOrthonormalise(m_sidOrient);
	// The view keeps its orientation among the stars while the ship turns.
	const matrix3x3d shipInverse = AttitudeAmongStars(m_ship).Transpose();
	// CameraController::Update multiplies by the ship's orientation, which the inverse cancels;
	// what remains does not depend on how the ship is turned.
	m_orient = shipInverse * m_sidOrient;
	m_pos = m_dist * (shipInverse * m_sidOrient.VectorZ());
	CameraController::Update();
}

void SiderealCameraController::SaveToJson(Json &jsonObj)
{
	Json obj = Json::object();
	JsonUtils::MatrixToJson(obj["sid_orient"], m_sidOrient);
	obj["dist"] = m_dist;
	jsonObj["sidereal"] = obj;
}

void SiderealCameraController::LoadFromJson(const Json &jsonObj)
{
	const Json &obj = jsonObj.at("sidereal");
	// A damaged matrix is dealt with at the next Update, which passes it through ReOrthonormalise
	// before use.
	JsonUtils::JsonToMatrix(m_sidOrient, obj.at("sid_orient"));
	m_dist = m_distTarget = obj.at("dist").get<double>();
}

// ---- FlyByCameraController ----

FlyByCameraController::FlyByCameraController(RefCountedPtr<CameraPlacement> camera, const ModelBody *ship) :
	MoveableCameraController(std::move(camera), ship)
{
}

const char *FlyByCameraController::GetName() const
{
	return Lang::FLYBY_VIEW;
}

void FlyByCameraController::Reset()
{
	m_dist = m_distTarget = 500.0;
	// A zero position takes a new anchor at the next update.
	m_pos = vector3d(0.0);
}

// Changes where the camera stands around its anchor, not where it looks: Update always aims it at
// the ship.
void FlyByCameraController::RotateDown(float amount)
{
	m_flybyOrient = AxisRotation(m_flybyOrient.VectorX(), amount * M_PI / 4.0) * m_flybyOrient;
}

void FlyByCameraController::RotateLeft(float amount)
{
	m_flybyOrient = AxisRotation(m_flybyOrient.VectorY(), amount * M_PI / 4.0) * m_flybyOrient;
}

void FlyByCameraController::ZoomEvent(float amount)
{
	m_distTarget = OpenZoomTarget(m_distTarget, amount, m_ship->GetClipRadius());
}

void FlyByCameraController::SetDistance(double distance, bool atOnce)
{
	m_distTarget = std::max(distance, m_ship->GetClipRadius());
	if (atOnce)
		m_dist = m_distTarget;
}

void FlyByCameraController::ZoomEventUpdate(float frameTime)
{
	m_dist = OpenZoomUpdate(m_dist, m_distTarget, frameTime, m_ship->GetClipRadius());
}

void FlyByCameraController::Update()
{
	const vector3d shipPos = m_ship->GetInterpPosition();
	// The camera waits at its anchor while the ship flies past; a new frame takes a new anchor.
	if (m_pos == vector3d(0.0) || m_anchorFrame != m_ship->GetFrame()) {
		// The anchor is the ship's position at this moment. With a distance of 500 and a z axis of
		// (0,0,1), an anchor at the origin puts the camera at (0,0,500), and it stays there when
		// the ship has reached (300,0,0).
		m_anchorPos = shipPos;
		m_anchorFrame = m_ship->GetFrame();
	}
	ReOrthonormalise(m_flybyOrient);
	m_pos = m_anchorPos + m_flybyOrient.VectorZ() * m_dist;

	// Look from there at the ship, with the frame's y as up, then roll about the view axis.
	vector3d look = shipPos - m_pos;
	// A ship exactly at the camera gives no direction to look in, so a fixed one stands in and the
	// axes below stay finite.
	look = look.LengthSqr() > 0.0 ? look.Normalized() : vector3d(1.0, 0.0, 0.0);
	// The length of this product is the sine of the angle between the view and the y axis, so it
	// vanishes for a vertical view and could not be normalised.
	vector3d right = look.Cross(vector3d(0.0, 1.0, 0.0));
	if (right.LengthSqr() < 1e-12)
		right = vector3d(1.0, 0.0, 0.0); // looking straight up or down
	right = right.Normalized();
	const vector3d up = right.Cross(look);
	m_orient = matrix3x3d::FromVectors(right, up, -look) * matrix3x3d::RotateZ(m_roll);
	CameraController::Update();
}

void FlyByCameraController::SaveToJson(Json &jsonObj)
{
	Json obj = Json::object();
	obj["roll"] = m_roll;
	obj["dist"] = m_dist;
	JsonUtils::MatrixToJson(obj["flyby_orient"], m_flybyOrient);
	jsonObj["flyby"] = obj;
}

void FlyByCameraController::LoadFromJson(const Json &jsonObj)
{
	const Json &obj = jsonObj.at("flyby");
	m_roll = obj.at("roll").get<float>();
	// Setting both keeps the camera from gliding to the loaded distance.
	m_dist = m_distTarget = obj.at("dist").get<double>();
	JsonUtils::JsonToMatrix(m_flybyOrient, obj.at("flyby_orient"));
}
