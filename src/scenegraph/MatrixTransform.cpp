/*
 * Places a subtree by multiplying its local matrix onto whatever transform comes down from above.
 * Drawing carries the product downwards through RenderChildren, while CalcGlobalTransform climbs
 * the m_parent links and builds the same product from the root.
 */
#include "scenegraph/MatrixTransform.h"

#include "scenegraph/NodeCopyCache.h"
#include "scenegraph/NodeVisitor.h"

#include <cstring>

namespace SceneGraph {

	namespace {
		const matrix4x4f s_identity = matrix4x4f::Identity();
	}

	MatrixTransform::MatrixTransform(Graphics::Renderer *r, const matrix4x4f &local) :
		Group(r), m_transform(local) {}

	MatrixTransform::MatrixTransform(const MatrixTransform &source, NodeCopyCache *cache) :
		Group(source, cache), m_transform(source.m_transform) {}

	Node *MatrixTransform::Clone(NodeCopyCache *cache) { return cache->Copy<MatrixTransform>(this); }

	void MatrixTransform::Accept(NodeVisitor &v) { v.ApplyMatrixTransform(*this); }

	void MatrixTransform::Render(const matrix4x4f &trans, const RenderData *rd)
	{
		RenderChildren(trans * m_transform, rd);
	}

	void MatrixTransform::Render(const std::vector<matrix4x4f> &trans, const RenderData *rd)
	{
		// The comparison is bytewise, so a matrix holding -0.0 instead of 0.0 counts as different;
		// it merely takes the longer path below, with an equal result.
		if (std::memcmp(&m_transform, &s_identity, sizeof(matrix4x4f)) == 0) {
			RenderChildren(trans, rd);
			return;
		}
		std::vector<matrix4x4f> moved;
		moved.reserve(trans.size());
		for (const matrix4x4f &t : trans)
			moved.push_back(t * m_transform);
		RenderChildren(moved, rd);
	}

	matrix4x4f MatrixTransform::CalcGlobalTransform() const
	{
		return m_parent ? m_parent->CalcGlobalTransform() * m_transform : m_transform;
	}

} // namespace SceneGraph
