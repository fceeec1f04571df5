/*
 * Derives a planet's radii and surface gravity from its system body, answers air queries by
 * distance from the centre, and draws the rings. Both constructors end in InitParams, so a loaded
 * planet works these values out afresh. Ring drawing starts in SubRender: if the system body has
 * rings, DrawRings has GenerateRings make the mesh, textures and material the first time and
 * reuses them afterwards. Ring radii are multiples of the planet's radius throughout.
 */
#include "world/Planet.h"

#include "core/Random.h"
#include "core/SimplexNoise.h"
#include "galaxy/SystemBody.h"
#include "graphics/Material.h"
#include "graphics/MeshObject.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/TextureLoader.h"
#include "graphics/VertexList.h"
#include "graphics/shaders/Shader.h"

#include <cmath>

namespace {
	constexpr uint64_t kTexture0 = Graphics::OGL::HashName("texture0");
	constexpr uint64_t kTexture1 = Graphics::OGL::HashName("texture1");
} // namespace

Planet::Planet(SystemBody *sbody) :
	TerrainBody(sbody)
{
	InitParams(sbody);
}

Planet::Planet(const Json &jsonObj, Space *space) :
	TerrainBody(jsonObj, space)
{
	InitParams(GetSystemBody());
}

Planet::~Planet()
{
	// Mesh and material before the textures the material binds.
	m_ringMesh.reset();
	m_ringMaterial.Reset();
	m_ringNoise.Reset();
	m_ringTexture.Reset();
}

void Planet::InitParams(const SystemBody *sbody)
{
	m_surfaceGravity = sbody->CalcSurfaceGravity();
	m_atmosphereRadius = sbody->GetAtmRadius() + sbody->GetRadius();
	SetPhysRadius(std::max(m_maxFeatureRadius + 1000.0, m_atmosphereRadius));
	// An outer ring radius of zero means no rings. Otherwise the ratio is turned into a length:
	// 2.2 on a planet of radius 60000000 gives a clip radius of 132000000.
	if (sbody->ringsMaxRadius != fixed())
		SetClipRadius(sbody->ringsMaxRadius.ToDouble() * sbody->GetRadius());
	else
		SetClipRadius(GetPhysRadius());
}

void Planet::GetAtmosphericState(double dist, double *outPressure, double *outDensity) const
{
	if (dist >= m_atmosphereRadius) {
		*outPressure = *outDensity = 0.0;
		return;
	}
	const SystemBody *sbody = GetSystemBody();
	// The distance is inside the air's edge from here on. Pressure is worked out before density,
	// which takes it as an input.
	const double altitude = dist - sbody->GetRadius();
	if (altitude < 0.0) {
		*outPressure = sbody->GetAtmSurfacePressure();
		*outDensity = sbody->atmosDensity.ToDouble();
		return;
	}
	*outPressure = sbody->GetAtmPressure(altitude);
	*outDensity = sbody->GetAtmDensity(altitude, *outPressure);
}

std::vector<uint8_t> Planet::MakeRingTextureData(const SystemBody *sbody)
{
	// Zero-filled, so rows the loop below leaves out, and gaps within it, stay transparent.
	std::vector<uint8_t> data(size_t(kRingTextureRows) * kRingTextureColumns * 4, 0);
	const float inner = float(sbody->ringsMinRadius.ToDouble());
	const float outer = float(sbody->ringsMaxRadius.ToDouble());
	// Ties the noise to the ring's real width, so a wider ring gets more bands instead of
	// stretched ones. A width of 1.0 radii on a planet of radius 60000000 gives k = 4.
	const float k = float(sbody->GetRadius() * double(outer - inner) / 15000000.0);
	const uint32_t seed = sbody->seed + 4609837u;
	Random rng(&seed, 1);
	const double offset = double(rng.Int32()) / 4294967296.0 * 2048.0;
	const Color base = sbody->ringsBaseColor;
	// The curve's value at s = 1, so that a is 1 there. The curve lifts faint bands: s = 0.25
	// gives a of about 0.75, which turns a base red of 200 into 150.
	const float norm = std::pow(float(std::log1p(1.0)), 0.25f);
	for (int row = 1; row < kRingTextureRows - 1; ++row) {
		const double t = double(row) * 0.00390625 * double(k);
		const double u = SimplexNoise(5.0 * t, offset, 0.0);
		const double w = SimplexNoise(10.0 * t, offset, 0.0);
		const float s = float(0.25 + 0.6 * u + 0.15 * w);
		// Where the noise dips below zero the band is a gap.
		if (!(s >= 0.0f))
			continue;
		const float a = std::pow(float(std::log1p(double(s))), 0.25f) / norm;
		// Opacity varies less than colour: where a is 0 the texel is black but keeps three
		// quarters of the base alpha.
		const uint8_t texel[4] = {
			uint8_t(unsigned(int64_t(a * float(base.r)) & 0xff)),
			uint8_t(unsigned(int64_t(a * float(base.g)) & 0xff)),
			uint8_t(unsigned(int64_t(a * float(base.b)) & 0xff)),
			uint8_t(unsigned(int64_t((0.25f * a + 0.75f) * float(base.a)) & 0xff)),
		};
		for (int col = 0; col < kRingTextureColumns; ++col)
			std::copy(texel, texel + 4, &data[(size_t(row) * kRingTextureColumns + col) * 4]);
	}
	return data;
}

void Planet::SubRender(Graphics::Renderer *renderer, const matrix4x4d &modelView, const vector3d &campos)
{
	(void)campos;
	if (GetSystemBody()->ringsMaxRadius != fixed())
		DrawRings(renderer, modelView);
}

void Planet::DrawRings(Graphics::Renderer *renderer, const matrix4x4d &modelView)
{
	// The texture stands for the whole set, since GenerateRings makes all the ring objects in one
	// call.
	if (!m_ringTexture)
		GenerateRings(renderer);
	renderer->SetTransform(matrix4x4f(modelView));
	renderer->DrawMesh(m_ringMesh.get(), m_ringMaterial.Get());
}

void Planet::GenerateRings(Graphics::Renderer *renderer)
{
	const SystemBody *sbody = GetSystemBody();
	const float inner = float(sbody->ringsMinRadius.ToDouble());
	const float outer = float(sbody->ringsMaxRadius.ToDouble());

	// A band of quads as one triangle strip: the inner and the outer edge at each step, the
	// first texture coordinate running round the ring and across it from inside out.
	Graphics::VertexList list(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::UV0, 2 * (kRingSegments + 1));
	// The end is inclusive: 201 pairs, 402 vertices, the last pair at a full turn. The first
	// texture coordinate grows by 1 a step, so the texture repeats once per segment.
	for (int i = 0; i <= kRingSegments; ++i) {
		const float a = float(i) / float(kRingSegments) * 6.2831855f;
		const float s = std::sin(a), c = std::cos(a);
		list.Add(vector3f(inner * s, 0.0f, inner * c), vector2f(float(i), 0.0f));
		list.Add(vector3f(outer * s, 0.0f, outer * c), vector2f(float(i), 1.0f));
	}
	m_ringMesh.reset(renderer->CreateMeshObjectFromArray(&list, nullptr, Graphics::BufferUsage::STATIC));

	const std::vector<uint8_t> data = MakeRingTextureData(sbody);
	const vector2f size { float(kRingTextureColumns), float(kRingTextureRows) };
	// With repeat wrapping, filtering at a ring edge can mix the first row with the last. Both are
	// transparent, so no colour bleeds across.
	const Graphics::TextureDescriptor desc(Graphics::RGBA_8888, vector3f(size.x, size.y, 1.0f), vector2f(1.0f, 1.0f),
		Graphics::LINEAR_REPEAT, true, true, true, 0, Graphics::TEXTURE_2D);
	m_ringTexture.Reset(renderer->CreateTexture(desc));
	m_ringTexture->Update(data.data(), size, Graphics::RGBA_8888);

	Graphics::TextureLoader loader("textures/ring_noise.png", Graphics::LINEAR_REPEAT, true, false, false, true, true,
		Graphics::TEXTURE_2D, 1);
	m_ringNoise.Reset(loader.GetOrCreateTexture(renderer, "model"));

	Graphics::MaterialDescriptor mdesc;
	mdesc.lighting = true;
	mdesc.textures = 1;
	Graphics::RenderStateDesc rsd;
	rsd.blendMode = Graphics::BlendMode::PREMULTIPLIED;
	// The ring is a flat sheet that can be seen from either side.
	rsd.cullMode = Graphics::CullMode::NONE;
	rsd.primitiveType = Graphics::PrimitiveType::TRIANGLE_STRIP;
	rsd.depthTest = true;
	rsd.depthWrite = true;
	rsd.scissorTest = false;
	m_ringMaterial.Reset(renderer->CreateMaterial("planetrings", mdesc, rsd,
		Graphics::VertexFormatDesc::FromAttribSet(list.GetAttributeSet())));
	m_ringMaterial->SetTexture(kTexture0, m_ringTexture.Get());
	m_ringMaterial->SetTexture(kTexture1, m_ringNoise.Get());
}

void Planet::RegisterLoader()
{
	Body::RegisterLoader(PhysicsObjectType::PLANET,
		[](const Json &jsonObj, Space *space) -> Body * { return new Planet(jsonObj, space); });
}
