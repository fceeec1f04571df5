/*
 * Stores meshes with their materials and draws them in one of two ways. The single draw sets one
 * transform and issues each mesh in turn; the instanced draw uploads all transforms to a vertex
 * buffer and uses material variants built on its first call. Buffer and variants are then kept for
 * later instanced draws.
 */
#include "scenegraph/StaticGeometry.h"

#include "graphics/Renderer.h"
#include "graphics/RenderStateDesc.h"
#include "scenegraph/NodeVisitor.h"

#include <cstring>
#include <stdexcept>

namespace SceneGraph {

	StaticGeometry::StaticGeometry(Graphics::Renderer *r) :
		Node(r, NODE_SOLID) {}

	StaticGeometry::StaticGeometry(const StaticGeometry &source, NodeCopyCache *cache) :
		Node(source, cache), m_boundingBox(source.m_boundingBox), m_meshes(source.m_meshes) {}

	// The cache is not used, so a geometry held by several groups is copied at each visit; the
	// copies still share the GPU resources.
	Node *StaticGeometry::Clone(NodeCopyCache *) { return new StaticGeometry(*this, nullptr); }

	void StaticGeometry::Accept(NodeVisitor &v) { v.ApplyStaticGeometry(*this); }

	void StaticGeometry::AddMesh(Graphics::VertexAttribSet attribs, Graphics::VertexBuffer *vb, Graphics::IndexBuffer *ib, Graphics::Material *material)
	{
		const Graphics::VertexFormatDesc format = Graphics::VertexFormatDesc::FromAttribSet(attribs);
		Mesh mesh;
		mesh.vertexBuffer.Reset(vb);
		mesh.indexBuffer.Reset(ib);
		// The mesh object is made from the same two buffers that the mesh keeps, and the instanced
		// draw later reads the buffers back from it.
		mesh.meshObject.Reset(m_renderer->CreateMeshObject(format, vb, ib));
		mesh.material.Reset(material);
		mesh.vertexAttribs = attribs;
		m_meshes.push_back(std::move(mesh));
	}

	StaticGeometry::Mesh &StaticGeometry::GetMeshAt(unsigned int index)
	{
		if (index >= m_meshes.size())
			throw std::out_of_range("StaticGeometry::GetMeshAt: index out of range");
		return m_meshes[index];
	}

	void StaticGeometry::Render(const matrix4x4f &trans, const RenderData *)
	{
		m_renderer->SetTransform(trans);
		for (Mesh &mesh : m_meshes)
			m_renderer->DrawMesh(mesh.meshObject.Get(), mesh.material.Get());
	}

	void StaticGeometry::Render(const std::vector<matrix4x4f> &trans, const RenderData *)
	{
		const uint32_t n = uint32_t(trans.size());
		// The buffer is replaced only when too small: after a draw of 10 instances, one of 4
		// reuses it and one of 12 makes a new one.
		if (!m_instanceBuffer || m_instanceBuffer->GetCapacity() < n)
			m_instanceBuffer.Reset(m_renderer->CreateVertexBuffer(Graphics::BufferUsage::DYNAMIC, n, sizeof(matrix4x4f)));

		if (n) {
			matrix4x4f *dst = m_instanceBuffer->Map<matrix4x4f>(Graphics::BufferMapMode::WRITE);
			std::memcpy(dst, trans.data(), sizeof(matrix4x4f) * n);
			m_instanceBuffer->Unmap();
		}

		// One variant per mesh, in mesh order, because the draw loop below pairs them by index.
		// The render state comes from the mesh's own material, so blending and culling stay as in
		// the single draw.
		if (m_instanceMaterials.empty()) {
			for (Mesh &mesh : m_meshes) {
				Graphics::MaterialDescriptor desc = mesh.material->GetDescriptor();
				desc.instanced = true;
				const Graphics::RenderStateDesc state = m_renderer->GetMaterialRenderState(mesh.material.Get());
				Graphics::VertexFormatDesc format = mesh.meshObject->GetFormat();
				const int slot = format.GetNumAttribs();
				if (slot < Graphics::VertexFormatDesc::kMaxAttribs) {
					format.attribs[slot].format = Graphics::VertexAttribFormat::MAT4;
					format.attribs[slot].location = Graphics::VertexAttribLocation::TRANSFORM;
					format.attribs[slot].packed = 1; // offset 0 in binding 1
				}
				format.bindings[1].stride = sizeof(matrix4x4f);
				format.bindings[1].enabled = 1;
				format.bindings[1].rate = 1;
				m_instanceMaterials.emplace_back(m_renderer->CloneMaterial(mesh.material.Get(), desc, state, format));
			}
		}

		for (size_t i = 0; i < m_meshes.size(); ++i) {
			Mesh &mesh = m_meshes[i];
			// The order matches the bindings of the variant's format: mesh vertices in 0, instance
			// matrices in 1.
			Graphics::VertexBuffer *buffers[2] = { mesh.meshObject->GetVertexBuffer(), m_instanceBuffer.Get() };
			Graphics::IndexBuffer *ib = mesh.meshObject->GetIndexBuffer();
			m_renderer->DrawMeshInstanced(buffers, 2, ib, m_instanceMaterials[i].Get(), ib ? ib->GetIndexCount() : 0, n);
		}
	}

} // namespace SceneGraph
