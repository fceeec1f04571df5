#pragma once
// Plain triangle lists gathered into the model's collision mesh; never drawn. Dynamic geometry
// moves with its node and gets a collision object of its own, linked here by the collision code.

#include "scenegraph/Node.h"

#include <cstdint>
#include <vector>

class CollisionMeshTree;
class CollisionObject;

namespace SceneGraph {

	class CollisionGeometry : public Node {
	public:
		CollisionGeometry(Graphics::Renderer *r, const std::vector<vector3f> &vertices, const std::vector<uint32_t> &indices, uint32_t triFlag);
		CollisionGeometry(const CollisionGeometry &source, NodeCopyCache *cache);

		// Dynamic geometry is copied (once per shared source); static geometry is shared.
		Node *Clone(NodeCopyCache *cache) override;
		const char *GetTypeName() const override { return "CollisionGeometry"; }
		void Accept(NodeVisitor &v) override;

		const std::vector<vector3f> &GetVertices() const { return m_vertices; }
		const std::vector<uint32_t> &GetIndices() const { return m_indices; }
		uint32_t GetTriFlag() const { return m_triFlag; }
		bool IsDynamic() const { return m_dynamic; }
		void SetDynamic(bool dynamic) { m_dynamic = dynamic; }

		// Not owned: the collision code sets and clears them.
		CollisionMeshTree *GetGeomTree() const { return m_geomTree; }
		void SetGeomTree(CollisionMeshTree *tree) { m_geomTree = tree; }
		CollisionObject *GetCollisionObject() const { return m_collisionObject; }
		void SetCollisionObject(CollisionObject *obj) { m_collisionObject = obj; }

	private:
		std::vector<vector3f> m_vertices;
		std::vector<uint32_t> m_indices;
		uint32_t m_triFlag;
		bool m_dynamic = false;
		CollisionMeshTree *m_geomTree = nullptr;
		CollisionObject *m_collisionObject = nullptr;
	};

} // namespace SceneGraph
