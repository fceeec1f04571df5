/*
 * Builds, copies and visits attachment points. A copy starts with the source's cached global
 * transform, so run UpdateGlobalTransform before relying on it under other parents.
 */
#include "scenegraph/Tag.h"

#include "scenegraph/NodeCopyCache.h"
#include "scenegraph/NodeVisitor.h"

namespace SceneGraph {

	Tag::Tag(Graphics::Renderer *r, const matrix4x4f &local) :
		MatrixTransform(r, local), m_globalTransform(matrix4x4f::Identity()) {}

	Tag::Tag(const Tag &source, NodeCopyCache *cache) :
		MatrixTransform(source, cache), m_globalTransform(source.m_globalTransform) {}

	Node *Tag::Clone(NodeCopyCache *cache) { return cache->Copy<Tag>(this); }

	void Tag::Accept(NodeVisitor &v) { v.ApplyTag(*this); }

} // namespace SceneGraph
