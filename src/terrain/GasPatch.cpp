/*
 * Builds and draws one patch of a gas giant. The constructor fixes the clip centroid and then
 * calls UpdateVBOs, which walks the context's grid through GasGridPoint, stores each vertex
 * relative to that centroid and widens the clip radius. Render culls with the same centroid and
 * radius and adds the centroid back in the transform, so vertices and transform must agree on it.
 */
#include "terrain/GasPatch.h"

#include "graphics/MeshObject.h"
#include "graphics/Renderer.h"
#include "graphics/Stats.h"
#include "graphics/VertexBuffer.h"
#include "graphics/VertexFormatDesc.h"
#include "terrain/GasGiant.h"
#include "terrain/GasPatchContext.h"
#include "terrain/GeoPatch.h"

#include <algorithm>

vector3d GasGridPoint(const vector3d &c0, const vector3d &c1, const vector3d &c2, const vector3d &c3, int x, int y, double step)
{
	// Bilinear blend written as offsets from c0, which keeps the weight (1 - u)(1 - v). At u = v =
	// 0.5 each corner counts 0.25.
	const double u = x * step;
	const double v = y * step;
	return (c0 + (c1 - c0) * (u * (1.0 - v)) + (c2 - c0) * (u * v) + (c3 - c0) * ((1.0 - u) * v)).Normalized();
}

GasPatch::GasPatch(Graphics::Renderer *renderer, const RefCountedPtr<GasPatchContext> &context, GasGiant *owner, const vector3d &v0,
	const vector3d &v1, const vector3d &v2, const vector3d &v3) :
	m_renderer(renderer),
	m_ctx(context),
	m_v0(v0),
	m_v1(v1),
	m_v2(v2),
	m_v3(v3),
	m_gasSphere(owner)
{
	m_clipCentroid = ((v0 + v1 + v2 + v3) * 0.25).Normalized();
	m_clipRadius = 0.0;
	for (const vector3d &c : { v0, v1, v2, v3 })
		m_clipRadius = std::max(m_clipRadius, (c - m_clipCentroid).Length());
	UpdateVBOs();
}

GasPatch::~GasPatch()
{
	m_mesh.Reset();
	m_ctx.Reset();
}

void GasPatch::UpdateVBOs()
{
	// The context must have been refreshed by now: until then its step is 0 and each vertex would
	// land on the first corner.
	const int e = m_ctx->GetEdgeLen();
	const double step = m_ctx->GetFrac();
	RefCountedPtr<Graphics::VertexBuffer> vb;
	Vertex *out = nullptr;
	if (m_renderer) {
		vb.Reset(m_renderer->CreateVertexBuffer(Graphics::BufferUsage::STATIC, uint32_t(e * e), sizeof(Vertex)));
		out = vb->Map<Vertex>(Graphics::BufferMapMode::WRITE);
	}
	for (int y = 0; y < e; ++y) {
		for (int x = 0; x < e; ++x) {
			const vector3d d = GasGridPoint(m_v0, m_v1, m_v2, m_v3, x, y, step);
			if (out) {
				// Subtracted in double before the cast, so the floats hold only the small offset.
				const vector3d p = d - m_clipCentroid;
				*out++ = Vertex { float(p.x), float(p.y), float(p.z), float(d.x), float(d.y), float(d.z) };
			}
			// The direction's own length, not its distance from the centroid: the clip sphere
			// grows to the whole unit sphere's radius.
			m_clipRadius = std::max(m_clipRadius, d.Length());
		}
	}
	if (vb) {
		vb->Unmap();
		const Graphics::VertexFormatDesc format = Graphics::VertexFormatDesc::FromAttribSet(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::NORMAL);
		m_mesh.Reset(m_renderer->CreateMeshObject(format, vb.Get(), m_ctx->GetIndexBuffer()));
	}
}

void GasPatch::Render(Graphics::Renderer *renderer, const vector3d &campos, const matrix4x4d &modelView, const Graphics::Frustum &frustum)
{
	if (!m_mesh || !frustum.TestPoint(m_clipCentroid, m_clipRadius))
		return;
	const int e = m_ctx->GetEdgeLen();
	renderer->SetTransform(matrix4x4f(modelView * matrix4x4d::Translation(m_clipCentroid - campos)));
	// Two triangles per grid square: 127 vertices per edge give 126 × 252 = 31752.
	patchTriangleCount += (e - 1) * (2 * e - 2);
	patchDrawCount += 1;
	renderer->DrawMesh(m_mesh.Get(), m_gasSphere->GetSurfaceMaterial());
	renderer->GetStats().AddToStatCount(Graphics::Stats::STAT_PATCHES, 1);
}
