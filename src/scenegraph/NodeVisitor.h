#pragma once
// Walker of a model's tree. Each Apply operation forwards to the one of the node type's base, so a
// visitor that overrides the operation of a base type sees every derived type too, and a visitor
// that overrides nothing walks the whole tree.

namespace SceneGraph {

	class Node;
	class Group;
	class StaticGeometry;
	class Label3D;
	class MatrixTransform;
	class Tag;
	class Billboard;
	class Thruster;
	class LOD;
	class CollisionGeometry;

	class NodeVisitor {
	public:
		virtual ~NodeVisitor() {}
		virtual void ApplyNode(Node &n);
		virtual void ApplyGroup(Group &g);
		virtual void ApplyStaticGeometry(StaticGeometry &g);
		virtual void ApplyLabel(Label3D &l);
		virtual void ApplyMatrixTransform(MatrixTransform &m);
		virtual void ApplyTag(Tag &t);
		virtual void ApplyBillboard(Billboard &b);
		virtual void ApplyThruster(Thruster &t);
		virtual void ApplyLOD(LOD &l);
		virtual void ApplyCollisionGeometry(CollisionGeometry &c);
	};

} // namespace SceneGraph
