// The sector map's drawing: near detail (stars as shaded discs, grid squares, vertical lines),
// far detail (faction-coloured points), the owner's route lines, markers and spheres, and the
// map's own render target shown as an ImGui image.

#include "views/SectorMap.h"

#include "core/Log.h"
#include "galaxy/Faction.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/StarSystem.h"
#include "graphics/Material.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/RenderTarget.h"
#include "graphics/Renderer.h"
#include "graphics/Texture.h"
#include "graphics/VertexList.h"
#include "graphics/drawables/Billboards.h"
#include "graphics/drawables/Lines.h"
#include "graphics/drawables/Sphere3D.h"
#include "ui/CustomWidgets.h"
#include "ui/FrameTextures.h"

#include <imgui.h>

#include <cmath>

namespace {
	// Builds and draws one frame of the map. Draw3D empties the last frame's labels and grid
	// lines, then takes the near or the far path by m_zoomDetail. The near path walks a cube of
	// sectors and queues discs, lines and labels, already turned into view space; Draw3D
	// afterwards draws these lists under an identity transform. The far path keeps its point cloud
	// between frames and rebuilds it only when the view's sector, the radius or the dirty flag
	// changes. Draw wraps this in the map's own target, with the labels after Draw3D, which makes
	// them.
	struct StarType {
		float scale;
		Color colour;
	};

	// By the body type of a system's first star.
	constexpr StarType kStarTypes[] = {
		{ 0.0f, Color(0, 0, 0) }, // GRAVPOINT
		{ 0.6f, Color(128, 0, 0) }, // BROWN_DWARF
		{ 0.5f, Color(102, 102, 204) }, // WHITE_DWARF
		{ 0.7f, Color(255, 51, 0) }, // STAR_M
		{ 0.8f, Color(255, 153, 26) }, // STAR_K
		{ 0.8f, Color(255, 255, 102) }, // STAR_G
		{ 0.9f, Color(255, 255, 204) }, // STAR_F
		{ 1.0f, Color(255, 255, 255) }, // STAR_A
		{ 1.1f, Color(178, 178, 255) }, // STAR_B
		{ 1.1f, Color(255, 178, 255) }, // STAR_O
		{ 1.3f, Color(255, 51, 0) }, // STAR_M_GIANT
		{ 1.2f, Color(255, 153, 26) }, // STAR_K_GIANT
		{ 1.2f, Color(255, 255, 102) }, // STAR_G_GIANT
		{ 1.2f, Color(255, 255, 204) }, // STAR_F_GIANT
		{ 1.1f, Color(255, 255, 255) }, // STAR_A_GIANT
		{ 1.1f, Color(178, 178, 255) }, // STAR_B_GIANT
		{ 1.2f, Color(255, 178, 255) }, // STAR_O_GIANT
		{ 1.8f, Color(255, 51, 0) }, // STAR_M_SUPER_GIANT
		{ 1.6f, Color(255, 153, 26) }, // STAR_K_SUPER_GIANT
		{ 1.5f, Color(255, 255, 102) }, // STAR_G_SUPER_GIANT
		{ 1.5f, Color(255, 255, 204) }, // STAR_F_SUPER_GIANT
		{ 1.4f, Color(255, 255, 255) }, // STAR_A_SUPER_GIANT
		{ 1.3f, Color(178, 178, 255) }, // STAR_B_SUPER_GIANT
		{ 1.3f, Color(255, 178, 255) }, // STAR_O_SUPER_GIANT
		{ 2.5f, Color(255, 51, 0) }, // STAR_M_HYPER_GIANT
		{ 2.2f, Color(255, 153, 26) }, // STAR_K_HYPER_GIANT
		{ 2.2f, Color(255, 255, 102) }, // STAR_G_HYPER_GIANT
		{ 2.1f, Color(255, 255, 204) }, // STAR_F_HYPER_GIANT
		{ 2.1f, Color(255, 255, 255) }, // STAR_A_HYPER_GIANT
		{ 2.0f, Color(178, 178, 255) }, // STAR_B_HYPER_GIANT
		{ 1.9f, Color(255, 178, 255) }, // STAR_O_HYPER_GIANT
		{ 1.1f, Color(255, 51, 0) }, // STAR_M_WF
		{ 1.3f, Color(178, 178, 255) }, // STAR_B_WF
		{ 1.6f, Color(255, 178, 255) }, // STAR_O_WF
		{ 1.0f, Color(76, 178, 76) }, // STAR_S_BH
		{ 2.5f, Color(51, 230, 51) }, // STAR_IM_BH
		{ 4.0f, Color(0, 255, 0) }, // STAR_SM_BH
	};
	constexpr int kNumStarTypes = int(sizeof(kStarTypes) / sizeof(kStarTypes[0]));
	// The index of the STAR_M row above; it must move with that row if rows are inserted before
	// it.
	constexpr int kStarM = 3; // also for a system without stars

	// Indexes the table directly, so the rows must keep the order of the body type values. Types
	// -1 and kNumStarTypes both fall back to row 3, scale 0.7.
	const StarType &StarTypeOf(int type) { return kStarTypes[type >= 0 && type < kNumStarTypes ? type : kStarM]; }

	// Rounds down, unlike an int cast, so that the offset within a sector stays in 0..1 for
	// negative positions too: -0.25 gives -1 and an offset of 0.75.
	vector3f Floor(const vector3f &v) { return vector3f(std::floor(v.x), std::floor(v.y), std::floor(v.z)); }
} // namespace

float SectorMap::StarTypeScale(int type)
{
	return StarTypeOf(type).scale;
}

Color SectorMap::StarTypeColour(int type)
{
	return StarTypeOf(type).colour;
}

void SectorMap::InitDrawables()
{
	using namespace Graphics;
	m_starLines = std::make_unique<VertexList>(VertexAttrib::VERTEX | VertexAttrib::COLOR, 500);
	m_routeLines = std::make_unique<VertexList>(VertexAttrib::VERTEX | VertexAttrib::COLOR, 500);
	m_gridLines = std::make_unique<VertexList>(VertexAttrib::VERTEX | VertexAttrib::COLOR, 500);
	m_markerQuads = std::make_unique<VertexList>(VertexAttrib::VERTEX | VertexAttrib::COLOR | VertexAttrib::UV0, 500);
	m_starLinesDrawable = std::make_unique<Drawables::Lines>();
	m_routeLinesDrawable = std::make_unique<Drawables::Lines>();
	m_gridLinesDrawable = std::make_unique<Drawables::Lines>();
	m_farPoints = std::make_unique<Drawables::Billboards>();

	Renderer *r = m_context.renderer;
	// Without a renderer the materials stay null. The lists above are made first because Draw3D
	// and AddMarker use them without a check.
	if (!r)
		return;
	RenderStateDesc rsd;
	rsd.blendMode = BlendMode::ALPHA;
	rsd.cullMode = CullMode::BACK;
	rsd.primitiveType = PrimitiveType::TRIANGLES;
	rsd.depthTest = true;
	rsd.depthWrite = true;
	m_markerMaterial.Reset(r->CreateMaterial("sphereimpostor", MaterialDescriptor(), rsd,
		VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX | VertexAttrib::COLOR | VertexAttrib::UV0)));

	MaterialDescriptor points;
	points.vertexColors = true;
	rsd.cullMode = CullMode::NONE;
	// Points and lines are tested against depth but do not write it. The line material below
	// inherits this, the blending and the lack of culling from the same rsd.
	rsd.depthWrite = false;
	m_pointMaterial.Reset(r->CreateMaterial("unlit", points, rsd, m_farPoints->GetVertexFormatDesc()));

	rsd.primitiveType = PrimitiveType::LINES;
	m_lineMaterial.Reset(r->CreateMaterial("vtxColor", MaterialDescriptor(), rsd, m_starLinesDrawable->GetVertexFormatDesc()));
}

void SectorMap::Draw3D()
{
	// Points into the labels destroyed on the next line, so it is reset with them.
	m_hoveredLabel = nullptr;
	m_labelParams.labels.clear();
	// The labels made below measure themselves with the fonts: last frame's may have been rebaked.
	m_labelParams.LoadFonts();
	m_gridLines->Clear(500);
	Graphics::Renderer *r = m_context.renderer;
	if (!r) {
		// The owner's markers are dropped here too, or they would pile up from frame to frame.
		m_markerQuads->Clear(500);
		return;
	}
	const float aspect = m_size.y > 0.0f ? m_size.x / m_size.y : 1.0f;
	r->SetPerspectiveProjection(40.0f, aspect, 1.0f, m_zoomDetail <= kNearDetailLimit ? 300.0f : 600.0f);
	r->ClearScreen(Color(0, 0, 0, 255), true);

	Graphics::Renderer::MatrixTicket ticket(r);
	const matrix4x4f view = GetViewTransform();
	// Only the fraction of the position is applied, so the origin is the corner of the view's
	// sector: at x = 2.25 the map shifts by -2 light years. Both detail paths place their stars
	// relative to that corner.
	const matrix4x4f modelview = view * matrix4x4f::Translation(-(m_pos - Floor(m_pos)) * 8.0f);
	r->SetTransform(modelview);
	if (m_zoomDetail <= kNearDetailLimit)
		DrawNearSectors(modelview);
	else
		DrawFarSectors(modelview);

	// Route vertices are in light years from the galaxy's origin, so here the whole position is
	// subtracted, not just its fraction.
	r->SetTransform(view * matrix4x4f::Translation(-m_pos * 8.0f));
	if (!m_routeLines->IsEmpty()) {
		if (m_routeLinesDirty) {
			m_routeLinesDrawable->SetData(int(m_routeLines->GetNumVerts()), m_routeLines->position.data(),
				m_routeLines->diffuse.data());
			m_routeLinesDirty = false;
		}
		m_routeLinesDrawable->Draw(r, m_lineMaterial.Get());
	}

	// Markers, star lines and grid lines were transformed when queued; any other transform here
	// would apply twice.
	r->SetTransform(matrix4x4f::Identity());
	r->SetAmbientColor(Color(30, 30, 30, 255));
	if (!m_markerQuads->IsEmpty())
		r->DrawBuffer(m_markerQuads.get(), m_markerMaterial.Get());
	m_markerQuads->Clear(500);

	// Drawn after the markers, which write depth, so that a disc hides the lines behind it.
	if (!m_starLines->IsEmpty()) {
		m_starLinesDrawable->SetData(int(m_starLines->GetNumVerts()), m_starLines->position.data(), m_starLines->diffuse.data());
		m_starLinesDrawable->Draw(r, m_lineMaterial.Get());
	}
	if (!m_gridLines->IsEmpty()) {
		m_gridLinesDrawable->SetData(int(m_gridLines->GetNumVerts()), m_gridLines->position.data(), m_gridLines->diffuse.data());
		m_gridLinesDrawable->Draw(r, m_lineMaterial.Get());
	}

	if (m_sphere && m_sphereMaterial) {
		for (const Sphere &sphere : m_spheres) {
			r->SetTransform(sphere.transform);
			m_sphereMaterial->diffuse = sphere.colour;
			m_sphere->Draw(r, m_sphereMaterial.Get());
		}
	}
}

void SectorMap::DrawNearSectors(const matrix4x4f &modelview)
{
	m_seenFactions.clear();
	const vector3f f = Floor(m_pos);
	// The range of 40 light years is five sectors, so this cube of 11 sectors a side covers it
	// wherever the view lies in its sector. At an offset of 0.25 it reaches 42 light years down
	// and 46 up.
	for (int dx = -kNearSectorRadius; dx <= kNearSectorRadius; ++dx)
		for (int dy = -kNearSectorRadius; dy <= kNearSectorRadius; ++dy)
			for (int dz = -kNearSectorRadius; dz <= kNearSectorRadius; ++dz)
				DrawSector(int32_t(f.x) + dx, int32_t(f.y) + dy, int32_t(f.z) + dz,
					modelview * matrix4x4f::Translation(8.0f * float(dx), 8.0f * float(dy), 8.0f * float(dz)));
}

void SectorMap::DrawSector(int32_t sx, int32_t sy, int32_t sz, const matrix4x4f &trans)
{
	Graphics::Renderer *r = m_context.renderer;
	r->SetTransform(trans);
	RefCountedPtr<Sector> sector = m_sectorCache->GetCached(SystemPath(sx, sy, sz));

	// The sector boundary nearest the view's height: z = 2.4 gives 2, 2.5 gives 3. Only sectors of
	// this layer add a grid square.
	const int32_t zPlane = int32_t(std::floor(m_pos.z + 0.5f));
	if (sz == zPlane) {
		const Color grid(0, 51, 0, 255);
		const vector3f c0 = trans * vector3f(0, 0, 0), c1 = trans * vector3f(0, 8, 0);
		const vector3f c2 = trans * vector3f(8, 8, 0), c3 = trans * vector3f(8, 0, 0);
		for (const vector3f &v : { c0, c1, c1, c2, c2, c3, c3, c0 })
			m_gridLines->Add(v, grid);
	}

	const vector3f sectorCorner(float(sx) * 8.0f, float(sy) * 8.0f, float(sz) * 8.0f);
	const bool atRest = std::abs(m_posTarget.x - m_pos.x) < 0.001f && std::abs(m_posTarget.y - m_pos.y) < 0.001f &&
		std::abs(m_posTarget.z - m_pos.z) < 0.001f;
	// By reference, as the faction and population found below are kept in the cached sector.
	for (Sector::System &system : sector->m_systems) {
		const vector3f p = sectorCorner + system.pos;
		if ((m_pos * 8.0f - p).Length() > kNearSystemRange)
			continue;
		// Asked before the hidden test, since AlwaysShown overrides it.
		const int flags = m_context.callbacks ? m_context.callbacks->PickLabelFlags(system.GetPath()) : 0;
		if (!system.faction)
			system.AssignFaction();
		// Entered before the hidden test, so a hidden faction still counts as seen.
		m_seenFactions.insert(system.faction);
		const bool alwaysShown = (flags & SectorMapContext::Callbacks::AlwaysShown) != 0;
		if (!alwaysShown && m_hiddenFactions.count(system.faction))
			continue;

		// A negative population is not known yet. Finding it needs the full star system, so this
		// waits until the camera has all but reached its target; until then the system counts as
		// uninhabited.
		if (system.population.v < 0 && atRest) {
			// Distance in sectors from sector (0, 0, 0), not from the view. It is cut to a whole
			// number: (90, 0, 0) gives 90.006 and passes, (91, 0, 0) does not. The doubles keep
			// the squares from overflowing.
			const double d = std::sqrt(double(sx) * sx + double(sy) * sy + double(sz) * sz + 1.0);
			if (int64_t(d) <= 90) {
				RefCountedPtr<StarSystem> full = GetGalaxy()->GetStarSystemCache()->GetCached(system.GetPath());
				system.population = full->GetTotalPop();
			}
		}

		const matrix4x4f s = trans * matrix4x4f::Translation(system.pos);
		r->SetTransform(s);

		const bool inhabited = system.population.v > 0;
		const bool line = m_drawVerticalLines ? (inhabited || alwaysShown || m_drawUninhabitedLabels) : alwaysShown;
		if (line) {
			const Color bright(128, 128, 128, 255), dark(51, 51, 51, 255);
			// Height of the grid plane relative to the star: with zPlane 3, sz 1 and pos.z 3 it is
			// 2 × 8 - 3 = 13; negative when the star is above the plane.
			const float h = float(zPlane - sz) * 8.0f - system.pos.z;
			// Two segments, bright at the ends and dark in the middle, then a small cross where
			// the line meets the plane.
			m_starLines->Add(s * vector3f(0, 0, h), bright);
			m_starLines->Add(s * vector3f(0, 0, h / 2), dark);
			m_starLines->Add(s * vector3f(0, 0, h / 2), dark);
			m_starLines->Add(s * vector3f(0, 0, 0), bright);
			m_starLines->Add(s * vector3f(-0.1f, -0.1f, h), bright);
			m_starLines->Add(s * vector3f(0.1f, 0.1f, h), bright);
			m_starLines->Add(s * vector3f(-0.1f, 0.1f, h), bright);
			m_starLines->Add(s * vector3f(0.1f, -0.1f, h), bright);
		}

		const int type = system.numStars > 0 ? int(system.starType[0]) : kStarM;
		// Undoes the map's rotation, inverse turns in reverse order, so the quad faces the camera.
		// The factor turns degrees into radians.
		const matrix4x4f b = s * matrix4x4f::RotateZMatrix(-m_rotZ * 0.017453292f) *
			matrix4x4f::RotateXMatrix(-m_rotX * 0.017453292f) * matrix4x4f::ScaleMatrix(StarTypeScale(type));
		r->SetTransform(b);
		Color colour = StarTypeColour(type);
		colour.a = 255;
		AddMarker(b, vector3f(0, 0, 0), colour, 0.5f);

		if (!(flags & SectorMapContext::Callbacks::NoLabel))
			AddStarLabel(system, (flags & SectorMapContext::Callbacks::Dim) != 0);
	}
}

// Queues a quad of two triangles around position, which is given in transform's own space. The
// transform's scale applies to size: a star of scale 0.7 and size 0.5 gets sides of 0.35 light
// years.
void SectorMap::AddMarker(const matrix4x4f &transform, const vector3f &position, const Color &colour, float size)
{
	const vector3f c = transform * position;
	const float h = size / 2.0f;
	const vector3f r0(transform[0], transform[4], transform[8]);
	const vector3f r1(transform[1], transform[5], transform[9]);
	// Both triangles must wind the same way, as the marker material culls back faces.
	m_markerQuads->Add(c - (r0 - r1) * h, colour, vector2f(0, 0));
	m_markerQuads->Add(c - (r0 + r1) * h, colour, vector2f(0, 1));
	m_markerQuads->Add(c + (r0 + r1) * h, colour, vector2f(1, 0));
	m_markerQuads->Add(c + (r0 + r1) * h, colour, vector2f(1, 0));
	m_markerQuads->Add(c - (r0 + r1) * h, colour, vector2f(0, 1));
	m_markerQuads->Add(c + (r0 - r1) * h, colour, vector2f(1, 1));
}

void SectorMap::DrawFarSectors(const matrix4x4f &modelview)
{
	// The radius in sectors grows with the zoom but is at least 5: detail 7.6 gives 4, so 5;
	// detail 20 gives 8.
	const int e = int(std::ceil(m_zoomDetail / kNearDetailLimit * 3.0f));
	const int radius = e >= 6 ? e : 5;
	const vector3f c = Floor(m_pos);
	// Points are stored relative to the corner of sector c, so moving within a sector needs only
	// the new modelview.
	if (m_farDirty || radius != m_farRadius || !(c == m_farCentre)) {
		m_farPositions.clear();
		m_farColours.clear();
		m_seenFactions.clear();
		const vector3f origin = c * 8.0f;
		for (int x = int(c.x) - radius; x <= int(c.x) + radius; ++x) {
			for (int y = int(c.y) - radius; y <= int(c.y) + radius; ++y) {
				for (int z = int(c.z) - radius; z <= int(c.z) + radius; ++z) {
					const float dx = float(x) - c.x, dy = float(y) - c.y, dz = float(z) - c.z;
					// Keeps a ball rather than a cube: at radius 5, offset (4, 4, 0) is 5.66 away
					// and is skipped.
					if (std::sqrt(dx * dx + dy * dy + dz * dz) > float(radius))
						continue;
					RefCountedPtr<Sector> sector = m_sectorCache->GetCached(SystemPath(x, y, z));
					AddFarSectorStars(sector.Get(), origin);
				}
			}
		}
		m_farCentre = c;
		m_farRadius = radius;
		m_farDirty = false;
	}

	Graphics::Renderer *r = m_context.renderer;
	if (!m_farPositions.empty()) {
		const float size = float(r->GetWindowHeight()) / 720.0f * 0.25f;
		m_farPoints->SetData(int(m_farPositions.size()), m_farPositions.data(), m_farColours.data(), modelview, size);
		m_farPoints->Draw(r, m_pointMaterial.Get());
	}
	// Outside the rebuild, because Draw3D clears the labels each time.
	AddFactionLabels(c * 8.0f);
}

void SectorMap::AddFarSectorStars(Sector *sector, const vector3f &origin)
{
	const vector3f corner(float(sector->sx) * 8.0f, float(sector->sy) * 8.0f, float(sector->sz) * 8.0f);
	const float range = m_zoomDetail / kNearDetailLimit * kNearSystemRange;
	for (Sector::System &system : sector->m_systems) {
		const vector3f p = corner + system.pos;
		if ((m_pos * 8.0f - p).Length() > range)
			continue;
		// Unexplored systems become grey points without a faction lookup, so hiding factions does
		// not affect them.
		if (system.explored != StarSystem::eUNEXPLORED) {
			if (!system.faction)
				system.AssignFaction();
			m_seenFactions.insert(system.faction);
			if (m_hiddenFactions.count(system.faction))
				continue;
			const Color fc = system.faction->colour;
			m_farPositions.push_back(p - origin);
			m_farColours.push_back(Color(fc.r, fc.g, fc.b, 120));
		} else {
			m_farPositions.push_back(p - origin);
			m_farColours.push_back(Color(100, 100, 100, 155));
		}
	}
}

void SectorMap::Draw()
{
	Graphics::Renderer *r = m_context.renderer;
	// The image needs an ImGui window of the current frame: a script calling outside its UI
	// handler gets nothing drawn rather than ImGui's assertion.
	if (!r || !KxGui::CanDrawItems())
		return;
	if (m_renderTargetDirty || (m_sized && !m_renderTarget && !m_renderTargetFailed)) {
		m_renderTarget.reset();
		m_renderTargetDirty = false;
		// A side outside 1..65535 cannot be a target; it fails as the renderer's refusal would.
		const bool sizeOk = m_size.x >= 1.0f && m_size.x <= 65535.0f && m_size.y >= 1.0f && m_size.y <= 65535.0f;
		// The range check comes before the casts to uint16_t, which would wrap larger sizes.
		if (sizeOk)
			m_renderTarget.reset(r->CreateRenderTarget(Graphics::RenderTargetDesc(uint16_t(m_size.x), uint16_t(m_size.y),
				Graphics::RGBA_8888, Graphics::DEPTH_FLOAT, true, 0)));
		if (!m_renderTarget) {
			// Logged once per size; the map draws nothing until it is resized.
			m_renderTargetFailed = true;
			Log::Error("Error creating render target for model viewer.");
		}
	}
	if (!m_renderTarget)
		return;

	const Graphics::RenderTargetDesc &desc = m_renderTarget->GetDesc();
	// Taken before Image moves the cursor; the labels are placed from this corner.
	const ImVec2 origin = ImGui::GetCursorScreenPos();
	ImGui::Image(KxGui::FrameTexture(m_renderTarget->GetColorTexture()), ImVec2(m_size.x, m_size.y), ImVec2(0, 1),
		ImVec2(1, 0));
	// Refers to the last item submitted, so it must directly follow Image.
	const bool hovered = ImGui::IsItemHovered();
	std::optional<SystemPath> clicked;
	{
		Graphics::Renderer::StateTicket ticket(r);
		r->SetRenderTarget(m_renderTarget.get());
		r->SetViewport(Graphics::ViewportExtents(0, 0, desc.width, desc.height));
		Draw3D();
		if (!m_labelsHidden)
			clicked = DrawLabelsFindClick(hovered, vector2f(origin.x, origin.y));
	}
	// Lets the application have the mouse over the image, which ImGui would otherwise claim for
	// its window.
	if (hovered)
		ImGui::CaptureMouseFromApp(false);
	// Last: a script's answer may resize the map (its target goes) or draw it again.
	if (clicked)
		TellClick(*clicked);
}
