/*
 * Turns the bodies of a Space into one camera's picture. CameraContext holds the lens and the pose
 * and, between BeginFrame and EndFrame, a temporary frame that stands for the camera. Within that
 * span ViewCamera::Update culls and sorts the bodies into m_sortedBodies, and Draw then collects
 * the stars as lights and draws the background, the models, the distant sprites and the effects.
 * The light list outlives Draw, so the next Update and the lighting and shadow queries work with
 * the lights of the last Draw.
 */
#include "views/ViewCamera.h"

#include "galaxy/SystemBody.h"
#include "galaxy/background/Container.h"
#include "graphics/Graphics.h"
#include "graphics/MaterialDescriptor.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/TextureLoader.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/VertexList.h"
#include "graphics/shaders/Shader.h"
#include "station/SpaceStation.h"
#include "world/Body.h"
#include "world/GameContext.h"
#include "world/Sfx.h"
#include "world/Space.h"

#include <algorithm>
#include <cmath>

namespace {

	constexpr uint64_t kTexture0 = Graphics::OGL::HashName("texture0");
	constexpr size_t kMaxLights = 4;

	// One list for every camera: eclipse tests run for each light of each body every frame, so
	// they reuse its storage instead of allocating.
	std::vector<ViewCamera::Shadow> &ScratchShadows()
	{
		// Shared by CalcLightVisibility and CalcShadows, which both clear it first, so its
		// contents last only until the next call of either. It has no lock and must stay on one
		// thread.
		static std::vector<ViewCamera::Shadow> list;
		if (list.capacity() < 16)
			list.reserve(16);
		return list;
	}

	bool IsTerrain(const Body *b) { return b->IsType(PhysicsObjectType::TERRAINBODY); }

	// A terrain body's radius is its system body's (the physical radius may be smaller).
	double AstroRadius(const Body *b)
	{
		const SystemBody *sb = b->GetSystemBody();
		return sb ? sb->GetRadius() : b->GetPhysRadius();
	}

	// Pressure (atmospheres) and density (kg/m³) at distance d from a planet's centre; nothing
	// beyond the top of its atmosphere or for a planet without a system body.
	void AtmosphericState(const Body *planet, double d, double &pressure, double &density)
	{
		// Zeroed first, so an early return or a non-finite result below reads as vacuum.
		pressure = density = 0.0;
		const SystemBody *sb = planet->GetSystemBody();
		if (!sb || !sb->HasAtmosphere())
			return;
		const double radius = sb->GetRadius();
		const double top = double(sb->CalcAtmosphereParams().atmosRadius) * radius;
		if (d >= top)
			return;
		const double altitude = std::max(0.0, d - radius);
		const double p = sb->GetAtmPressure(altitude);
		const double rho = sb->GetAtmDensity(altitude, p);
		if (std::isfinite(p) && std::isfinite(rho) && p > 0.0 && rho > 0.0) {
			pressure = p;
			density = rho;
		}
	}

	double AtmosphereRadius(const Body *planet)
	{
		const SystemBody *sb = planet->GetSystemBody();
		if (!sb || !sb->HasAtmosphere())
			return 0.0;
		return double(sb->CalcAtmosphereParams().atmosRadius) * sb->GetRadius();
	}

	// A star shines in its own colour (that of its temperature), not in the sector map's colour
	// of its type.
	Color StarColour(const SystemBody *sb)
	{
		return sb ? Color(sb->tempColor.r, sb->tempColor.g, sb->tempColor.b, 255) : Color::WHITE;
	}

} // namespace

// ---- CameraContext ----

CameraContext::CameraContext(float width, float height, float fovAng, float zNear, float zFar) :
	m_width(width), m_height(height), m_fovAng(fovAng), m_zNear(zNear), m_zFar(zFar)
{
	BuildProjection();
}

RefCountedPtr<CameraContext> CameraContext::ForRenderer(const Graphics::Renderer *renderer, float fovAng)
{
	float width = 800.0f, height = 600.0f, zNear = 0.001f, zFar = 1e8f;
	if (renderer) {
		if (renderer->GetWindowWidth() > 0 && renderer->GetWindowHeight() > 0) {
			width = float(renderer->GetWindowWidth());
			height = float(renderer->GetWindowHeight());
		}
		// Read into copies, so an unusable range leaves both defaults in place rather than
		// replacing one of them.
		float n = zNear, f = zFar;
		if (renderer->GetNearFarRange(n, f) && n > 0.0f && f > n) {
			zNear = n;
			zFar = f;
		}
	}
	return RefCountedPtr<CameraContext>(new CameraContext(width, height, fovAng, zNear, zFar));
}

CameraContext::~CameraContext()
{
	// A context destroyed between BeginFrame and EndFrame still gives its camera frame back.
	if (m_camFrame != kNoFrame)
		EndFrame();
}

void CameraContext::SetFieldOfView(float degrees)
{
	m_fovAng = degrees;
	BuildProjection();
}

void CameraContext::SetScreenSize(float width, float height)
{
	// Written as a negated test so that NaN fails too. A rejected size keeps the old one, which
	// protects BuildProjection from dividing by a zero height.
	if (!(width > 0.0f && height > 0.0f && std::isfinite(width) && std::isfinite(height)))
		return;
	m_width = width;
	m_height = height;
	BuildProjection();
}

void CameraContext::BuildProjection()
{
	const float aspect = m_width / m_height;
	const float r = m_fovAng * 0.017453292f;
	// The angle is the vertical one: 90 degrees gives f = 1, and an 800 by 600 screen then scales
	// x by 1 / 1.333 = 0.75.
	const float f = 1.0f / std::tan(r / 2.0f);

	// Culling uses the finite depth range; drawing uses reversed depth with the far plane at
	// infinity, so nothing far away is clipped and depth precision stays where it is needed.
	matrix4x4d cull;
	// This depth is reversed as well: a point at zNear comes out as 1 and a point at zFar as 0.
	cull[0] = double(f / aspect);
	cull[5] = double(f);
	cull[10] = double(m_zNear) / double(m_zFar - m_zNear);
	cull[11] = -1.0;
	cull[14] = double(m_zNear) * double(m_zFar) / double(m_zFar - m_zNear);
	m_frustum.InitFromMatrix(cull);

	m_projMatrix = matrix4x4f();
	m_projMatrix[0] = f / aspect;
	m_projMatrix[5] = f;
	m_projMatrix[11] = -1.0f;
	// Clip z is the constant zNear and w is the distance, so depth is zNear / distance: 1 at the
	// near plane, falling towards 0 without ever reaching a far limit.
	m_projMatrix[14] = m_zNear;
}

// Creates the camera's frame as a child of m_frame and gives it the current pose. Each call needs
// its EndFrame before the next one, since m_camFrame holds a single id.
void CameraContext::BeginFrame()
{
	m_camFrame = Frame::CreateCameraFrame(m_frame);
	Frame *f = Frame::GetFrame(m_camFrame);
	f->SetInitialOrient(m_orient, GameContext::Get().GetTime());
	f->SetPosition(m_pos);
	f->ClearMovement();
	// Update measures bodies through interpolated transforms, so the new frame needs its own set
	// before anything is compared with it.
	f->UpdateInterpTransform(1.0);
}

void CameraContext::EndFrame()
{
	Frame::DeleteCameraFrame(m_camFrame);
	m_camFrame = kNoFrame;
}

void CameraContext::ApplyDrawTransforms(Graphics::Renderer *renderer) const
{
	Graphics::SetFov(m_fovAng);
	renderer->SetProjection(m_projMatrix);
	// Bodies and sprites arrive already in camera space, so no view matrix is left to apply. The
	// renderer must not be null here.
	renderer->SetTransform(matrix4x4f::Identity());
}

bool CameraContext::TestPointInfinite(const vector3d &p, double radius) const
{
	// Rejects a sphere only when it lies wholly behind one of planes 0 to 4. The sixth is left
	// untested, and Update counts on far bodies passing so that it can pull their sprites into
	// range. A sphere near a corner may pass though it is out of sight.
	for (int i = 0; i < 5; ++i) {
		if (m_frustum.GetPlane(i).DistanceTo(p) + radius < 0.0)
			return false;
	}
	return true;
}

// ---- ViewCamera ----

ViewCamera::ViewCamera(RefCountedPtr<CameraContext> context, Graphics::Renderer *renderer) :
	m_context(std::move(context)), m_renderer(renderer)
{
	m_lightSources.reserve(kMaxLights);
	// Without a renderer the material stays empty; culling and the light calculations still work,
	// while Draw returns at once.
	if (!m_renderer)
		return;
	Graphics::MaterialDescriptor desc;
	desc.textures = 1;
	Graphics::RenderStateDesc state;
	state.blendMode = Graphics::BlendMode::ALPHA_ONE;
	state.cullMode = Graphics::CullMode::BACK;
	state.primitiveType = Graphics::PrimitiveType::POINTS;
	state.depthTest = true;
	// Sprites are hidden by nearer models but write no depth, so they never hide one another or
	// what is drawn later.
	state.depthWrite = false;
	m_billboardMaterial.Reset(m_renderer->CreateMaterial("billboards", desc, state,
		Graphics::VertexFormatDesc::FromAttribSet(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::NORMAL)));
	Graphics::TextureLoader loader("textures/planet_billboard.dds", Graphics::LINEAR_CLAMP, true, false, false, true,
		false);
	m_billboardMaterial->SetTexture(kTexture0, loader.GetOrCreateTexture(m_renderer, "billboard"));
}

ViewCamera::~ViewCamera() = default;

// Rebuilds the draw list from the Space's bodies. It needs the context's frame from BeginFrame;
// without it, or without a Space, the lists are left empty.
void ViewCamera::Update()
{
	m_sortedBodies.clear();
	m_spaceStations.clear();
	const FrameId camFrame = m_context->GetTempFrame();
	if (!m_space || camFrame == kNoFrame)
		return;

	const float fovFactor = 2.0f * std::tan(m_context->GetFovAng() * 0.017453292f / 2.0f);
	const float height = m_context->GetHeight();
	const double zFar = m_context->GetZFar();

	for (Body *b : m_space->GetBodies()) {
		if (b->GetFlags() & Body::FLAG_HIDDEN_FROM_CAMERA)
			continue;
		const Frame *bodyFrame = Frame::GetFrame(b->GetFrame());
		if (!bodyFrame)
			continue;

		BodyAttrs attrs;
		attrs.body = b;
		// Maps the body's frame, not the body itself, into camera space; the body's own position
		// is applied on the next step and its orientation is not included.
		attrs.viewTransform = matrix4x4d(bodyFrame->GetInterpOrientRelTo(camFrame));
		attrs.viewTransform.SetTranslate(bodyFrame->GetInterpPositionRelTo(camFrame));
		attrs.viewCoords = attrs.viewTransform * b->GetInterpPosition();

		const double clipRadius = b->GetClipRadius();
		if (!m_context->TestPointInfinite(attrs.viewCoords, clipRadius))
			continue;

		attrs.camDist = attrs.viewCoords.Length();
		attrs.bodyFlags = b->GetFlags();

		// The clip sphere's diameter in pixels. With a 90 degree angle fovFactor is 2, so on a 600
		// pixel high screen a radius of 1000 at distance 100000 gives 1000 * 1200 / 200000 = 6,
		// and a terrain body becomes a sprite.
		const float pixSize = float(clipRadius) * (2.0f * height) / (fovFactor * float(attrs.camDist));
		if (IsTerrain(b)) {
			if (pixSize < 8.0f) {
				// Pulled just inside the far plane so the point survives depth clipping.
				attrs.billboard = true;
				// With zFar at 1e8 and a body at 4e8 the factor is 0.25 - 0.000001, which puts the
				// sprite at 99999600 in the same direction. The size was computed from the true
				// distance and is unaffected.
				attrs.billboardPos = vector3f(attrs.viewCoords * std::min(1.0, zFar / attrs.camDist - 0.000001));
				attrs.billboardSize = std::max(pixSize, 1.0f);
				const bool isStar = b->IsType(PhysicsObjectType::STAR);
				if (isStar)
					attrs.billboardColor = StarColour(b->GetSystemBody());
				else if (b->IsType(PhysicsObjectType::PLANET))
					attrs.billboardColor = Color(200, 200, 200, 255);
				else
					attrs.billboardColor = Color::WHITE;
				// Draw collects the lights after this runs, so the tint comes from the previous
				// Draw, and before the first one there is none.
				if (!m_lightSources.empty() && !isStar) {
					// Only the channels the first light gives in full survive.
					const Color &light = m_lightSources[0].light.GetDiffuse();
					attrs.billboardColor.r *= light.r / 255;
					attrs.billboardColor.g *= light.g / 255;
					attrs.billboardColor.b *= light.b / 255;
				}
				attrs.billboardColor.a = 255;
			}
		} else if (pixSize < 2.0f) {
			// Other bodies have no sprite, so below two pixels they are dropped altogether.
			continue;
		}

		if (const Body *planet = bodyFrame->GetBody();
			planet && planet->IsType(PhysicsObjectType::PLANET) && b->IsType(PhysicsObjectType::MODELBODY)) {
			const double atmos = AtmosphereRadius(planet);
			// The position is relative to the planet's frame, so its length is the distance from
			// the centre. An airless planet gives radius 0 and so leaves the flag off for anything
			// away from the centre.
			attrs.calcAtmosphereLighting = b->GetPosition().LengthSqr() <= atmos * atmos;
		}
		attrs.isShip = b->IsType(PhysicsObjectType::SHIP);

		m_sortedBodies.push_back(attrs);
		if (b->IsType(PhysicsObjectType::SPACESTATION))
			m_spaceStations.push_back(b);
	}

	// Far bodies come before near ones, and those flagged kDrawAfterOthers follow all the rest
	// whatever their distance. The stable sort keeps equal distances in the Space's order, so they
	// do not swap between frames.
	std::stable_sort(m_sortedBodies.begin(), m_sortedBodies.end(), [](const BodyAttrs &a, const BodyAttrs &b) {
		const bool aAfter = a.bodyFlags & kDrawAfterOthers;
		const bool bAfter = b.bodyFlags & kDrawAfterOthers;
		if (aAfter != bAfter)
			return !aAfter;
		return a.camDist > b.camDist;
	});
}

// Walks the frame tree depth first and stops adding at kMaxLights. Rotating frames are passed
// over, so a star with both a rotating and a non-rotating frame is counted once.
void ViewCamera::CollectLightSources(FrameId camFrame, FrameId frameId)
{
	if (m_lightSources.size() >= kMaxLights)
		return;
	const Frame *frame = Frame::GetFrame(frameId);
	if (!frame)
		return;
	const SystemBody *sb = frame->GetSystemBody();
	if (sb && !frame->IsRotating() && sb->GetSuperType() == SystemBody::SUPERTYPE_STAR) {
		Color c = StarColour(sb);
		c.a = 0;
		LightSource src;
		src.body = frame->GetBody();
		// The light's position is the vector from the camera to the star, in camera axes.
		src.light = Graphics::Light(Graphics::Light::LIGHT_DIRECTIONAL, vector3f(frame->GetPositionRelTo(camFrame)), c, c);
		m_lightSources.push_back(src);
	}
	// Copied: nothing below makes frames, but the list is walked while recursing.
	const std::vector<FrameId> children = frame->GetChildren();
	for (FrameId child : children)
		CollectLightSources(camFrame, child);
}

// How strongly the starry background shows, from 0 to 1. It is dimmed only when the camera's
// parent is the rotating frame of a planet with air around the camera.
float ViewCamera::CalcBackgroundIntensity() const
{
	const Frame *cam = Frame::GetFrame(m_context->GetTempFrame());
	const Frame *parent = cam ? Frame::GetFrame(cam->GetParent()) : nullptr;
	if (!parent || !parent->IsRotating() || !parent->GetBody() || !parent->GetBody()->IsType(PhysicsObjectType::PLANET))
		return 1.0f;
	const Body *planet = parent->GetBody();
	const vector3f p(planet->GetInterpPositionRelTo(m_context->GetTempFrame()));
	const float d = p.Length();
	double pressure, density;
	AtmosphericState(planet, double(d), pressure, density);
	if (pressure < 0.001 || d <= 0.0f)
		return 1.0f;
	const vector3f up = -p / d;
	const Body *player = GameContext::Get().GetPlayer();
	float light = 0.0f;
	for (size_t i = 0; i < m_lightSources.size(); ++i) {
		const Graphics::Light &l = m_lightSources[i].light;
		// Eclipses are judged at the player, not at the camera; without a player the lights count
		// in full.
		const float visible = player ? CalcLightVisibility(int(i), player) : 1.0f;
		light += float(l.GetDiffuse().GetLuminance()) / 255.0f * std::max(0.0f, l.GetPosition().Normalized().Dot(up)) *
			visible;
	}
	light = std::clamp(light, 0.0f, 1.0f);
	// Dense air under full light gives 1 - 1 * (1 + 0.3), clamped to 0, so the stars vanish by
	// day. The same air with no light gives 1 - 0.3 = 0.7, so at night they show slightly dimmed.
	return std::clamp(1.0f - std::min(std::pow(float(density), 0.25f), 1.0f) * (std::pow(light, 0.25f) + 0.3f), 0.0f,
		1.0f);
}

void ViewCamera::Draw(const Body *excluded)
{
	if (!m_renderer)
		return;
	m_renderer->ClearScreen(Color::BLACK, true);
	const FrameId camFrame = m_context->GetTempFrame();
	if (!m_space || camFrame == kNoFrame)
		return;

	matrix4x4d background;
	Frame::GetFrameTransform(m_space->GetRootFrame(), camFrame, background);
	// Only the rotation is kept, so the background turns with the camera but never comes nearer.
	background.SetTranslate(vector3d(0.0));

	// The lights must be rebuilt before the background and the bodies, since both are lit from
	// this list.
	m_lightSources.clear();
	if (m_lightSources.capacity() < kMaxLights)
		m_lightSources.reserve(kMaxLights);
	CollectLightSources(camFrame, m_space->GetRootFrame());
	// A system without stars still gets one white light. It has no body, so nothing can eclipse
	// it.
	if (m_lightSources.empty()) {
		LightSource src;
		src.light = Graphics::Light(Graphics::Light::LIGHT_DIRECTIONAL, vector3f(0.0f), Color::WHITE, Color::WHITE);
		m_lightSources.push_back(src);
	}

	m_backgroundIntensity = CalcBackgroundIntensity();
	if (Background::Container *bg = m_space->GetBackground()) {
		bg->SetIntensity(m_backgroundIntensity);
		bg->Draw(background);
	}

	std::vector<Graphics::Light> lights;
	lights.reserve(m_lightSources.size());
	// Keeps the undimmed intensities, which PrepareLighting restores after the per-body changes
	// below.
	m_lightIntensities.clear();
	for (const LightSource &s : m_lightSources) {
		lights.push_back(s.light);
		m_lightIntensities.push_back(s.light.GetIntensity());
	}
	m_renderer->SetLights(unsigned(lights.size()), lights.data());

	m_billboardColours.clear();
	for (const BodyAttrs &attrs : m_sortedBodies) {
		if (attrs.body == excluded)
			continue;
		if (attrs.billboard) {
			// The sprite's vertices carry no colour: billboards are drawn in one batch per colour
			// with the material's diffuse, so a star shows in its own light.
			auto it = std::find_if(m_billboardColours.begin(), m_billboardColours.end(),
				[&attrs](const BillboardBatch &b) { return b.colour == attrs.billboardColor; });
			if (it == m_billboardColours.end()) {
				m_billboardColours.push_back(BillboardBatch { attrs.billboardColor,
					Graphics::VertexList(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::NORMAL) });
				// Adding a batch may move the vector's storage, so the iterator is taken afresh.
				it = std::prev(m_billboardColours.end());
			}
			// The normal carries no direction here: its z holds the sprite's size in pixels.
			it->vertices.Add(attrs.billboardPos, vector3f(0.0f, 0.0f, attrs.billboardSize));
		} else {
			// Lighting is renderer state, so it has to be set for each body just before that body
			// draws.
			CalcLighting(attrs.body, attrs.calcAtmosphereLighting, attrs.isShip);
			attrs.body->Render(m_renderer, this, attrs.viewCoords, attrs.viewTransform);
		}
	}

	// Undoes the ambient colour and light intensities left by the last body, before the sprites
	// and effects are drawn.
	PrepareLighting();

	if (!m_billboardColours.empty() && m_billboardMaterial) {
		const matrix4x4f saved = m_renderer->GetTransform();
		m_renderer->SetTransform(matrix4x4f::Identity());
		for (const BillboardBatch &batch : m_billboardColours) {
			m_billboardMaterial->diffuse = batch.colour;
			m_renderer->DrawBuffer(&batch.vertices, m_billboardMaterial.Get());
		}
		m_billboardMaterial->diffuse = Color::WHITE;
		m_renderer->SetTransform(saved);
	}

	SfxManager::RenderAll(m_renderer, m_space->GetRootFrame(), camFrame);
}

void ViewCamera::PrepareLighting() const
{
	if (!m_renderer)
		return;
	m_renderer->SetAmbientColor(Color(255, 255, 255, 255));
	m_renderer->SetLightIntensity(unsigned(m_lightIntensities.size()), m_lightIntensities.data());
}

// Splits starlight between direct intensity and ambient for a body in a planet's air. Outside air,
// or without a planet or lights, the defaults of 0.05 and 1 stand.
void ViewCamera::CalcAtmosphereLighting(const Body *body, double &ambient, double &intensity) const
{
	ambient = 0.05;
	intensity = 1.0;
	const Frame *frame = Frame::GetFrame(body->GetFrame());
	const Body *planet = frame ? frame->GetBody() : nullptr;
	if (!planet)
		return;
	const vector3d p = body->GetInterpPositionRelTo(planet->GetFrame());
	const double radius = AstroRadius(planet);
	const double len = p.Length();
	if (len <= 0.0 || radius <= 0.0)
		return;
	const vector3d up = p / len;
	const double d = std::max(len, radius);
	double pressure, density;
	AtmosphericState(planet, d, pressure, density);
	// Density relative to sea-level air on Earth. The cut-off below also keeps hi - lo above zero,
	// as both limits shrink with s.
	const double s = density / 1.225;
	if (s < 0.0001 || m_lightSources.empty())
		return;

	// The sine of the horizon's elevation: below zero above the ground.
	const double h = -std::sqrt(std::max(0.0, d * d - radius * radius)) / d;
	const double lo = std::max(-0.2, -0.18 * s);
	const double hi = std::min(1.0, 0.3 * s);
	double sumA = 0.0, sumL = 0.0;
	for (const LightSource &src : m_lightSources) {
		double a = 1.0;
		if (src.body) {
			const vector3d toLight = src.body->GetInterpPositionRelTo(planet->GetFrame());
			const double tl = toLight.Length();
			a = tl > 0.0 ? (toLight / tl).Dot(up) : 1.0;
		}
		// A ramp across twilight. On the ground with s = 1 the limits are -0.18 and 0.3, so a star
		// on the horizon gives 0.18 / 0.48 = 0.375, and one 0.18 or more below it gives 0.
		sumA += (std::clamp(a - h, lo, hi) - lo) / (hi - lo);
		// Runs from 0 at the visible horizon to 1 overhead. As h is never positive, the divisor is
		// at least 1.
		sumL += (std::clamp(a, h, 1.0) - h) / (1.0 - h);
	}
	const double n = double(m_lightSources.size());
	const double meanA = sumA / n, meanL = sumL / n;
	const double r = std::min(1.0, s);
	// The share the air takes from the direct light, growing as the stars sink. On the ground with
	// s = 1, a star overhead gives v = 0.2, intensity 0.8 and ambient 0.05; one on the horizon
	// gives v = 1, intensity 0 and ambient 0.375 * 0.25, about 0.094.
	const double v = ((1.0 - meanL) * 0.8 + 0.2) * r;
	intensity = (1.0 - v) * (1.0 - std::clamp(1.0 - meanA, 0.0, 1.0) * r);
	ambient = std::max(0.05, std::clamp(meanA, 0.0, 1.0) * v * 0.25);
}

// Sets the renderer's ambient colour and light intensities for one body, combining air, eclipses
// and station light.
void ViewCamera::CalcLighting(const Body *body, bool planetShading, bool stationInteriors) const
{
	double ambient = 0.05, intensity = 1.0;
	if (planetShading)
		CalcAtmosphereLighting(body, ambient, intensity);

	// Inside (or near the inside of) a station the station's own light replaces the stars' by the
	// station's measure; the first station that claims the body lights it. Only the stations this
	// frame draws can, and only those whose clip sphere reaches the body's.
	Color interiorColor = Color::WHITE;
	float interiorIntensity = 0.0f;
	if (stationInteriors && body) {
		for (const Body *b : m_spaceStations) {
			const double reach = body->GetClipRadius() + b->GetClipRadius();
			// Compares squares to avoid a root; spheres that merely touch do not count.
			if (!(reach * reach > body->GetPositionRelTo(b).LengthSqr()))
				continue;
			const auto *station = dynamic_cast<const SpaceStation *>(b);
			double stationIntensity = 0.0;
			if (station && station->CalcInteriorLighting(body, stationIntensity, interiorColor)) {
				interiorIntensity = float(stationIntensity);
				break;
			}
		}
	}

	float intensities[kMaxLights] = {};
	const size_t n = std::min(m_lightSources.size(), kMaxLights);
	for (size_t i = 0; i < n; ++i)
		intensities[i] = CalcLightVisibility(int(i), body) * (1.0f - interiorIntensity) * float(intensity);

	const double level = ambient * (1.0 - interiorIntensity) + interiorIntensity;
	auto channel = [&](uint8_t c) {
		// Outside a station this is 255 * 0.05, cut to 12. With station intensity 0.5, ambient
		// 0.05 and c = 200, base is 127, inner 100 and level 0.525, which gives 119. For
		// intensities from 0 to 1 the sum cannot pass 255.
		const uint8_t base = uint8_t(255.0f * (1.0f - interiorIntensity));
		const uint8_t inner = uint8_t(float(c) * interiorIntensity);
		return uint8_t(double(uint8_t(base + inner)) * level);
	};
	if (!m_renderer)
		return;
	m_renderer->SetAmbientColor(Color(channel(interiorColor.r), channel(interiorColor.g), channel(interiorColor.b), 255));
	m_renderer->SetLightIntensity(unsigned(n), intensities);
}

// Appends the planets and stars that may stand between the body and one light. Lengths are in
// radii of the shadowed body. The list is not cleared, so a caller can gather several lights.
void ViewCamera::CalcShadowsForLight(int lightIndex, const Body *body, std::vector<Shadow> &list) const
{
	if (!m_space || lightIndex < 0 || size_t(lightIndex) >= m_lightSources.size())
		return;
	const Body *light = m_lightSources[size_t(lightIndex)].body;
	if (!light)
		return;
	const double lightRadius = light->GetPhysRadius();
	vector3d lightDir = light->GetInterpPositionRelTo(body);
	const double lightDist = lightDir.Length();
	if (lightDist <= 0.0)
		return;
	lightDir = lightDir / lightDist;
	const double bRadius = IsTerrain(body) ? AstroRadius(body) : body->GetPhysRadius();
	if (bRadius <= 0.0)
		return;

	for (const Body *o : m_space->GetBodies()) {
		if (o == body || o == light)
			continue;
		if (!o->IsType(PhysicsObjectType::PLANET) && !o->IsType(PhysicsObjectType::STAR))
			continue;
		const double oRadius = AstroRadius(o);
		const vector3d q = o->GetInterpPositionRelTo(body);
		const double proj = lightDir.Dot(q);
		// The occulter must lie on the light's side of the body and no farther than the light.
		if (!(proj > 0.0 && proj <= lightDist))
			continue;
		const double srad = oRadius / bRadius;
		// The light's disc scaled to the occulter's distance. A light of radius 10 at 100, seen
		// past an occulter at 20, has radius 2 there; for a body of radius 1, lrad is 2.
		const double lrad = lightRadius / lightDist * proj / bRadius;
		if (!(srad / lrad >= 0.01))
			continue; // too small against the light's disc to darken anything
		const vector3d centre = (q - lightDir * proj) / bRadius;
		// The 1.0 is the body's own radius, so a shadow that touches only its edge is kept too.
		if (srad + 1.0 + lrad > centre.Length())
			list.push_back(Shadow { centre, float(srad), float(lrad) });
	}
}

// The part of a unit disc covered by a disc of radius r whose centre is d away: two circular
// segments less the kite between the centres. With d = 1 and r = 1 it is about 0.39. The clamps
// settle the cases without crossing rims: d = 3, r = 1 gives 0, and d = 0, r = 0.5 gives 0.25.
float ViewCamera::DiscCoverage(float d, float r)
{
	const float pi = 3.14159265f;
	const float x = std::clamp((d * d + 1.0f - r * r) / (2.0f * std::max(d, 0.001f)), -1.0f, 1.0f);
	const float h = std::sqrt(std::max(1.0f - x * x, 0.0f));
	const float y = std::clamp((d - x) / std::max(r, 0.001f), -1.0f, 1.0f);
	return std::clamp((std::clamp(std::acos(x), 0.0f, pi) + r * r * std::clamp(std::acos(y), 0.0f, pi) - h * d) / pi,
		0.0f, 1.0f);
}

float ViewCamera::CalcLightVisibility(int lightIndex, const Body *body) const
{
	std::vector<Shadow> &list = ScratchShadows();
	list.clear();
	CalcShadowsForLight(lightIndex, body, list);
	float result = 1.0f;
	for (const Shadow &s : list) {
		const float d = float(s.centre.Length()) / s.lightRadius;
		const float r = s.occulterRadius / s.lightRadius;
		// Occulters are multiplied as if independent, so two that each cover half of the light
		// leave a quarter, even where they overlap.
		result *= 1.0f - DiscCoverage(d, r);
	}
	return result;
}

// Appends up to maxShadows shadows from all the lights to out, keeping what it already holds.
// Those largest against their light's disc come first, so a small limit drops the weakest.
void ViewCamera::CalcShadows(const Body *body, int maxShadows, std::vector<Shadow> &out) const
{
	std::vector<Shadow> &list = ScratchShadows();
	list.clear();
	const size_t lights = std::min(m_lightSources.size(), kMaxLights);
	for (size_t i = 0; i < lights; ++i)
		CalcShadowsForLight(int(i), body, list);
	out.reserve(out.size() + list.size());
	std::sort(list.begin(), list.end(),
		[](const Shadow &a, const Shadow &b) { return a.occulterRadius / a.lightRadius < b.occulterRadius / b.lightRadius; });
	int added = 0;
	// The sort is ascending, so the walk goes backwards; a limit of zero or less adds nothing.
	for (auto it = list.rbegin(); it != list.rend() && added < maxShadows; ++it, ++added)
		out.push_back(*it);
}
