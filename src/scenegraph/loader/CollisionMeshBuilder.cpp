/*
 * Builds a model's collision mesh from the collision nodes in its scene graph. A visitor walks the
 * graph and merges static geometry into one set of model-space arrays, while dynamic geometry is
 * only noted. CreateCollisionMesh then makes one tree from the merged arrays and one for each
 * dynamic node, and hands the mesh to the model.
 */
#include "scenegraph/loader/CollisionMeshBuilder.h"

#include "collider/CollMesh.h"
#include "collider/CollisionMeshTree.h"
#include "scenegraph/CollisionGeometry.h"
#include "scenegraph/MatrixTransform.h"
#include "scenegraph/Model.h"
#include "scenegraph/NodeVisitor.h"

#include <algorithm>
#include <memory>

namespace SceneGraph {

	namespace {
		// Collects collision geometry with the transform above each.
		class CollisionCollector : public NodeVisitor {
		public:
			void ApplyMatrixTransform(MatrixTransform &m) override
			{
				// The transform is saved and put back around the traversal, so that siblings of
				// this node do not inherit it.
				const matrix4x4f saved = m_current;
				m_current = m_current * m.GetTransform();
				m.Traverse(*this);
				m_current = saved;
			}
			void ApplyCollisionGeometry(CollisionGeometry &c) override
			{
				// Dynamic geometry keeps its vertices in its node's space and gets a tree of its
				// own, so it stays out of the merged arrays.
				if (c.IsDynamic()) {
					dynamics.push_back(&c);
					return;
				}
				// Indices are shifted past the vertices already merged: after a node with 8
				// vertices, index 2 of the next node becomes 10.
				const uint32_t base = uint32_t(vertices.size());
				for (const vector3f &v : c.GetVertices()) vertices.push_back(m_current * v);
				for (uint32_t i : c.GetIndices()) indices.push_back(base + i);
				// One flag is stored per triangle, not per index, so the number of flags also
				// serves as the triangle count.
				for (size_t t = 0; t < c.GetIndices().size() / 3; ++t) flags.push_back(c.GetTriFlag());
			}
			std::vector<vector3f> vertices;
			std::vector<uint32_t> indices;
			std::vector<uint32_t> flags;
			std::vector<CollisionGeometry *> dynamics;

		private:
			matrix4x4f m_current = matrix4x4f::Identity();
		};
	} // namespace


	void CreateCollisionMesh(Model *model)
	{
		CollisionCollector collect;
		model->GetRoot()->Accept(collect);
		RefCountedPtr<CollMesh> mesh(new CollMesh());
		Aabb &box = mesh->GetAabb();
		double radius = 0.0;
		for (const vector3f &v : collect.vertices) {
			box.Update(vector3d(v));
			// The radius is measured from the model's origin, not from the centre of the box.
			radius = std::max(radius, vector3d(v).Length());
		}
		int32_t total = int32_t(collect.flags.size());
		mesh->SetGeomTree(std::make_unique<CollisionMeshTree>(int32_t(collect.vertices.size()), int32_t(collect.flags.size()),
			collect.vertices, collect.indices, collect.flags));
		for (CollisionGeometry *g : collect.dynamics) {
			const size_t tris = g->GetIndices().size() / 3;
			std::vector<uint32_t> flags(tris, g->GetTriFlag());
			CollisionMeshTree *tree = mesh->AddDynGeomTree(std::make_unique<CollisionMeshTree>(int32_t(g->GetVertices().size()),
				int32_t(tris), g->GetVertices(), g->GetIndices(), flags));
			// The mesh owns the tree; the node keeps a plain pointer to it.
			g->SetGeomTree(tree);
			total += int32_t(tris);
			for (const vector3f &v : g->GetVertices()) radius = std::max(radius, vector3d(v).Length());
		}
		// With no collision geometry at all, the box keeps the radius it was created with instead
		// of taking 0.
		box.radius = collect.vertices.empty() && collect.dynamics.empty() ? box.radius : radius;
		mesh->SetTotalTriangles(total);
		model->SetCollisionMesh(mesh);
		model->SetBoundingRadius(float(box.radius));
	}

} // namespace SceneGraph
