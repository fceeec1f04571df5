#include "ship/ShipCockpit.h"

#include "graphics/Renderer.h"
#include "scenegraph/Model.h"
#include "ship/CameraController.h"
#include "ship/ShipViewController.h"
#include "world/Camera.h"
#include "world/GameContext.h"

#include <algorithm>
#include <cmath>

namespace {
	// The interior's own rotations, built element by element in single-precision sines.
	matrix4x4d Rx(float a)
	{
		const double c = std::cos(a), s = std::sin(a);
		matrix4x4d m = matrix4x4d::Identity();
		m[5] = c, m[6] = -s, m[9] = s, m[10] = c;
		return m;
	}

	matrix4x4d Ry(float a)
	{
		const double c = std::cos(a), s = std::sin(a);
		matrix4x4d m = matrix4x4d::Identity();
		m[0] = c, m[2] = s, m[8] = -s, m[10] = c;
		return m;
	}

	matrix4x4d Rz(float a)
	{
		const double c = std::cos(a), s = std::sin(a);
		matrix4x4d m = matrix4x4d::Identity();
		m[0] = c, m[1] = -s, m[4] = s, m[5] = c;
		return m;
	}

	// v turned by radians about the unit axis.
	vector3d Turn(const vector3d &v, const vector3d &axis, double radians)
	{
		return matrix4x4d::RotateMatrix(radians, axis.x, axis.y, axis.z).GetOrient() * v;
	}

	// acos that stays defined for a dot product rounded just past 1.
	float SafeAcos(float c)
	{
		return std::acos(std::clamp(c, -1.0f, 1.0f));
	}

	// v without its component along the unit axis, normalised; zero when nothing remains.
	vector3d Flatten(const vector3d &v, const vector3d &axis)
	{
		const vector3d r = v - axis * axis.Dot(v);
		const double len = r.Length();
		return len > 0.0 ? r / len : vector3d(0.0);
	}
} // namespace

ShipCockpit::ShipCockpit(const std::string &modelName, const ShipViewController *view) :
	m_view(view)
{
	SetModel(modelName.c_str());
	SetColliding(false);
}

float ShipCockpit::CalculateSignedForwardVelocity(const vector3d &forward, const vector3d &velocity)
{
	const float d = float(forward.Dot(velocity));
	const float len = float(forward.Length()) * std::fabs(d);
	return d < 0.0f ? -len : len;
}

void ShipCockpit::OnActivated(const DynamicBody *ship)
{
	const matrix3x3d &orient = ship->GetOrient();
	const vector3d z = orient.VectorZ().Normalized();
	const vector3d y = orient.VectorY().Normalized();
	m_shipDir = m_prevShipDir = z;
	m_shipYaw = m_prevShipYaw = y;
	// The nose points along -z, so forward motion counts positive.
	m_shipVel = CalculateSignedForwardVelocity(-z, ship->GetVelocity());
}

void ShipCockpit::Update(const DynamicBody *ship, float timeStep)
{
	// Nothing moves while the cockpit is not shown.
	if (!m_view || m_view->IsExteriorView())
		return;
	if (!m_icc)
		m_icc = m_view->GetInternalCameraController();

	const float dt = timeStep;
	m_transform = matrix4x4d::Identity();
	if (m_icc) {
		const vector2f look = m_icc->GetLookAngles();
		m_transform = m_transform * Rx(look.x) * Ry(look.y);
	}

	const matrix3x3d &orient = ship->GetOrient();
	const vector3d z = orient.VectorZ().Normalized();
	if (m_prevShipDir.Dot(z) < 1.0) {
		m_rotInterp = 0.0f;
		m_prevShipDir = z;
	}

	// Forward acceleration in whole g, from the change of forward speed.
	const float w = CalculateSignedForwardVelocity(-z, ship->GetVelocity());
	float accel = 0.0f;
	if (std::fabs(w) <= 500000.0f && dt > 0.0f) {
		accel = std::floor((std::fabs(w) - m_shipVel) / dt / kGravity);
		accel = std::clamp(accel, -10000.0f, 10000.0f);
	}
	// A jump (a new ship, a hyperspace exit) is no acceleration.
	if (std::fabs(accel - m_gForce) > 100.0f)
		accel = 0.0f;

	// Sway towards a target, easing in over two seconds.
	const float target = accel > 14.0f ? -kSway : (accel < -14.0f ? kSway : 0.0f);
	if (std::fabs(float(m_translate.z) - m_offset) < 0.001f)
		m_transInterp = 0.0f;
	m_transInterp += 0.5f * dt;
	if (m_transInterp > 1.0f) {
		m_transInterp = 1.0f;
		m_translate.z = target;
	} else {
		const double z0 = m_translate.z;
		m_translate.z = z0 + (target - z0) * double(m_transInterp * m_transInterp);
	}
	m_gForce = accel;
	m_offset = target;
	m_shipVel = w;

	// Rotation lag: the interior trails the ship's turns and catches up.
	const vector3d y = orient.VectorY().Normalized();
	const vector3d x = orient.VectorX().Normalized();
	const float cZ = float(z.Dot(m_shipDir));
	const float cY = float(y.Dot(m_shipYaw));
	if (m_prevShipYaw.Dot(y) < 1.0) {
		m_rotInterp = 0.0f;
		m_prevShipYaw = y;
	}
	if (cZ < 1.0f || cY < 1.0f) {
		m_rotInterp = std::min(1.0f, m_rotInterp + 5.0f * dt);
		const float t = m_rotInterp;
		const float fade = (1.0f - t) * (1.0f - t);
		if (cZ < 1.0f) {
			const vector3d d = m_shipDir;
			const float theta = std::min(kMaxLag, SafeAcos(cZ)) * fade;
			const vector3d n = z.Cross(d).Normalized();
			m_shipDir = n.LengthSqr() > 0.0 ? Turn(z, n, theta) : z;
			const vector3d p = Flatten(m_shipDir, x);
			const float zp = float(z.Dot(p));
			if (zp < 1.0f) {
				float alpha = SafeAcos(zp);
				if (!(x.Dot(n) < 0.0))
					alpha = -alpha;
				m_transform = m_transform * Rx(alpha);
			}
			const vector3d q = Flatten(m_shipDir, y);
			const float zq = float(z.Dot(q));
			if (zq < 1.0f) {
				float beta = SafeAcos(zq);
				if (!(y.Dot(n) < 0.0))
					beta = -beta;
				m_transform = m_transform * Ry(beta);
			}
		}
		if (cY < 1.0f) {
			const vector3d u = m_shipYaw;
			const float phi = std::min(kMaxLag, SafeAcos(cY)) * fade;
			const vector3d m = y.Cross(u).Normalized();
			m_shipYaw = m.LengthSqr() > 0.0 ? Turn(y, m, phi) : y;
			const vector3d r = Flatten(m_shipYaw, z);
			const float yr = float(y.Dot(r));
			if (yr < 1.0f) {
				float gamma = SafeAcos(yr);
				if (!(z.Dot(m) < 0.0))
					gamma = -gamma;
				m_transform = m_transform * Rz(gamma);
			}
		}
	} else {
		m_rotInterp = 0.0f;
	}

	// The interior's thruster plumes follow the ship's.
	if (SceneGraph::Model *model = GetModel()) {
		const ThrusterState thrust = m_thrusters ? m_thrusters() : ThrusterState();
		model->SetThrust(vector3f(thrust.linear), -vector3f(thrust.angular));
		model->GetRenderData().time = GameContext::Get().GetTime();
	}
}

void ShipCockpit::Render(Graphics::Renderer *r, const Camera *camera, const vector3d &viewCoords,
	const matrix4x4d &viewTransform)
{
	// Lit as the ship's surroundings are, then the camera's own lights back for what follows.
	if (camera)
		camera->CalcLighting(this, true, true);
	matrix4x4d placed = viewTransform;
	placed.SetTranslate(viewCoords);
	RenderModel(r, camera, vector3d(0.0), placed);
	if (camera)
		camera->PrepareLighting();
}

void ShipCockpit::RenderCockpit(Graphics::Renderer *renderer, const Camera *camera, FrameId frame)
{
	if (!renderer)
		return;
	// The interior is drawn over everything already drawn.
	renderer->ClearDepthBuffer();
	// Body's own frame only: the cockpit never joins a frame's collisions.
	Body::SetFrame(frame);
	Render(renderer, camera, m_translate, m_transform);
	Body::SetFrame(kNoFrame);
}
