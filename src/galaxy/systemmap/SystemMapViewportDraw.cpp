// The viewport's drawing side: the object list of the orrery, the orrery and atlas draws, orbits,
// bodies, the grid, atlas icons, the projection of drawn objects and their grouping.

#include "galaxy/systemmap/SystemMapViewport.h"

#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "galaxy/background/Container.h"
#include "graphics/Graphics.h"
#include "graphics/Material.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/TextureLoader.h"
#include "graphics/VertexList.h"
#include "graphics/drawables/Disk.h"
#include "graphics/drawables/Lines.h"
#include "graphics/shaders/Shader.h"

#include <algorithm>
#include <cmath>

namespace {
	constexpr double kEarthRadius = 6378135.0;
	constexpr float kDegToRad = 0.017453292f;
	constexpr uint64_t kTexture0 = Graphics::OGL::HashName("texture0");

	// Surface starports turn with their planet rather than following an orbit, so the atlas gives
	// them no node and the orrery places them from the planet's spin.
	bool IsSurfaceStarport(const SystemBody *b) { return b->type == SystemBody::TYPE_STARPORT_SURFACE; }
} // namespace

// Fractional powers squeeze the huge range of real sizes into icons that fit side by side. A
// planet of one earth radius gives 1 and one of half that gives 0.69 + 0.23 = 0.93, while a star
// of 109 earth radii gives about 8.6. The extra term falls to zero at one earth radius, so the
// curve has no jump there.
float SystemMapViewport::AtlasBodyRadius(const SystemBody *body)
{
	// LayoutAtlas relies on this zero: a barycentre takes up no room, so its first child can sit
	// on its very place.
	if (body->type == SystemBody::TYPE_GRAVPOINT) return 0.0f;
	const double r = body->GetRadius() / kEarthRadius;
	if (body->GetSuperType() == SystemBody::SUPERTYPE_STAR)
		return float(std::pow(r, 0.2631578947368421) * 2.5);
	// Bodies smaller than the earth get a little extra size.
	return float(std::pow(r, 0.5263157894736842) + std::max(0.0, (1.0 - r * r * r * r) * 0.25));
}

float SystemMapViewport::AtlasPlanetGap(float radius)
{
	// The proportional part takes over above a radius of about 2.2: radius 1 leaves 1.33, radius 5
	// leaves 3.
	return std::max(1.33f, 0.6f * radius);
}

// Depth first: each child is laid out completely before it is placed, because its finished radius
// and size decide where it and its next sibling go. The caller chooses node.direction beforehand
// and passes a node without children, since children are appended.
float SystemMapViewport::LayoutAtlas(const SystemBody *body, AtlasLayout &node)
{
	node.body = body;
	const float r = AtlasBodyRadius(body);
	node.radius = r;
	node.size = vector2f(r, r);
	node.barycentre = body->type == SystemBody::TYPE_GRAVPOINT;

	float maxChild = 0.0f;
	for (const SystemBody *child : body->GetChildren()) {
		if (IsSurfaceStarport(child)) continue;
		AtlasLayout childNode;
		// Real bodies alternate between rows and columns; a barycentre keeps its parent's way.
		childNode.direction = child->type == SystemBody::TYPE_GRAVPOINT ? node.direction : !node.direction;
		LayoutAtlas(child, childNode);
		const float c = childNode.radius;
		// Index a is the axis along which the children are strung, o the one across it.
		const int a = node.direction ? 1 : 0;
		const int o = 1 - a;
		float d = node.size[a];
		// Leaves the gap and the child's own radius after what is already placed. A planet of
		// radius 1 with a moon of radius 0.5 puts the moon at 1 + 1.33 + 0.5 = 2.83 and grows to
		// 3.33. Under a barycentre the size starts at 0, so the first child keeps offset 0.
		if (d > 0.0f) d = d + AtlasPlanetGap(c) + c;
		childNode.offset[a] = d;
		childNode.offset[o] = 0.0f;
		node.size[a] = d + childNode.size[a];
		// Siblings share the cross axis, so the node is as deep there as its deepest child, not
		// their sum.
		node.size[o] = std::max(node.size[o], childNode.size[o]);
		maxChild = std::max(maxChild, c);
		node.children.push_back(std::move(childNode));
	}
	// A barycentre's first child sits at its own place, the following ones after it.
	if (node.barycentre) node.radius = maxChild;
	return std::max(r, maxChild);
}

// Walks down the body tree carrying absolute positions: pos is where b stands at mapTime, and a
// child's position is that plus its own orbital position. An orbit entry pairs the child as its
// body with the parent's position as the orbit's centre.
void SystemMapViewport::AddBodyTrack(const SystemBody *b, const vector3d &pos)
{
	if (IsSurfaceStarport(b)) return;
	SystemBody *body = const_cast<SystemBody *>(b);
	// A hidden barycentre only loses its own entry; its children are still visited below.
	if (b->type != SystemBody::TYPE_GRAVPOINT || showBarycentres)
		AddProjected(Projectable(Projectable::OBJECT, Projectable::SYSTEMBODY, body, pos));

	for (SystemBody *child : b->GetChildren()) {
		if (!IsSurfaceStarport(child)) {
			// A child resting at its parent's centre has no orbit worth a line but is still added
			// as a body. The parent radius of 0 means these orbits are never cut short.
			if (std::fabs(child->GetOrbit().GetSemiMajorAxis()) > 1e-6)
				AddOrbit(child->GetOrbit(), colors[SYSTEMBODY_ORBIT], 0.0,
					Projectable(Projectable::OBJECT, Projectable::SYSTEMBODY, child, pos));
			AddBodyTrack(child, pos + child->GetOrbit().OrbitalPosAtTime(mapTime));
			continue;
		}
		// Without a query the port is put at the planet's mean distance given by its radius.
		const double dist = starportRadiusQuery ? starportRadiusQuery(child) : b->GetRadius();
		// The starport's up direction turned by the planet's spin at the map time and its tilt.
		const vector3d v = child->GetOrbit().GetPlane().VectorY();
		// The period is turned from days into seconds. With a one-day period, a map time of 21600
		// s gives a quarter turn, -pi/2, plus the phase. A period of zero means no spin and avoids
		// the division, leaving the phase alone.
		const double period = b->rotationPeriod.ToDouble() * 86400.0;
		const double phi = (period != 0.0 ? -2.0 * M_PI / period * mapTime : 0.0) + b->rotationPhase.ToDouble();
		const double alpha = b->axialTilt.ToDouble();
		// First the spin about y, then the tilt about x; the other way round the planet would spin
		// about an untilted axis.
		const vector3d w(std::cos(phi) * v.x - std::sin(phi) * v.z, v.y, std::sin(phi) * v.x + std::cos(phi) * v.z);
		const vector3d d(w.x, std::cos(alpha) * w.y + std::sin(alpha) * w.z, -std::sin(alpha) * w.y + std::cos(alpha) * w.z);
		AddProjected(Projectable(Projectable::OBJECT, Projectable::SYSTEMBODY, child, pos + d * dist));
	}
}

// Run once, at the first draw, with m_bodyIcon doubling as the mark that it has happened. The disk
// has to exist first because both materials take its vertex format.
void SystemMapViewport::CreateDiskMaterials()
{
	m_bodyIcon = std::make_unique<Graphics::Drawables::Disk>(m_renderer, 72, 1.0f);
	Graphics::RenderStateDesc rsd;
	rsd.blendMode = Graphics::BlendMode::SOLID;
	rsd.cullMode = Graphics::CullMode::BACK;
	rsd.primitiveType = Graphics::PrimitiveType::TRIANGLE_FAN;
	rsd.depthTest = true;
	rsd.depthWrite = true;
	m_bodyMat.Reset(m_renderer->CreateMaterial("unlit", Graphics::MaterialDescriptor(), rsd, m_bodyIcon->GetVertexFormatDesc()));

	Graphics::MaterialDescriptor desc;
	desc.textures = 1;
	rsd.blendMode = Graphics::BlendMode::ALPHA;
	// The atlas material reuses the state above apart from blending and the depth test, so icons
	// cover the grid and one another purely in drawing order.
	rsd.depthTest = false;
	m_atlasMat.Reset(m_renderer->CreateMaterial("unlit", desc, rsd, m_bodyIcon->GetVertexFormatDesc()));
	m_atlasMat->SetTexture(kTexture0, Graphics::TextureLoader::GetWhiteTexture(m_renderer));
}

// The viewport is stored before either mode draws, since the aspect ratio, the flipped screen y
// and the icon sizes come from it, and later GroupProjectables takes its width.
void SystemMapViewport::Draw3D()
{
	if (!m_renderer) return;
	const Graphics::ViewportExtents v = m_renderer->GetViewport();
	m_viewport[0] = v.x;
	m_viewport[1] = v.y;
	m_viewport[2] = v.w;
	m_viewport[3] = v.h;
	if (!m_bodyIcon) CreateDiskMaterials();
	if (displayMode == MODE_ATLAS)
		DrawAtlas();
	else
		DrawOrrery();
}

// Gives the angle the size covers, by the small-angle rule, as a share of the field of view. At a
// zoom of 1/kAu, a length of one kAu seen from 10 units away gives 1 / 10 / 0.873, about 0.11. The
// position must be relative to m_trans, as the camera matrix expects.
double SystemMapViewport::ProjectedSize(double size, const vector3d &pos) const
{
	// The camera matrix scales metres into orrery units, so the size is scaled alike.
	const vector3d p(m_cameraMatrix * vector3f(pos));
	return size * double(m_zoom) / p.Length() / double(m_fovRad);
}

void SystemMapViewport::DrawOrrery()
{
	const float aspect = m_viewport[3] > 0 ? float(m_viewport[2]) / float(m_viewport[3]) : 1.0f;
	m_renderer->SetPerspectiveProjection(m_fov, aspect, 1.0f, 1500.0f);
	if (background) {
		background->SetIntensity(0.6f);
		// Only the camera's rotation is passed on, so the sky turns with the view but does not
		// shift when zooming.
		background->Draw(matrix4x4d::RotateXMatrix(double(m_rotX) * kDegToRad) * matrix4x4d::RotateYMatrix(double(m_rotZ) * kDegToRad));
	}
	if (!m_system) return;

	// Whatever depth the background left was made with another far plane and must not hide the
	// map.
	m_renderer->ClearDepthBuffer();
	// A thousand astronomical units at the current scale, kept finite at the largest zooms.
	const double farPlane = std::min(double(m_zoom) * 1000.0 * kAu + 20.0, 1e30);
	// At the initial zoom of 1/kAu this comes to 1020 units.
	m_renderer->SetPerspectiveProjection(m_fov, aspect, 1.0f, float(farPlane));

	// The camera backs off by the viewed body's scaled radius, so the 10 units are measured from
	// its surface rather than its centre. Without this a close zoom would end up inside a large
	// body.
	double radius = 0.0;
	if (m_viewedObject.type == Projectable::OBJECT && m_viewedObject.GetSystemBody())
		radius = m_viewedObject.GetSystemBody()->GetRadius();

	// Read from right to left: metres are scaled to orrery units, turned by yaw, then by pitch,
	// and finally pushed away from the camera.
	m_cameraMatrix = matrix4x4f::Translation(0.0f, 0.0f, -10.0f) *
		matrix4x4f::Translation(0.0f, 0.0f, float(-double(m_zoom) * radius)) *
		matrix4x4f::RotateXMatrix(m_rotX * kDegToRad) * matrix4x4f::RotateYMatrix(m_rotZ * kDegToRad) *
		matrix4x4f::ScaleMatrix(m_zoom);
	m_renderer->SetTransform(m_cameraMatrix);

	// Eased moves to a new viewed object follow the object's own motion meanwhile.
	const vector3d viewed = m_viewedObject.worldpos;
	// The count runs in draws, not seconds. At 60 the previous position is seeded with the current
	// one, so the first shift is zero instead of the whole distance between the old and new
	// objects. Each draw then adds the object's own motion and eases away the rest; at zero the
	// view locks onto the object.
	if (m_animateTransition) {
		if (m_animateTransition == 60) m_transTo = viewed;
		m_trans = m_trans + (viewed - m_transTo);
		m_transTo = viewed;
		--m_animateTransition;
		const double dt = m_frameTime ? double(m_frameTime()) : 0.0;
		Ease(m_trans.x, viewed.x, dt, 1.0);
		Ease(m_trans.y, viewed.y, dt, 1.0);
		Ease(m_trans.z, viewed.z, dt, 1.0);
	} else {
		m_trans = viewed;
	}

	for (const Projectable &p : m_objects) {
		m_renderer->SetTransform(m_cameraMatrix);
		// Subtracted in double before anything becomes float: at one astronomical unit
		// neighbouring floats are about 16 km apart, which would make bodies jitter in a close
		// view.
		const vector3d rel = p.worldpos - m_trans;
		if (p.type == Projectable::ORBIT) {
			if (p.orbitIdx < 0 || size_t(p.orbitIdx) >= m_orbits.size()) continue;
			const OrbitEntry &orbit = m_orbits[size_t(p.orbitIdx)];
			// Orbits below a hundredth of the view are skipped together with their apsides and
			// Lagrange points, which DrawOrbit projects.
			if (ProjectedSize(orbit.orbit.GetSemiMajorAxis(), rel) > 0.01) DrawOrbit(p, orbit, rel);
			continue;
		}
		ProjectObject(p.type, rel, 0.0f, p);
		if (p.type == Projectable::OBJECT && p.GetSystemBody()) DrawBody(p.GetSystemBody(), rel);
	}

	m_renderer->SetTransform(m_cameraMatrix);
	// With a largest distance of 5.2 astronomical units, 6.24 is floored to 6, and DrawGrid adds
	// one more line on each side.
	if (m_gridMode != GRID_OFF && m_system->GetRootBody())
		DrawGrid(int(std::floor(m_system->GetRootBody()->GetMaxChildOrbitalDistance() * 1.2 / kAu)));
}

// Works in two passes over the turn: the first finds how much of it lies outside the parent, the
// second spreads the points over that part only, so a short arc is drawn as finely as a full
// orbit.
void SystemMapViewport::DrawOrbit(const Projectable &p, const OrbitEntry &entry, const vector3d &centre)
{
	const KeplerOrbit &orbit = entry.orbit;
	const double e = orbit.GetEccentricity();
	const double start = e > 0.6 ? 0.0 : 0.5;

	// The part of the turn outside the parent body.
	double f = 1.0;
	// If sample 40 of an eccentric orbit is the first one inside, f is 0.40 and the drawn points
	// are 0.004 of a turn apart. A parent radius of 0 leaves f at 1.
	for (int i = 0; i < 100; ++i) {
		const double m = (double(i) + start) / 100.0;
		if (orbit.EvenSpacedPosTrajectory(m, 0.0).Length() < entry.parentRadius) {
			f = m;
			break;
		}
	}

	// Orbits of system bodies are evaluated at the map time itself, the others by how far the map
	// time is ahead of the reference time, which is zero while the two agree.
	const double t = p.base == Projectable::SYSTEMBODY ? mapTime : mapTime - referenceTime;
	const double fadeStart = 0.85 * f;
	int fadeIndex = -1;
	int n = 100;
	for (int j = 0; j < 100; ++j) {
		const double w = (double(j) + start) / 100.0 * f;
		const vector3d pt = orbit.EvenSpacedPosTrajectory(w, t);
		m_orbitVts[size_t(j)] = vector3f(centre + pt);
		if (fadeIndex < 0 && w >= fadeStart) fadeIndex = j;
		// The first point inside is kept, so the line runs into the parent instead of stopping
		// short of it.
		if (pt.Length() < entry.parentRadius) {
			n = j + 1;
			break;
		}
	}

	if (n >= 2) {
		// Repeating the first point closes the loop of a complete orbit. This is the 101st point,
		// which is why kOrbitPoints is one more than the 100 samples.
		if (e >= 0.6 && e <= 1.0 && f >= 1.0) {
			m_orbitVts[size_t(n)] = m_orbitVts[0];
			++n;
		}
		const Color c(uint8_t(entry.color.r * 0.8f), uint8_t(entry.color.g * 0.8f), uint8_t(entry.color.b * 0.8f),
			uint8_t(entry.color.a * 0.8f));
		for (int i = 0; i < n; ++i)
			m_orbitColors[size_t(i)] = c;
		// Fades linearly to nothing over the last 15% of the drawn part. For a full, nearly round
		// orbit the fade begins at index 85, and its 15 points go from full strength down to 0.
		if (fadeIndex >= 0 && fadeIndex < n) {
			const int faded = n - fadeIndex;
			for (int k = 0; k < faded; ++k) {
				const float s = faded > 1 ? 1.0f - float(k) / float(faded - 1) : 0.0f;
				m_orbitColors[size_t(fadeIndex + k)] = Color(uint8_t(c.r * s), uint8_t(c.g * s), uint8_t(c.b * s), uint8_t(c.a * s));
			}
		}
		m_orbits3d->SetData(n, m_orbitVts.data(), m_orbitColors.data());
		m_orbits3d->Draw(m_renderer, m_lineMat.Get());
	}

	ProjectObject(Projectable::PERIAPSIS, centre + orbit.Perigeum(), 0.0f, p);
	ProjectObject(Projectable::APOAPSIS, centre + orbit.Apogeum(), 0.0f, p);

	const SystemBody *body = p.GetSystemBody();
	if (body && m_lagrangeMode != LAG_OFF &&
		(body->GetSuperType() == SystemBody::SUPERTYPE_ROCKY_PLANET || body->GetSuperType() == SystemBody::SUPERTYPE_GAS_GIANT)) {
		// L4 and L5 lie 60 degrees ahead of and behind the body, a sixth and five sixths of a
		// turn.
		ProjectObject(Projectable::L4, centre + orbit.EvenSpacedPosTrajectory(1.0 / 6.0, t), 0.0f, p);
		ProjectObject(Projectable::L5, centre + orbit.EvenSpacedPosTrajectory(5.0 / 6.0, t), 0.0f, p);
	}
}

void SystemMapViewport::DrawBody(const SystemBody *body, const vector3d &pos)
{
	// Starports get no disk, though DrawOrrery has already projected them and they can still be
	// labelled.
	if (body->GetSuperType() == SystemBody::SUPERTYPE_STARPORT) return;
	// The disk faces the camera: its rotation undoes the camera's pitch and yaw.
	const matrix4x4f invRot = matrix4x4f::RotateYMatrix(-m_rotZ * kDegToRad) * matrix4x4f::RotateXMatrix(-m_rotX * kDegToRad);
	// The disk was built with radius 1, so the radius in metres gives it true size before the
	// camera matrix scales it down.
	m_renderer->SetTransform(m_cameraMatrix * matrix4x4f::Translation(vector3f(pos)) * invRot *
		matrix4x4f::ScaleMatrix(float(body->GetRadius())));
	m_bodyMat->diffuse = colors[SYSTEMBODY];
	m_bodyIcon->Draw(m_renderer, m_bodyMat.Get());
	m_renderer->SetTransform(m_cameraMatrix);
}

// Projects through the transform currently set on the renderer, so callers must set the one that
// point is expressed in. The entry is copied with a new type, which lets one body appear as
// object, periapsis, L4 and so on while still referring to the same thing.
void SystemMapViewport::ProjectObject(int32_t type, const vector3d &point, float screenSize, const Projectable &entry)
{
	const vector3d s = Graphics::ProjectToScreen(m_renderer, point);
	if (s.z > 0.0) return; // behind the viewer
	Projectable p = entry;
	p.type = type;
	// Screen y is turned to run downwards: in a viewport 900 high, 100 from the bottom becomes
	// 800.
	p.screenpos = vector3f(float(s.x), float(double(m_viewport[3]) - s.y), float(s.z));
	p.screensize = screenSize;
	m_projected.push_back(p);
}

void SystemMapViewport::DrawGrid(int n)
{
	// Lines run from -(n + 1) to n + 1, so n = 0 still gives three each way and n = 6 gives
	// fifteen.
	n = std::max(n, 0);
	const bool legs = m_gridMode == GRID_AND_LEGS;
	const size_t count = size_t(4 * n + 4) + (legs ? 2 * m_objects.size() : 0);
	if (!m_lineVerts)
		m_lineVerts = std::make_unique<Graphics::VertexList>(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR, int(count));
	else
		m_lineVerts->Clear(int(count));

	const double tx = m_trans.x, ty = m_trans.y, tz = m_trans.z;
	const double edge = double(n + 1) * kAu;
	const Color grid = colors[GRID];
	for (int k = -(n + 1); k <= n + 1; ++k) {
		const double z = double(k) * kAu - tz;
		m_lineVerts->Add(vector3f(float(-edge - tx), float(-ty), float(z)), grid);
		m_lineVerts->Add(vector3f(float(edge - tx), float(-ty), float(z)), grid);
	}
	for (int k = -(n + 1); k <= n + 1; ++k) {
		const double x = double(k) * kAu - tx;
		m_lineVerts->Add(vector3f(float(x), float(-ty), float(-edge - tz)), grid);
		m_lineVerts->Add(vector3f(float(x), float(-ty), float(edge - tz)), grid);
	}
	if (legs) {
		const Color c = colors[GRID_LEG];
		const Color leg(c.r / 2, c.g / 2, c.b / 2, c.a / 2);
		for (const Projectable &p : m_objects) {
			const vector3d rel = p.worldpos - m_trans;
			m_lineVerts->Add(vector3f(rel), leg);
			m_lineVerts->Add(vector3f(float(rel.x), 0.0f, float(rel.z)), leg);
		}
	}
	m_lines->SetData(int(m_lineVerts->GetNumVerts()), m_lineVerts->position.data(), m_lineVerts->diffuse.data());
	m_lines->Draw(m_renderer, m_gridMat.Get());
}

void SystemMapViewport::DrawAtlas()
{
	const float aspect = m_viewport[3] > 0 ? float(m_viewport[2]) / float(m_viewport[3]) : 1.0f;
	m_renderer->SetPerspectiveProjection(m_fov, aspect, 1.0f, 1500.0f);
	if (background) {
		// A fixed oblique view of the sky that turns slowly with the horizontal pan.
		background->SetIntensity(0.6f);
		const matrix4x4d sky = matrix4x4d::RotateXMatrix(35.0 * kDegToRad) * matrix4x4d::RotateZMatrix(5.0 * kDegToRad) *
			matrix4x4d::RotateYMatrix((45.0 + 0.05 * double(m_atlasPos.x)) * kDegToRad);
		background->Draw(matrix4x4d::Translation(double(m_atlasPos.x), double(-m_atlasPos.y), 0.0) * sky);
	}

	m_renderer->ClearDepthBuffer();
	// A larger atlas zoom widens the visible area, so icons get smaller as it grows.
	const float w = m_atlasViewW * m_atlasZoom, h = m_atlasViewH * m_atlasZoom;
	matrix4x4f proj = matrix4x4f::Identity();
	proj[0] = 2.0f / w;
	proj[5] = 2.0f / h;
	// Depth becomes (z + 1000) / 999, running from 1 at z = -1 down to 0 at z = -1000.
	proj[10] = 1.0f / 999.0f;
	proj[14] = 1000.0f / 999.0f;
	proj[15] = 1.0f;
	m_renderer->SetProjection(proj);

	// The vertical pan is negated because atlas y runs downwards and view y upwards.
	const matrix4x4f view = matrix4x4f::Translation(m_atlasPos.x, -m_atlasPos.y, -10.0f);
	// The grid is built lying in the x-z plane; the quarter turn stands it up to face the viewer,
	// at 4 atlas units per astronomical unit.
	m_renderer->SetTransform(view * matrix4x4f::RotateXMatrix(90.0f * kDegToRad) * matrix4x4f::ScaleMatrix(float(4.0 / kAu)));
	DrawGrid(64);

	// An unexplored system shows the bare grid. While the pan equals its default, the origin and
	// the view's translation cancel, and a root with zero offset sits in the middle.
	if (m_system && m_system->GetExplored() != StarSystem::eUNEXPLORED && m_atlasLayout.body)
		DrawAtlasBody(m_atlasLayout, view, vector2f(-m_atlasPosDefault.x, m_atlasPosDefault.y));
}

// Offsets add up down the tree through origin. A barycentre draws and projects nothing itself but
// still positions its children.
void SystemMapViewport::DrawAtlasBody(const AtlasLayout &node, const matrix4x4f &view, const vector2f &origin)
{
	const vector2f p(origin.x + node.offset.x, origin.y - node.offset.y);
	if (!node.barycentre && node.body) {
		m_renderer->SetTransform(view * matrix4x4f::Translation(p.x, p.y, 0.0f) * matrix4x4f::ScaleMatrix(node.radius));
		if (const char *icon = node.body->GetIcon()) {
			Graphics::TextureLoader loader(icon, Graphics::LINEAR_REPEAT, true, false, false, true, true, Graphics::TEXTURE_2D, 1);
			m_atlasMat->SetTexture(kTexture0, loader.GetOrCreateTexture(m_renderer, "bodyicons"));
		}
		m_bodyIcon->Draw(m_renderer, m_atlasMat.Get());
		// Pixels per atlas unit times radius: 900 pixels over 30 visible units is 30, so an icon
		// of radius 2 reports 60.
		const float size = float(m_viewport[3]) / (m_atlasViewH * m_atlasZoom) * node.radius;
		// The point is the local origin, which the node's transform set above carries to the
		// icon's centre.
		ProjectObject(Projectable::OBJECT, vector3d(0.0), size,
			Projectable(Projectable::OBJECT, Projectable::SYSTEMBODY, const_cast<SystemBody *>(node.body)));
	}
	for (const AtlasLayout &child : node.children)
		DrawAtlasBody(child, view, p);
}

std::vector<SystemMapViewport::GroupInfo> SystemMapViewport::GroupProjectables(const std::vector<Projectable> &specials, vector2f gap) const
{
	// Uses the width stored by the last Draw3D, matching the screen positions in the list.
	return GroupProjectables(m_projected, specials, gap, float(m_viewport[2]));
}

// Each entry joins the first group of its type whose founding member is near enough, or founds a
// new one. The anchor never moves: with a gap of 10, entries at x = 0, 8 and 16 give {0, 8} and
// {16}, so groups cannot creep across the screen.
std::vector<SystemMapViewport::GroupInfo> SystemMapViewport::GroupProjectables(const std::vector<Projectable> &projected,
	const std::vector<Projectable> &specials, vector2f gap, float width)
{
	std::vector<GroupInfo> groups;
	auto close = [&](const GroupInfo &g, const Projectable &p) {
		// The depth difference is scaled by the width before it is compared: at 1600 pixels and a
		// gap of 10 it must stay below 10 / 9600, about 0.001.
		return g.type == p.type && std::fabs(p.screenpos.x - g.screenpos.x) < gap.x &&
			std::fabs(p.screenpos.y - g.screenpos.y) < gap.y &&
			std::fabs(p.screenpos.z - g.screenpos.z) * width * 6.0f < gap.x;
	};
	auto newGroup = [&](const Projectable &p, int32_t index, int special) {
		GroupInfo g;
		g.type = p.type;
		g.screenpos = p.screenpos;
		g.members.push_back(index);
		if (special >= 0) g.flags |= 1u << special;
		groups.push_back(std::move(g));
	};

	std::vector<std::pair<int, int32_t>> pending; // (special, projected index)
	for (size_t i = 0; i < projected.size(); ++i) {
		const Projectable &p = projected[i];
		int special = -1;
		// The flags have 32 bits, so specials after the 32nd are treated as ordinary entries.
		for (size_t s = 0; s < specials.size() && s < 32; ++s)
			if (specials[s].IsSameObject(p)) {
				special = int(s);
				break;
			}
		// Points into groups, whose storage newGroup may move, so it must not be kept beyond this
		// round.
		GroupInfo *match = nullptr;
		for (GroupInfo &g : groups)
			if (close(g, p)) {
				match = &g;
				break;
			}
		if (match && special < 0)
			match->members.push_back(int32_t(i));
		else if (match)
			pending.emplace_back(special, int32_t(i));
		else
			newGroup(p, int32_t(i), special);
	}

	// Specials that met a group wait until all ordinary entries are placed, then join the nearest
	// close group rather than the first. On a tie the earlier group wins.
	for (const auto &[special, index] : pending) {
		const Projectable &p = projected[size_t(index)];
		GroupInfo *best = nullptr;
		float bestDist = 0.0f;
		for (GroupInfo &g : groups) {
			if (!close(g, p)) continue;
			const vector3f d = p.screenpos - g.screenpos;
			const float dist = d.x * d.x + d.y * d.y + d.z * d.z;
			if (!best || dist < bestDist) {
				best = &g;
				bestDist = dist;
			}
		}
		if (best) {
			best->members.push_back(index);
			best->flags |= 1u << special;
		} else {
			newGroup(p, index, special);
		}
	}

	// Higher types come first; being stable, the sort keeps groups of one type in the order they
	// were created.
	std::stable_sort(groups.begin(), groups.end(), [](const GroupInfo &a, const GroupInfo &b) { return a.type > b.type; });
	return groups;
}
