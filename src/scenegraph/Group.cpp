#include "scenegraph/Group.h"

#include "scenegraph/NodeCopyCache.h"
#include "scenegraph/NodeVisitor.h"

#include <algorithm>
#include <stdexcept>

namespace SceneGraph {

	Group::Group(Graphics::Renderer *r) :
		Node(r, NODE_SOLID | NODE_TRANSPARENT) {}

	Group::Group(const Group &source, NodeCopyCache *cache) :
		Node(source, cache)
	{
		for (Node *child : source.m_children)
			AddChild(child->Clone(cache));
	}

	Group::~Group()
	{
		for (Node *child : m_children)
			DetachChild(child);
	}

	// Drops this group's reference; a child that lives on (held elsewhere) must not keep a link to
	// a group that may be gone.
	void Group::DetachChild(Node *child)
	{
		if (child->m_parent == this)
			child->m_parent = nullptr;
		child->DecRefCount();
	}

	// After an entry was taken out of the list: the link is cleared only when it names this group
	// and the node is no longer listed here, so it never points at a group that does not hold it
	// and is not wiped when another group holding the node is its parent.
	void Group::Unlink(Node *child)
	{
		if (child->m_parent == this && std::find(m_children.begin(), m_children.end(), child) == m_children.end())
			child->m_parent = nullptr;
		child->DecRefCount();
	}

	Node *Group::Clone(NodeCopyCache *cache) { return cache->Copy<Group>(this); }

	void Group::Accept(NodeVisitor &v) { v.ApplyGroup(*this); }

	void Group::Traverse(NodeVisitor &v)
	{
		for (Node *child : m_children)
			child->Accept(v);
	}

	void Group::Render(const matrix4x4f &trans, const RenderData *rd) { RenderChildren(trans, rd); }

	void Group::Render(const std::vector<matrix4x4f> &trans, const RenderData *rd) { RenderChildren(trans, rd); }

	Node *Group::FindNode(const std::string &name)
	{
		if (m_name == name) return this;
		for (Node *child : m_children)
			if (Node *found = child->FindNode(name))
				return found;
		return nullptr;
	}

	void Group::AddChild(Node *child)
	{
		child->IncRefCount();
		child->m_parent = this;
		m_children.push_back(child);
	}

	bool Group::RemoveChild(Node *child)
	{
		if (!child) return false;
		auto it = std::find(m_children.begin(), m_children.end(), child);
		if (it == m_children.end()) return false;
		m_children.erase(it);
		Unlink(child);
		return true;
	}

	bool Group::RemoveChildAt(unsigned int index)
	{
		if (m_children.empty() || index > m_children.size() - 1) return false;
		Node *child = m_children[index];
		m_children.erase(m_children.begin() + index);
		Unlink(child);
		return true;
	}

	matrix4x4f Group::CalcGlobalTransform() const
	{
		return m_parent ? m_parent->CalcGlobalTransform() : matrix4x4f::Identity();
	}

	void Group::RenderChildren(const matrix4x4f &trans, const RenderData *rd)
	{
		for (Node *child : m_children)
			if (child->GetNodeMask() & rd->nodemask)
				child->Render(trans, rd);
	}

	void Group::RenderChildren(const std::vector<matrix4x4f> &trans, const RenderData *rd)
	{
		for (Node *child : m_children)
			if (child->GetNodeMask() & rd->nodemask)
				child->Render(trans, rd);
	}

	Node *Group::GetChildAt(unsigned int index) const
	{
		if (index >= m_children.size())
			throw std::out_of_range("Group::GetChildAt: index out of range");
		return m_children[index];
	}

} // namespace SceneGraph
