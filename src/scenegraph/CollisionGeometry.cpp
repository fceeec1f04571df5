#include "scenegraph/CollisionGeometry.h"

#include "scenegraph/NodeCopyCache.h"
#include "scenegraph/NodeVisitor.h"

namespace SceneGraph {

	// Holds a triangle list for the collision code and decides on cloning whether a model copy
	// shares it or gets its own.
	CollisionGeometry::CollisionGeometry(Graphics::Renderer *r, const std::vector<vector3f> &vertices, const std::vector<uint32_t> &indices, uint32_t triFlag) :
		Node(r, NODE_SOLID), m_vertices(vertices), m_indices(indices), m_triFlag(triFlag) {}

	CollisionGeometry::CollisionGeometry(const CollisionGeometry &source, NodeCopyCache *cache) :
		Node(source, cache),
		m_vertices(source.m_vertices),
		m_indices(source.m_indices),
		m_triFlag(source.m_triFlag),
		m_dynamic(source.m_dynamic),
		m_geomTree(source.m_geomTree),
		m_collisionObject(source.m_collisionObject)
	{
	}

	Node *CollisionGeometry::Clone(NodeCopyCache *cache)
	{
		if (m_dynamic) return cache->Copy<CollisionGeometry>(this);
		return this;
	}

	void CollisionGeometry::Accept(NodeVisitor &v) { v.ApplyCollisionGeometry(*this); }

} // namespace SceneGraph
