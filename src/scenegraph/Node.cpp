/*
 * Supplies the defaults of a graph node: it starts solid and without a parent, and visits and name
 * searches stop at the node itself.
 */
#include "scenegraph/Node.h"

#include "scenegraph/NodeVisitor.h"

namespace SceneGraph {

	Node::Node(Graphics::Renderer *r) :
		m_nodeMask(NODE_SOLID), m_flags(0), m_renderer(r), m_parent(nullptr) {}

	Node::Node(Graphics::Renderer *r, uint32_t nodemask) :
		m_nodeMask(nodemask), m_flags(0), m_renderer(r), m_parent(nullptr) {}

	Node::Node(const Node &source, NodeCopyCache *) :
		RefCounted(),
		m_name(source.m_name),
		m_nodeMask(source.m_nodeMask),
		m_flags(source.m_flags),
		m_renderer(source.m_renderer),
		m_parent(nullptr)
	{
	}

	Node::~Node() {}

	void Node::Accept(NodeVisitor &v) { v.ApplyNode(*this); }

	Node *Node::FindNode(const std::string &name)
	{
		return m_name == name ? this : nullptr;
	}

} // namespace SceneGraph
