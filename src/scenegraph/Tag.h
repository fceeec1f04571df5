#pragma once
// A named attachment point (gun mount, docking point...) whose global transform is cached for the
// model's users.

#include "scenegraph/MatrixTransform.h"

namespace SceneGraph {

	class Tag : public MatrixTransform {
	public:
		Tag(Graphics::Renderer *r, const matrix4x4f &local);
		Tag(const Tag &source, NodeCopyCache *cache);

		Node *Clone(NodeCopyCache *cache) override;
		const char *GetTypeName() const override { return "Tag"; }
		void Accept(NodeVisitor &v) override;

		void UpdateGlobalTransform() { m_globalTransform = CalcGlobalTransform(); }
		// Stale until UpdateGlobalTransform runs.
		const matrix4x4f &GetGlobalTransform() const { return m_globalTransform; }

	private:
		matrix4x4f m_globalTransform;
	};

} // namespace SceneGraph
