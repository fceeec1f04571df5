#pragma once
// Draws a model's node tree as UI tree lines: groups, matrix transforms and levels of detail are
// open-by-default branches whose children follow inside them; tags, collision geometry and every
// other node are leaves. Lines of a known kind read "[Kind] name".

#include "scenegraph/NodeVisitor.h"

#include <string>

namespace Editor {

	class NodeHierarchyVisitor : public SceneGraph::NodeVisitor {
	public:
		void ApplyNode(SceneGraph::Node &n) override;
		void ApplyGroup(SceneGraph::Group &g) override;
		void ApplyMatrixTransform(SceneGraph::MatrixTransform &m) override;
		void ApplyTag(SceneGraph::Tag &t) override;
		void ApplyLOD(SceneGraph::LOD &l) override;
		void ApplyCollisionGeometry(SceneGraph::CollisionGeometry &c) override;

		// The text of a line: "[kind] name", or the name alone without a kind.
		static std::string Label(const char *kind, const std::string &name);

	private:
		void AddLeaf(SceneGraph::Node &n, const char *kind);
		void AddBranch(SceneGraph::Node &n, const char *kind);
	};

} // namespace Editor
