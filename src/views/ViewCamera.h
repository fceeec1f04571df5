#pragma once
// The camera of the game views. A CameraContext is one camera's screen, field of view, depth range
// and place in the frame tree; for the length of a frame it hangs a temporary camera frame into
// the tree, so every body's place relative to the camera comes from the frame machinery. A
// ViewCamera (the world's Camera seam) draws what a context sees: it culls and sorts the bodies of
// a Space, turns far terrain bodies into point billboards and lights every body from up to four
// stars, with eclipses by planets and stars.

#include "core/Color.h"
#include "core/RefCounted.h"
#include "core/matrix3x3.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"
#include "graphics/Frustum.h"
#include "graphics/Light.h"
#include "graphics/Material.h"
#include "graphics/VertexList.h"
#include "world/Camera.h"
#include "world/CameraPlacement.h"
#include "world/Frame.h"

#include <cstdint>
#include <vector>

class Body;
class Space;

namespace Graphics {
	class Renderer;
}

class CameraContext : public CameraPlacement {
public:
	CameraContext(float width, float height, float fovAng, float zNear, float zFar);
	// A context for the renderer's window and depth range; without a renderer (headless), or for
	// a renderer that does not give them, an 800 × 600 screen and 0.001 m to 1e8 m (the GL renderer's own range).
	static RefCountedPtr<CameraContext> ForRenderer(const Graphics::Renderer *renderer, float fovAng);
	~CameraContext() override;
	CameraContext(const CameraContext &) = delete;
	CameraContext &operator=(const CameraContext &) = delete;

	void SetFieldOfView(float degrees) override;
	// The screen the camera draws into, in pixels (a resized window or a render target); sizes
	// that are not positive finite numbers are ignored.
	void SetScreenSize(float width, float height);

	// Make and remove the temporary camera frame; always in pairs, with no other frame made in
	// between (the camera frame must stay the last frame of the table).
	void BeginFrame();
	void EndFrame();

	// Field of view, projection and an identity model-view for drawing from this camera.
	void ApplyDrawTransforms(Graphics::Renderer *renderer) const;

	float GetWidth() const { return m_width; }
	float GetHeight() const { return m_height; }
	float GetFovAng() const override { return m_fovAng; }
	float GetZNear() const { return m_zNear; }
	float GetZFar() const { return m_zFar; }
	const Graphics::Frustum &GetFrustum() const { return m_frustum; }
	const matrix4x4f &GetProjectionMatrix() const { return m_projMatrix; }

	// Where the camera is; the owner sets these before each BeginFrame.
	void SetCameraFrame(FrameId frame) override { m_frame = frame; }
	void SetCameraPosition(const vector3d &pos) override { m_pos = pos; }
	void SetCameraOrient(const matrix3x3d &orient) override { m_orient = orient; }
	FrameId GetCameraFrame() const { return m_frame; }
	const vector3d &GetCameraPosition() const { return m_pos; }
	const matrix3x3d &GetCameraOrient() const { return m_orient; }

	// The temporary frame, kNoFrame outside BeginFrame ... EndFrame.
	FrameId GetTempFrame() const { return m_camFrame; }

	// True unless the sphere lies wholly behind one of the side, top, bottom or near planes: the
	// far plane is ignored, so a body beyond it is still drawn.
	bool TestPointInfinite(const vector3d &p, double radius) const;

private:
	void BuildProjection();

	float m_width, m_height, m_fovAng, m_zNear, m_zFar;
	Graphics::Frustum m_frustum;
	matrix4x4f m_projMatrix;
	FrameId m_frame = kNoFrame;
	vector3d m_pos;
	matrix3x3d m_orient = matrix3x3d::Identity();
	FrameId m_camFrame = kNoFrame;
};

class ViewCamera final : public Camera {
public:
	struct BodyAttrs {
		Body *body = nullptr;
		vector3d viewCoords; // camera space
		matrix4x4d viewTransform; // body's frame to camera frame
		double camDist = 0.0;
		uint32_t bodyFlags = 0;
		bool calcAtmosphereLighting = false; // a model body inside a planet's atmosphere
		bool isShip = false;
		bool billboard = false;
		vector3f billboardPos;
		float billboardSize = 0.0f; // pixels
		Color billboardColor = Color(0, 0, 0, 255);
	};

	struct LightSource {
		const Body *body = nullptr; // null for the default light
		Graphics::Light light;
	};

	// An eclipse of one light on a body, in units of the lit body's radius: centre is the
	// occluder's centre relative to the axis from the body to the light, occulterRadius its
	// radius and lightRadius the light's apparent radius at the occluder's distance.
	using Shadow = Camera::Shadow;

	// Sorting puts bodies with this flag (shots and beams) after all the others.
	static constexpr uint32_t kDrawAfterOthers = 4;

	ViewCamera(RefCountedPtr<CameraContext> context, Graphics::Renderer *renderer);
	~ViewCamera() override;

	// The world to draw; without one, Update finds no bodies and Draw only clears the screen.
	void SetSpace(Space *space) { m_space = space; }
	Space *GetSpace() const { return m_space; }

	const CameraContext *GetContext() const { return m_context.Get(); }

	// Collects, culls and sorts the bodies (after CameraContext::BeginFrame).
	void Update();
	// Draws everything but the excluded body (may be null).
	void Draw(const Body *excluded = nullptr);

	FrameId GetCameraFrame() const override { return m_context->GetTempFrame(); }
	void CalcLighting(const Body *body, bool planetShading, bool stationInteriors) const override;
	void PrepareLighting() const override;

	// Appends up to maxShadows eclipses of the first four lights on the body, largest first.
	void CalcShadows(const Body *body, int maxShadows, std::vector<Shadow> &out) const override;
	// Share of light i's disc that reaches the body past the planets and stars between them.
	float CalcLightVisibility(int lightIndex, const Body *body) const;
	// Ambient level and intensity for a body in a planet's atmosphere (0.05 and 1 outside one).
	void CalcAtmosphereLighting(const Body *body, double &ambient, double &intensity) const;

	const std::vector<BodyAttrs> &GetSortedBodies() const { return m_sortedBodies; }
	const std::vector<const Body *> &GetSpaceStations() const { return m_spaceStations; }
	const std::vector<LightSource> &GetLightSources() const { return m_lightSources; }
	// Billboard vertices the last Draw drew, per colour.
	size_t GetBillboardBatchCount() const { return m_billboardColours.size(); }
	Graphics::Material *GetBillboardMaterial() const { return m_billboardMaterial.Get(); }

	// The intensity Draw gave the background at the last call.
	float GetBackgroundIntensity() const { return m_backgroundIntensity; }

	// Pure disc geometry: the share of a light disc of radius 1 hidden by an occluding disc of
	// radius r whose centre lies d away.
	static float DiscCoverage(float d, float r);

private:
	void CollectLightSources(FrameId camFrame, FrameId frame);
	void CalcShadowsForLight(int lightIndex, const Body *body, std::vector<Shadow> &list) const;
	float CalcBackgroundIntensity() const;

	RefCountedPtr<CameraContext> m_context;
	Graphics::Renderer *m_renderer;
	Space *m_space = nullptr;
	RefCountedPtr<Graphics::Material> m_billboardMaterial;
	std::vector<BodyAttrs> m_sortedBodies;
	std::vector<const Body *> m_spaceStations;
	std::vector<LightSource> m_lightSources;
	std::vector<float> m_lightIntensities;
	float m_backgroundIntensity = 1.0f;

	struct BillboardBatch {
		Color colour;
		Graphics::VertexList vertices;
	};
	std::vector<BillboardBatch> m_billboardColours; // the billboards of the last Draw, by colour
};
