#pragma once
// A node with an ordered list of children, each entry holding one reference. Drawing passes the
// transform on unchanged to the children whose node mask shares a bit with the pass.

#include "scenegraph/Node.h"

#include <vector>

namespace SceneGraph {

	class Group : public Node {
	public:
		explicit Group(Graphics::Renderer *r);
		// Clones every child of the source through the cache and adds the clones in order.
		Group(const Group &source, NodeCopyCache *cache);
		~Group() override;

		Node *Clone(NodeCopyCache *cache) override;
		const char *GetTypeName() const override { return "Group"; }
		void Accept(NodeVisitor &v) override;
		void Traverse(NodeVisitor &v) override;
		void Render(const matrix4x4f &trans, const RenderData *rd) override;
		void Render(const std::vector<matrix4x4f> &trans, const RenderData *rd) override;
		// Depth first, pre-order: this group, then each child's answer in order.
		Node *FindNode(const std::string &name) override;

		// The child must not be null; it takes this group as its parent.
		virtual void AddChild(Node *child);
		// False (nothing changed) for null or a node that is not a child.
		virtual bool RemoveChild(Node *child);
		virtual bool RemoveChildAt(unsigned int index);
		virtual matrix4x4f CalcGlobalTransform() const;
		virtual void RenderChildren(const matrix4x4f &trans, const RenderData *rd);
		virtual void RenderChildren(const std::vector<matrix4x4f> &trans, const RenderData *rd);

		unsigned int GetNumChildren() const { return unsigned(m_children.size()); }
		// Throws std::out_of_range for an index not below the child count.
		Node *GetChildAt(unsigned int index) const;

	protected:
		void DetachChild(Node *child);
		void Unlink(Node *child);

		std::vector<Node *> m_children;
	};

} // namespace SceneGraph
