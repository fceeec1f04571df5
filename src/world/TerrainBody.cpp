#include "world/TerrainBody.h"

#include "core/SavedGameCorruptException.h"
#include "galaxy/SystemBody.h"
#include "graphics/Renderer.h"
#include "terrain/BaseSphere.h"
#include "terrain/GasGiant.h"
#include "terrain/GeoSphere.h"
#include "terrain/Terrain.h"
#include "world/Camera.h"
#include "world/Frame.h"
#include "world/SaveHelpers.h"
#include "world/Space.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

TerrainBody::TerrainBody(SystemBody *sbody) :
	Body(),
	m_sbody(sbody),
	m_mass(0.0),
	m_maxFeatureRadius(0.0)
{
	InitTerrainBody();
}

namespace {
	// The system body a saved "terrain_body" names, checked against the current system.
	SystemBody *SavedSystemBody(const Json &jsonObj, Space *space)
	{
		const Json &terrainBody = WorldSave::GetObject(jsonObj, "terrain_body", "terrain body");
		const size_t count = space ? space->GetSystemBodyIndexSize() : 0;
		if (count == 0)
			throw SavedGameCorruptException("terrain body: \"index_for_system_body\" names no body of the current system (it has none)");
		const uint64_t index = WorldSave::GetUnsigned(terrainBody, "index_for_system_body", "terrain body", count - 1);
		SystemBody *sbody = space->GetSystemBodyByIndex(uint32_t(index));
		if (!sbody)
			throw SavedGameCorruptException("terrain body: \"index_for_system_body\" " + std::to_string(index) + " names no body of the current system");
		return sbody;
	}
} // namespace

TerrainBody::TerrainBody(const Json &jsonObj, Space *space) :
	Body(jsonObj, space),
	m_sbody(SavedSystemBody(jsonObj, space)),
	m_mass(0.0),
	m_maxFeatureRadius(0.0)
{
	InitTerrainBody();
}

TerrainBody::~TerrainBody()
{
	m_baseSphere.reset();
}

double TerrainBody::GetRadius() const
{
	return m_sbody->GetRadius();
}

void TerrainBody::InitTerrainBody()
{
	m_mass = m_sbody->GetMass();
	if (!m_baseSphere) {
		if (m_sbody->GetSuperType() == SystemBody::SUPERTYPE_GAS_GIANT)
			m_baseSphere = std::make_unique<GasGiant>(m_sbody);
		else
			m_baseSphere = std::make_unique<GeoSphere>(m_sbody);
	}
	m_maxFeatureRadius = (m_baseSphere->GetMaxFeatureHeight() + 1.0) * GetRadius();
}

double TerrainBody::GetTerrainHeight(const vector3d &p) const
{
	const double r = GetRadius();
	if (!m_baseSphere)
		return r;
	return r * (1.0 + m_baseSphere->GetHeight(p));
}

const char *TerrainBody::GetHeightFractalName() const
{
	Terrain *terrain = m_baseSphere ? m_baseSphere->GetTerrain() : nullptr;
	return terrain ? terrain->GetHeightFractalName() : nullptr;
}

const char *TerrainBody::GetColorFractalName() const
{
	Terrain *terrain = m_baseSphere ? m_baseSphere->GetTerrain() : nullptr;
	return terrain ? terrain->GetColorFractalName() : nullptr;
}

void TerrainBody::OnChangeDetailLevel(Graphics::Renderer *renderer)
{
	BaseSphere::OnChangeDetailLevel(renderer);
}

void TerrainBody::SaveToJson(Json &jsonObj, Space *space)
{
	Body::SaveToJson(jsonObj, space);
	Json terrainBody = Json::object();
	terrainBody["index_for_system_body"] = space->GetIndexForSystemBody(m_sbody);
	jsonObj["terrain_body"] = std::move(terrainBody);
}

void TerrainBody::SetFrame(FrameId frame)
{
	// A body's frame keeps no planet collision sphere of it: the frame asks the terrain itself.
	if (Frame *old = Frame::GetFrame(GetFrame()))
		old->SetPlanetGeom(0.0, nullptr);
	Body::SetFrame(frame);
	if (Frame *now = Frame::GetFrame(GetFrame()))
		now->SetPlanetGeom(0.0, nullptr);
}

void TerrainBody::Render(Graphics::Renderer *renderer, const Camera *camera, const vector3d &viewCoords, const matrix4x4d &viewTransform)
{
	matrix4x4d ftran = viewTransform;
	vector3d fpos = viewCoords;
	double rad = GetRadius();
	float znear, zfar;
	renderer->GetNearFarRange(znear, zfar);

	// A star seen from outside is moved towards the camera and shrunk alike (same apparent size)
	// until its horizon lies within half the far plane.
	int shrink = 0;
	if (m_sbody->GetSuperType() == SystemBody::SUPERTYPE_STAR) {
		double len = fpos.Length();
		if (rad <= len) {
			// The count is bounded so that a distance no number holds cannot keep it going.
			while (std::sqrt(len * len - rad * rad) >= 0.5 * double(zfar) && shrink < 64) {
				fpos *= 0.25;
				len *= 0.25;
				rad *= 0.25;
				++shrink;
			}
		}
	}

	ftran.ClearToRotOnly();
	const vector3d campos = (ftran.Transpose() * fpos) / rad;

	// The planets and stars between this body and the camera's lights darken its surface.
	std::vector<Camera::Shadow> shadows;
	if (camera)
		camera->CalcShadows(this, BaseSphere::kMaxShadows, shadows);
	// The camera finds them in the axes of the body's frame; the sphere's shaders work in view
	// space, where the body centre it is handed lies.
	for (Camera::Shadow &s : shadows)
		s.centre = ftran * s.centre;

	ftran = ftran * matrix4x4d::ScaleMatrix(rad);
	m_baseSphere->Render(renderer, ftran, -campos, float(GetRadius()), shadows);

	ftran = ftran * matrix4x4d::Translation(campos);
	SubRender(renderer, ftran, campos);

	if (shrink != 0)
		renderer->ClearDepthBuffer();
}
