#pragma once
// Gathers a model's collision mesh from its node graph: the box of the drawable geometry, every
// static collision triangle in model space in one tree, and a tree of its own for each dynamic
// collision geometry (in that node's space, since the part moves). A model without plain hull
// triangles gets its box as the hull. One visitor builds one mesh.

#include "collider/CollMesh.h"
#include "core/RefCounted.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"
#include "scenegraph/NodeVisitor.h"

#include <cstdint>
#include <vector>

namespace SceneGraph {

	class CollisionVisitor : public NodeVisitor {
	public:
		CollisionVisitor();
		~CollisionVisitor() override;

		void ApplyStaticGeometry(StaticGeometry &g) override;
		void ApplyMatrixTransform(MatrixTransform &m) override;
		// Throws std::runtime_error naming the node when an index is past its vertices.
		void ApplyCollisionGeometry(CollisionGeometry &c) override;

		// Finishes the mesh after the graph was visited and empties the collected lists. A graph
		// without any geometry gets an empty static tree and a box collapsed onto the origin.
		RefCountedPtr<CollMesh> CreateCollisionMesh();
		// Valid after CreateCollisionMesh.
		float GetBoundingRadius() const { return m_boundingRadius; }

	private:
		void ApplyDynamicCollisionGeometry(CollisionGeometry &c);
		void AddAabbTriangles(const Aabb &box);
		const matrix4x4f &Top() const;

		RefCountedPtr<CollMesh> m_collMesh;
		std::vector<matrix4x4f> m_matrixStack;
		float m_boundingRadius = 0.0f;
		bool m_hasHullTriangles = false;
		std::vector<vector3f> m_vertices;
		std::vector<uint32_t> m_indices;
		std::vector<uint32_t> m_triFlags;
		int32_t m_totalTriangles = 0;
	};

} // namespace SceneGraph
