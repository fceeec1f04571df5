#pragma once
// A leaf holding drawable meshes (GPU buffers with a material each), drawn once or instanced.

#include "graphics/IndexBuffer.h"
#include "graphics/Material.h"
#include "graphics/MeshObject.h"
#include "graphics/VertexBuffer.h"
#include "graphics/VertexFormatDesc.h"
#include "scenegraph/Aabb.h"
#include "scenegraph/Node.h"

#include <vector>

namespace SceneGraph {

	class StaticGeometry : public Node {
	public:
		struct Mesh {
			RefCountedPtr<Graphics::VertexBuffer> vertexBuffer;
			RefCountedPtr<Graphics::IndexBuffer> indexBuffer;
			RefCountedPtr<Graphics::MeshObject> meshObject;
			RefCountedPtr<Graphics::Material> material;
			Graphics::VertexAttribSet vertexAttribs = 0;
		};

		explicit StaticGeometry(Graphics::Renderer *r);
		// Shares the source's buffers, mesh objects and materials; the instancing resources are
		// made again on the copy's first instanced draw.
		StaticGeometry(const StaticGeometry &source, NodeCopyCache *cache);

		Node *Clone(NodeCopyCache *cache) override;
		const char *GetTypeName() const override { return "StaticGeometry"; }
		void Accept(NodeVisitor &v) override;
		void Render(const matrix4x4f &trans, const RenderData *rd) override;
		void Render(const std::vector<matrix4x4f> &trans, const RenderData *rd) override;

		void AddMesh(Graphics::VertexAttribSet attribs, Graphics::VertexBuffer *vb, Graphics::IndexBuffer *ib, Graphics::Material *material);
		unsigned int GetNumMeshes() const { return unsigned(m_meshes.size()); }
		// Throws std::out_of_range for an index not below the mesh count.
		Mesh &GetMeshAt(unsigned int index);

		const Aabb &GetBoundingBox() const { return m_boundingBox; }
		void SetBoundingBox(const Aabb &box) { m_boundingBox = box; }

	private:
		Aabb m_boundingBox;
		std::vector<Mesh> m_meshes;
		std::vector<RefCountedPtr<Graphics::Material>> m_instanceMaterials;
		RefCountedPtr<Graphics::VertexBuffer> m_instanceBuffer;
	};

} // namespace SceneGraph
