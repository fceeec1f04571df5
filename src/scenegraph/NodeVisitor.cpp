/*
 * Default steps of the tree walk: each operation hands the node to that of its base type until
 * ApplyNode calls Traverse, where a node type can lead the visitor on to its children. An override
 * that does not call its base operation therefore ends the walk at that node.
 */
#include "scenegraph/NodeVisitor.h"

#include "scenegraph/Billboard.h"
#include "scenegraph/CollisionGeometry.h"
#include "scenegraph/LOD.h"
#include "scenegraph/Label3D.h"
#include "scenegraph/StaticGeometry.h"
#include "scenegraph/Tag.h"
#include "scenegraph/Thruster.h"

namespace SceneGraph {

	void NodeVisitor::ApplyNode(Node &n) { n.Traverse(*this); }
	void NodeVisitor::ApplyGroup(Group &g) { ApplyNode(g); }
	void NodeVisitor::ApplyStaticGeometry(StaticGeometry &g) { ApplyNode(g); }
	void NodeVisitor::ApplyLabel(Label3D &l) { ApplyNode(l); }
	void NodeVisitor::ApplyMatrixTransform(MatrixTransform &m) { ApplyGroup(m); }
	void NodeVisitor::ApplyTag(Tag &t) { ApplyMatrixTransform(t); }
	void NodeVisitor::ApplyBillboard(Billboard &b) { ApplyNode(b); }
	void NodeVisitor::ApplyThruster(Thruster &t) { ApplyNode(t); }
	void NodeVisitor::ApplyLOD(LOD &l) { ApplyGroup(l); }
	void NodeVisitor::ApplyCollisionGeometry(CollisionGeometry &c) { ApplyNode(c); }

} // namespace SceneGraph
