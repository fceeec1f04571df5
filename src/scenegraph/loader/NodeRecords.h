#pragma once
// The records of the node types in a compiled model: the frame (type name, node name, mask,
// flags) and each type's own fields, written from a node and read back into a new node.

namespace Serializer {
	class Writer;
}

namespace SceneGraph {

	class Model;
	class Node;
	struct NodeDatabase;

	namespace NodeRecords {

		// Appends the frame and the type's own fields (not the child count).
		void Save(Serializer::Writer &w, Node &node, Model *model);

		Node *LoadGroup(NodeDatabase &db);
		Node *LoadMatrixTransform(NodeDatabase &db);
		Node *LoadTag(NodeDatabase &db);
		Node *LoadLOD(NodeDatabase &db);
		Node *LoadStaticGeometry(NodeDatabase &db);
		Node *LoadCollisionGeometry(NodeDatabase &db);
		Node *LoadThruster(NodeDatabase &db);
		Node *LoadLabel3D(NodeDatabase &db);

	} // namespace NodeRecords

} // namespace SceneGraph
