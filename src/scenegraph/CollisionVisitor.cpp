/*
 * Walks a node graph and collects what the collision mesh needs, in model space. Matrix transforms
 * push their product on a stack while their children are visited, drawable geometry grows the box
 * and radius, and static collision geometry is appended to shared vertex, index and flag lists.
 * Dynamic geometry becomes a separate tree at once. CreateCollisionMesh must come last, since it
 * turns the lists into the static tree and then clears them.
 */
#include "scenegraph/CollisionVisitor.h"

#include "collider/CollisionMeshTree.h"
#include "scenegraph/CollisionGeometry.h"
#include "scenegraph/MatrixTransform.h"
#include "scenegraph/StaticGeometry.h"

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace SceneGraph {

	namespace {
		const matrix4x4f kIdentity = matrix4x4f::Identity();

		// Triangles are taken whole: indices past the last multiple of three are left out, so
		// they never shift the triangles of the geometry collected after this one.
		uint32_t CheckedTriangleCount(const CollisionGeometry &c)
		{
			const std::vector<uint32_t> &indices = c.GetIndices();
			const size_t numVertices = c.GetVertices().size();
			// With 10 indices this gives 3 triangles, and the tenth index is neither checked nor
			// used.
			const uint32_t numTris = uint32_t(indices.size() / 3);
			for (size_t i = 0; i < size_t(numTris) * 3; ++i)
				if (indices[i] >= numVertices)
					throw std::runtime_error(fmt::format("collision geometry '{}': index {} is past its {} vertices",
						c.GetName(), indices[i], numVertices));
			return numTris;
		}
	} // namespace

	CollisionVisitor::CollisionVisitor() :
		m_collMesh(new CollMesh)
	{
		m_vertices.reserve(300);
		m_indices.reserve(900);
		m_triFlags.reserve(300);
	}

	CollisionVisitor::~CollisionVisitor() = default;

	const matrix4x4f &CollisionVisitor::Top() const
	{
		return m_matrixStack.empty() ? kIdentity : m_matrixStack.back();
	}

	void CollisionVisitor::ApplyMatrixTransform(MatrixTransform &m)
	{
		// The parent's matrix stands on the left, so the top of the stack maps a node's own space
		// straight to model space. The pop has to match this push, or later siblings would inherit
		// the transform.
		m_matrixStack.push_back(Top() * m.GetTransform());
		m.Traverse(*this);
		m_matrixStack.pop_back();
	}

	void CollisionVisitor::ApplyStaticGeometry(StaticGeometry &g)
	{
		const Aabb &box = g.GetBoundingBox();
		// A node whose box was never grown has no vertices; its unset corners would make the
		// model's box and radius endless.
		if (box.IsEmpty()) return;
		Aabb &meshBox = m_collMesh->GetAabb();
		for (const vector3d &corner : { box.min, box.max }) {
			const vector3d p = m_matrixStack.empty() ? corner : vector3d(m_matrixStack.back() * vector3f(corner));
			meshBox.Update(p);
			// Comparing squares saves the square root unless the radius really grows.
			if (p.LengthSqr() > meshBox.radius * meshBox.radius)
				meshBox.radius = p.Length();
		}
	}

	void CollisionVisitor::ApplyCollisionGeometry(CollisionGeometry &c)
	{
		if (c.IsDynamic()) {
			ApplyDynamicCollisionGeometry(c);
			return;
		}
		const uint32_t numTris = CheckedTriangleCount(c);
		// Indices count from the geometry's own first vertex, while the list is shared. With 8
		// vertices already collected, index 2 has to become 10.
		const uint32_t base = uint32_t(m_vertices.size());
		const matrix4x4f &m = Top();
		Aabb &meshBox = m_collMesh->GetAabb();
		for (const vector3f &v : c.GetVertices()) {
			const vector3f p = m * v;
			m_vertices.push_back(p);
			meshBox.Update(vector3d(p));
		}
		const std::vector<uint32_t> &indices = c.GetIndices();
		for (size_t i = 0; i < size_t(numTris) * 3; ++i)
			m_indices.push_back(indices[i] + base);
		// Flag 0 marks a plain hull triangle; one such geometry is enough to keep the box hull
		// from being added.
		if (c.GetTriFlag() == 0)
			m_hasHullTriangles = true;
		m_triFlags.insert(m_triFlags.end(), numTris, c.GetTriFlag());
	}

	void CollisionVisitor::ApplyDynamicCollisionGeometry(CollisionGeometry &c)
	{
		// No matrix is applied and the box is left alone, because these vertices stay in the space
		// of the moving node.
		const uint32_t numTris = CheckedTriangleCount(c);
		const std::vector<uint32_t> flags(numTris, c.GetTriFlag());
		auto tree = std::make_unique<CollisionMeshTree>(int32_t(c.GetVertices().size()), int32_t(numTris),
			c.GetVertices(), c.GetIndices(), flags);
		// The tree is handed over to the mesh and the node keeps only a plain pointer to it.
		c.SetGeomTree(m_collMesh->AddDynGeomTree(std::move(tree)));
		m_totalTriangles += int32_t(numTris);
	}

	RefCountedPtr<CollMesh> CollisionVisitor::CreateCollisionMesh()
	{
		Aabb &box = m_collMesh->GetAabb();
		if (box.IsEmpty()) {
			// Nothing grew the box: a hull made from it would have endless corners.
			box.min = box.max = vector3d(0.0, 0.0, 0.0);
		} else if (!m_hasHullTriangles) {
			// The box triangles must be in the lists before the count below is taken and the tree
			// is built.
			AddAabbTriangles(box);
		}

		const int32_t numTris = int32_t(m_triFlags.size());
		// Dynamic triangles were added during the visit, so 20 dynamic ones and a box hull of 12
		// give 32.
		m_totalTriangles += numTris;
		m_collMesh->SetGeomTree(std::make_unique<CollisionMeshTree>(int32_t(m_vertices.size()), numTris,
			m_vertices, m_indices, m_triFlags));
		m_collMesh->SetTotalTriangles(m_totalTriangles);
		m_boundingRadius = float(box.radius);

		m_vertices.clear();
		m_indices.clear();
		m_triFlags.clear();
		return m_collMesh;
	}

	void CollisionVisitor::AddAabbTriangles(const Aabb &box)
	{
		const vector3f lo(box.min), hi(box.max);
		const uint32_t base = uint32_t(m_vertices.size());
		// The face table refers to these corners by position: 0 to 3 lie at low z, 4 and 5 at high
		// z and high y, 6 and 7 at high z and low y. Changing the order here means changing the
		// table too.
		const vector3f corners[8] = {
			{ lo.x, lo.y, lo.z },
			{ hi.x, lo.y, lo.z },
			{ lo.x, hi.y, lo.z },
			{ hi.x, hi.y, lo.z },
			{ lo.x, hi.y, hi.z },
			{ hi.x, hi.y, hi.z },
			{ lo.x, lo.y, hi.z },
			{ hi.x, lo.y, hi.z },
		};
		m_vertices.insert(m_vertices.end(), std::begin(corners), std::end(corners));
		// Two triangles per face (low z, high z, high y, low y, low x, high x), wound outwards.
		static const uint32_t faces[36] = {
			3,
			1,
			0,
			0,
			2,
			3,
			7,
			5,
			6,
			6,
			5,
			4,
			4,
			5,
			3,
			3,
			2,
			4,
			1,
			7,
			6,
			6,
			0,
			1,
			0,
			6,
			4,
			4,
			2,
			0,
			5,
			7,
			1,
			1,
			3,
			5,
		};
		for (uint32_t i : faces)
			m_indices.push_back(base + i);
		m_triFlags.insert(m_triFlags.end(), 12, 0u);
	}

} // namespace SceneGraph
