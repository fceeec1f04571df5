#pragma once
// A group with a local transform applied to its subtree.

#include "scenegraph/Group.h"

namespace SceneGraph {

	class MatrixTransform : public Group {
	public:
		MatrixTransform(Graphics::Renderer *r, const matrix4x4f &local);
		MatrixTransform(const MatrixTransform &source, NodeCopyCache *cache);

		Node *Clone(NodeCopyCache *cache) override;
		const char *GetTypeName() const override { return "MatrixTransform"; }
		void Accept(NodeVisitor &v) override;
		// The children see trans × local.
		void Render(const matrix4x4f &trans, const RenderData *rd) override;
		// An identity local transform hands the caller's list on as it is; any other a new list.
		void Render(const std::vector<matrix4x4f> &trans, const RenderData *rd) override;
		// The parent's global transform × local; local alone without a parent.
		matrix4x4f CalcGlobalTransform() const override;

		const matrix4x4f &GetTransform() const { return m_transform; }
		void SetTransform(const matrix4x4f &m) { m_transform = m; }

	protected:
		matrix4x4f m_transform;
	};

} // namespace SceneGraph
