/*
 * Builds a sphere mesh once, in the constructor, by splitting the 20 faces of an icosahedron.
 * AddVertex appends to a temporary vertex list, Subdivide recurses and collects m_indices, and
 * both go into one static mesh that Draw reuses. The vertex list is dropped afterwards, while the
 * indices stay for GetNumIndices. Without an index buffer or a mesh, Draw does nothing.
 */
#include "graphics/drawables/Sphere3D.h"

#include "graphics/IndexBuffer.h"
#include "graphics/Mappable.h"
#include "graphics/MeshObject.h"
#include "graphics/Renderer.h"
#include "graphics/VertexList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Graphics::Drawables {

	Sphere3D::Sphere3D(Renderer *r, int subdivisions, VertexAttribSet attribs, float scale) :
		m_format(VertexFormatDesc::FromAttribSet(attribs)),
		m_attribs(attribs),
		m_scale(std::fabs(scale)),
		m_subdivisions(std::clamp(subdivisions, 0, 10))
	{
		const uint32_t quads = 1u << (2 * m_subdivisions); // 4^level
		// Each face adds 4^level - 1 midpoints to the 12 shared corners. Level 2 gives 12 + 20 *
		// 15 = 312 vertices and 60 * 16 = 960 indices.
		VertexList list(attribs, int(12 + 20 * (quads - 1)));
		m_indices.reserve(size_t(60) * quads);

		// X * X + Z * Z is 1, so the corners already have unit length and can serve as normals.
		constexpr float X = 0.525731086730957f, Z = 0.8506507873535156f;
		const vector3f corners[12] = {
			{ -X, 0, Z }, { X, 0, Z }, { -X, 0, -Z }, { X, 0, -Z }, { 0, Z, X }, { 0, Z, -X },
			{ 0, -Z, X }, { 0, -Z, -X }, { Z, X, 0 }, { -Z, X, 0 }, { Z, -X, 0 }, { -Z, -X, 0 }
		};
		static const int faces[20][3] = {
			{ 0, 4, 1 }, { 0, 9, 4 }, { 9, 5, 4 }, { 4, 5, 8 }, { 4, 8, 1 }, { 8, 10, 1 }, { 8, 3, 10 },
			{ 5, 3, 8 }, { 5, 2, 3 }, { 2, 7, 3 }, { 7, 10, 3 }, { 7, 6, 10 }, { 7, 11, 6 }, { 11, 0, 6 },
			{ 0, 1, 6 }, { 6, 1, 10 }, { 9, 0, 11 }, { 9, 11, 2 }, { 9, 2, 5 }, { 7, 2, 11 }
		};
		uint32_t index[12];
		for (int i = 0; i < 12; ++i)
			index[i] = AddVertex(list, corners[i]);
		for (const auto &f : faces)
			Subdivide(list, corners[f[0]], corners[f[1]], corners[f[2]], index[f[0]], index[f[1]], index[f[2]], m_subdivisions);
		m_numVertices = list.GetNumVerts();

		RefCountedPtr<IndexBuffer> ib(r->CreateIndexBuffer(uint32_t(m_indices.size()), BufferUsage::STATIC, INDEX_BUFFER_32BIT));
		if (!ib) return;
		if (uint32_t *out = ib->MapInternal32(BufferMapMode::WRITE)) {
			std::memcpy(out, m_indices.data(), m_indices.size() * sizeof(uint32_t));
			ib->Unmap();
		}
		m_mesh.Reset(r->CreateMeshObjectFromArray(&list, ib.Get(), BufferUsage::STATIC));
	}

	Sphere3D::~Sphere3D() = default;

	// n must have unit length: it is stored unscaled as the normal, and its x and y go to asin,
	// which is defined only from -1 to 1.
	uint32_t Sphere3D::AddVertex(VertexList &list, const vector3f &n)
	{
		const vector3f p = n * m_scale;
		const bool normal = (m_attribs & VertexAttrib::NORMAL) != 0;
		const bool uv = (m_attribs & VertexAttrib::UV0) != 0;
		// Maps -1..1 to 0..1: x = 0 gives 0.5, and x = 0.5 gives 1/6 + 0.5, about 0.667.
		const vector2f st(float(double(std::asin(n.x)) / M_PI + 0.5), float(double(std::asin(n.y)) / M_PI + 0.5));
		if (normal && uv)
			list.Add(p, n, st);
		else if (normal)
			list.Add(p, n);
		else if (uv)
			list.Add(p, st);
		else
			list.position.push_back(p);
		return list.GetNumVerts() - 1;
	}

	void Sphere3D::Subdivide(VertexList &list, const vector3f &a, const vector3f &b, const vector3f &c,
		uint32_t ia, uint32_t ib, uint32_t ic, int depth)
	{
		if (depth == 0) {
			// The faces are listed clockwise seen from outside: swap to counter-clockwise.
			m_indices.insert(m_indices.end(), { ia, ic, ib });
			return;
		}
		// The halfway points lie inside the sphere; normalizing moves them out onto it.
		const vector3f ab = (a + b).Normalized(), bc = (b + c).Normalized(), ac = (a + c).Normalized();
		// No lookup is made for existing midpoints, so two triangles sharing an edge each add
		// their own copy.
		const uint32_t iab = AddVertex(list, ab), ibc = AddVertex(list, bc), iac = AddVertex(list, ac);
		// All four children keep the parent's corner order, so the one swap at depth 0 sets the
		// winding for the whole sphere.
		Subdivide(list, a, ab, ac, ia, iab, iac, depth - 1);
		Subdivide(list, b, bc, ab, ib, ibc, iab, depth - 1);
		Subdivide(list, c, ac, bc, ic, iac, ibc, depth - 1);
		Subdivide(list, ab, bc, ac, iab, ibc, iac, depth - 1);
	}

	void Sphere3D::Draw(Renderer *r, Material *material)
	{
		if (m_mesh) r->DrawMesh(m_mesh.Get(), material);
	}

} // namespace Graphics::Drawables
