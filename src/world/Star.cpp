/*
 * Draws a star as a glowing disc with the terrain sphere over it. Both constructors end in
 * InitStar, which sets the radii and makes the halo material if a renderer exists already; Render
 * makes whatever is still lacking, so the mesh is built at the first draw. The clip radius is also
 * the radius the halo is drawn at, so changing one changes the other.
 */
#include "world/Star.h"

#include "core/Random.h"
#include "galaxy/SystemBody.h"
#include "graphics/Material.h"
#include "graphics/MaterialDescriptor.h"
#include "graphics/MeshObject.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/Stats.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/VertexList.h"
#include "world/GameContext.h"

#include <cmath>

Star::Star(SystemBody *sbody) :
	TerrainBody(sbody)
{
	InitStar();
}

Star::Star(const Json &jsonObj, Space *space) :
	TerrainBody(jsonObj, space)
{
	InitStar();
}

Star::~Star()
{
	m_haloMesh.Reset();
	m_haloMat.Reset();
}

void Star::RegisterLoader()
{
	Body::RegisterLoader(PhysicsObjectType::STAR, [](const Json &jsonObj, Space *space) -> Body * { return new Star(jsonObj, space); });
}

namespace {
	Graphics::Material *MakeHaloMaterial(Graphics::Renderer *renderer)
	{
		Graphics::MaterialDescriptor desc;
		desc.vertexColors = true;
		Graphics::RenderStateDesc state;
		state.blendMode = Graphics::BlendMode::ALPHA;
		state.cullMode = Graphics::CullMode::BACK;
		// The fan and the vertex format have to match the vertices that BuildHaloBuffer lists.
		state.primitiveType = Graphics::PrimitiveType::TRIANGLE_FAN;
		state.depthTest = true;
		// The halo and the sphere are brought nearer by different rules, so the disc can end up in
		// front. Writing no depth keeps it from hiding the sphere drawn after it.
		state.depthWrite = false;
		state.scissorTest = false;
		const Graphics::VertexFormatDesc format = Graphics::VertexFormatDesc::FromAttribSet(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR);
		return renderer->CreateMaterial("vtxColor", desc, state, format);
	}
} // namespace

void Star::InitStar()
{
	// m_maxFeatureRadius is set by the TerrainBody constructor, so this has to run after the base
	// is built.
	SetPhysRadius(m_maxFeatureRadius);
	double clip = GetRadius() * 8.0;
	const SystemBody::BodyType type = m_sbody->type;
	if (type == SystemBody::TYPE_STAR_M_WF || type == SystemBody::TYPE_STAR_B_WF || type == SystemBody::TYPE_STAR_O_WF)
		clip *= 100.0;
	SetClipRadius(clip);
	// Without the game's renderer yet, the first draw makes the material.
	if (Graphics::Renderer *renderer = GameContext::Get().GetRenderer())
		m_haloMat.Reset(MakeHaloMaterial(renderer));
}

void Star::BuildHaloBuffer(Graphics::Renderer *renderer)
{
	Random rand(0xABCD1234u);
	Graphics::VertexList list(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR);
	const Color centre = m_sbody->tempColor;
	const Color rim(0, 0, 0, 0);
	list.Add(vector3f(0.0f, 0.0f, 0.0f), centre);
	constexpr float kTwoPi = 6.2831853071795864f;
	for (float a = 0.0f; a < kTwoPi; a += float(0.26183 + 0.4 * (double(rand.Int32()) / 4294967296.0)))
		list.Add(vector3f(std::sin(a), std::cos(a), 0.0f), rim);
	// Repeats the first rim point (angle 0 gives x = 0, y = 1) to close the fan, wherever the last
	// random step ended.
	list.Add(vector3f(0.0f, 1.0f, 0.0f), rim);
	m_haloMesh.Reset(renderer->CreateMeshObjectFromArray(&list, nullptr, Graphics::BufferUsage::STATIC));
}

void Star::Render(Graphics::Renderer *renderer, const Camera *camera, const vector3d &viewCoords, const matrix4x4d &viewTransform)
{
	vector3d fpos = viewCoords;
	double len = fpos.Length();
	double rad = GetClipRadius();
	// Far halos come nearer and smaller alike; bounded for distances no number holds.
	for (int i = 0; len > 1000.0 && i < 64; ++i) {
		// Dividing all three by four keeps rad / len, and so the apparent size. A distance of 1e11
		// takes 14 rounds and ends near 373.
		fpos *= 0.25;
		len *= 0.25;
		rad *= 0.25;
	}

	// With the star at the camera there is no direction to normalise, so a fixed axis stands in
	// for the division by almost zero.
	const vector3d z = fpos.LengthSqr() < 1e-18 ? vector3d(1.0, 0.0, 0.0) : fpos / len;
	vector3d x = vector3d(0.0, 1.0, 0.0).Cross(z);
	// Seen straight along the y axis the cross product vanishes; any axis across z serves.
	if (x.LengthSqr() < 1e-24)
		x = vector3d(1.0, 0.0, 0.0).Cross(z);
	x = x.Normalized();
	// z points away from the camera, and x, y, z are right-handed. With back faces culled,
	// flipping an axis would make the disc vanish.
	const vector3d y = z.Cross(x);
	matrix4x4d rot = matrix4x4d::Identity();
	const vector3d columns[3] = { x, y, z };
	for (int c = 0; c < 3; ++c) {
		rot.At(0, c) = columns[c].x;
		rot.At(1, c) = columns[c].y;
		rot.At(2, c) = columns[c].z;
	}
	const matrix4x4d trans = matrix4x4d::Translation(fpos) * matrix4x4d::ScaleMatrix(rad) * rot;
	renderer->SetTransform(matrix4x4f(trans));

	if (!m_haloMat)
		m_haloMat.Reset(MakeHaloMaterial(renderer));
	if (!m_haloMesh)
		BuildHaloBuffer(renderer);
	renderer->DrawMesh(m_haloMesh.Get(), m_haloMat.Get());

	// Gets the untouched viewCoords, as TerrainBody::Render does its own shrinking.
	TerrainBody::Render(renderer, camera, viewCoords, viewTransform);
	renderer->GetStats().AddToStatCount(Graphics::Stats::STAT_STARS, 1);
}
