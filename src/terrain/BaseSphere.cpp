/*
 * Starts, updates, re-details and stops both kinds of sphere, and does the atmosphere work they
 * share. One unit sphere mesh serves every atmosphere: CreateAtmosphereMesh builds it, and
 * DrawAtmosphere turns and scales it for the body at hand. For each frame UpdateMaterialParameters
 * has FillSphereData pack a block of floats and gives it to the materials. Init has to come before
 * the first drawing for a sky to appear, and Uninit while the renderer still lives.
 */
#include "terrain/BaseSphere.h"

#include "core/DetailSettings.h"
#include "graphics/Material.h"
#include "graphics/Renderer.h"
#include "graphics/Stats.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/drawables/Sphere3D.h"
#include "graphics/shaders/Shader.h"
#include "terrain/GasGiant.h"
#include "terrain/GeoSphere.h"
#include "terrain/Terrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

std::unique_ptr<Graphics::Drawables::Sphere3D> BaseSphere::s_atmosphereMesh;

namespace {
	constexpr uint64_t kSphereDataName = Graphics::OGL::HashName("BaseSphereData");
	constexpr uint64_t kNumShadowsName = Graphics::OGL::HashName("NumShadows");
} // namespace

BaseSphere::BaseSphere(const SystemBody *body, RefCountedPtr<Terrain> terrain) :
	m_sbody(body),
	m_terrain(terrain ? std::move(terrain) : RefCountedPtr<Terrain>(Terrain::InstanceTerrain(body)))
{
	// Neutral values until the materials are set up; GasGiant::SetUpMaterials replaces the whole
	// record with the body's own.
	m_atmosphereParameters.atmosCol = Color(0, 0, 0, 255);
	m_atmosphereParameters.scaleHeight = 0.0f;
	m_atmosphereParameters.shortScaleHeight = 0.0f;
}

BaseSphere::~BaseSphere()
{
	m_atmosphereMaterial.Reset();
	m_surfaceMaterial.Reset();
	m_terrain.Reset();
}

// ---- static hooks

void BaseSphere::Init(Graphics::Renderer *renderer)
{
	GeoSphere::Init(renderer);
	GasGiant::Init(renderer);
	// GasGiant::SetUpMaterials takes the sky's vertex format from this mesh and makes no sky
	// material without it, so the mesh must exist before a gas giant is first rendered.
	CreateAtmosphereMesh(renderer);
}

void BaseSphere::Uninit()
{
	GeoSphere::Uninit();
	GasGiant::Uninit();
	// The mesh holds renderer buffers: it goes before the renderer does.
	s_atmosphereMesh.reset();
}

void BaseSphere::UpdateAll()
{
	GeoSphere::UpdateAll();
	GasGiant::UpdateAllGasGiants();
}

void BaseSphere::OnChangeDetailLevel(Graphics::Renderer *renderer)
{
	GeoSphere::OnChangeDetailLevel(renderer);
	GasGiant::OnChangeDetailLevel();
	CreateAtmosphereMesh(renderer);
}

void BaseSphere::CreateAtmosphereMesh(Graphics::Renderer *renderer)
{
	if (!renderer)
		return;
	s_atmosphereMesh.reset();
	// A planet detail above 2 gets the finer mesh. The radius of 1 lets DrawAtmosphere use the
	// wanted radius directly as its scale.
	const int subdivisions = DetailSettings::Process().planets > 2 ? 5 : 4;
	s_atmosphereMesh = std::make_unique<Graphics::Drawables::Sphere3D>(renderer, subdivisions, Graphics::VertexAttrib::VERTEX, 1.0f);
}

// ---- drawing

void BaseSphere::DrawAtmosphere(Graphics::Renderer *renderer, const matrix4x4d &modelView, const vector3d &campos, double radius, Graphics::Material *material)
{
	if (!s_atmosphereMesh)
		return;
	const vector3d z = campos.Normalized();
	vector3d x = vector3d(1.0, 0.0, 0.0).Cross(z);
	// A camera on the x axis leaves no cross product: any axis across z serves as well.
	if (x.LengthSqr() < 1e-12)
		x = vector3d(0.0, 1.0, 0.0).Cross(z);
	x = x.Normalized();
	const vector3d y = z.Cross(x);

	matrix4x4d rot = matrix4x4d::Identity();
	// The mesh's y axis goes to z, the direction of the camera. The order y, z, x keeps the frame
	// right-handed, so triangles keep their winding. For a camera at (0,0,5), z is (0,0,1), x is
	// (0,-1,0) and y is (1,0,0).
	const vector3d columns[3] = { y, z, x };
	for (int c = 0; c < 3; ++c) {
		rot.At(0, c) = columns[c].x;
		rot.At(1, c) = columns[c].y;
		rot.At(2, c) = columns[c].z;
	}
	// Applied from right to left: the unit mesh is turned, scaled to the radius, then placed in
	// view space.
	const matrix4x4d trans = modelView * matrix4x4d::ScaleMatrix(radius) * rot;
	renderer->SetTransform(matrix4x4f(trans));
	s_atmosphereMesh->Draw(renderer, material);
	renderer->GetStats().AddToStatCount(Graphics::Stats::STAT_ATMOSPHERES, 1);
}

void BaseSphere::FillSphereData(float out[kSphereDataSize / 4], const matrix4x4d &modelView, const std::vector<CameraShadow> &shadows,
	const AtmosphereRenderParams &atm, float radius)
{
	// The block is 192 bytes, or 48 floats. Clearing it first gives the gaps and unused shadow
	// slots a defined value.
	std::fill(out, out + kSphereDataSize / 4, 0.0f);
	// The body's centre in view space, divided by the radius to match the shadows' unit: a z of
	// -3000 with radius 1000 is stored as -3.
	const vector3d centre = modelView * vector3d(0.0);
	out[0] = float(centre.x / radius);
	out[1] = float(centre.y / radius);
	out[2] = float(centre.z / radius);
	out[3] = atm.planetRadius;
	out[4] = 1.0f / radius;
	out[5] = atm.atmosRadius;
	out[6] = atm.atmosDensity;
	out[7] = atm.atmosInvScaleHeight;
	out[8] = atm.atmosCol.r / 255.0f;
	out[9] = atm.atmosCol.g / 255.0f;
	out[10] = atm.atmosCol.b / 255.0f;
	out[11] = atm.atmosCol.a / 255.0f;
	// Each triple starts on a multiple of four, so elements 15 and 19 stay zero.
	for (int i = 0; i < 3; ++i) {
		out[12 + i] = atm.opticalDepthA[i]; // Rayleigh
		out[16 + i] = atm.opticalDepthB[i]; // Mie
	}
	out[20] = atm.scaleHeight;
	out[21] = atm.shortScaleHeight;
	// Shadows are stored by component, four floats to a group: the second shadow fills elements
	// 25, 29, 33, 37, 41 and 45. Those beyond the third are left out of the block.
	const size_t count = std::min(shadows.size(), size_t(kMaxShadows));
	for (size_t i = 0; i < count; ++i) {
		const CameraShadow &s = shadows[i];
		out[24 + i] = float(s.centre.x);
		out[28 + i] = float(s.centre.y);
		out[32 + i] = float(s.centre.z);
		out[36 + i] = s.occulterRadius;
		out[40 + i] = s.lightRadius;
		out[44 + i] = s.occulterRadius / s.lightRadius;
	}
}

void BaseSphere::UpdateMaterialParameters(const matrix4x4d &modelView, const std::vector<CameraShadow> &shadows, const AtmosphereRenderParams &atmosphere, float radius)
{
	float data[kSphereDataSize / 4];
	FillSphereData(data, modelView, shadows, atmosphere, radius);
	const int numShadows = int(shadows.size());
	// Either material may still be absent. Both receive the same block, whose size is passed in
	// bytes although the array counts floats.
	if (m_surfaceMaterial) {
		m_surfaceMaterial->SetBufferData(kSphereDataName, data, kSphereDataSize);
		m_surfaceMaterial->SetPushConstant(kNumShadowsName, numShadows);
	}
	// GasGiant::Render draws the sky under this same condition, so a sky that is drawn has had its
	// data set.
	if (m_atmosphereMaterial && atmosphere.atmosDensity > 0.0f) {
		m_atmosphereMaterial->SetBufferData(kSphereDataName, data, kSphereDataSize);
		m_atmosphereMaterial->SetPushConstant(kNumShadowsName, numShadows);
	}
}
