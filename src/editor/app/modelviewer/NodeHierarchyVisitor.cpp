/*
 * Turns the visitor's callbacks into nested ImGui tree lines. The Apply methods choose a tag and
 * either a leaf or a branch; a branch passes the visitor on through Traverse, so the recursion
 * follows the model's own tree.
 */
#include "editor/app/modelviewer/NodeHierarchyVisitor.h"

#include "scenegraph/CollisionGeometry.h"
#include "scenegraph/Group.h"
#include "scenegraph/LOD.h"
#include "scenegraph/MatrixTransform.h"
#include "scenegraph/Node.h"
#include "scenegraph/Tag.h"

#include <fmt/format.h>
#include <imgui.h>

namespace Editor {

	// A null kind means no tag, so ("MT", "hull") gives "[MT] hull" and (nullptr, "hull") gives
	// "hull".
	std::string NodeHierarchyVisitor::Label(const char *kind, const std::string &name)
	{
		return kind ? fmt::format("[{}] {}", kind, name) : name;
	}

	// NoTreePushOnOpen means ImGui pushes nothing here, so no TreePop may follow.
	void NodeHierarchyVisitor::AddLeaf(SceneGraph::Node &n, const char *kind)
	{
		// The node's address keeps lines of equal names apart.
		ImGui::TreeNodeEx(&n, ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen, "%s", Label(kind, n.GetName()).c_str());
	}

	void NodeHierarchyVisitor::AddBranch(SceneGraph::Node &n, const char *kind)
	{
		// ImGui pushes a level only when the node is open, so both the descent and the matching
		// TreePop stay inside this condition.
		if (ImGui::TreeNodeEx(&n, ImGuiTreeNodeFlags_DefaultOpen, "%s", Label(kind, n.GetName()).c_str())) {
			n.Traverse(*this);
			ImGui::TreePop();
		}
	}

	void NodeHierarchyVisitor::ApplyNode(SceneGraph::Node &n) { AddLeaf(n, nullptr); }
	void NodeHierarchyVisitor::ApplyGroup(SceneGraph::Group &g) { AddBranch(g, "Group"); }
	void NodeHierarchyVisitor::ApplyMatrixTransform(SceneGraph::MatrixTransform &m) { AddBranch(m, "MT"); }
	void NodeHierarchyVisitor::ApplyTag(SceneGraph::Tag &t) { AddLeaf(t, "Tag"); }
	void NodeHierarchyVisitor::ApplyLOD(SceneGraph::LOD &l) { AddBranch(l, "LOD"); }
	void NodeHierarchyVisitor::ApplyCollisionGeometry(SceneGraph::CollisionGeometry &c) { AddLeaf(c, "CG"); }

} // namespace Editor
