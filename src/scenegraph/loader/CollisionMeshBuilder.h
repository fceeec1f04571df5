#pragma once
// The collision mesh of a finished model, made from its collision geometry nodes. Kept apart
// from the geometry code: the collider's box type and the scene graph's must not meet in one
// source file.

namespace SceneGraph {

	class Model;

	// The static collision geometry merged in model space, each dynamic one as a tree of its own
	// (in its node's space); sets the model's collision mesh and bounding radius.
	void CreateCollisionMesh(Model *model);

} // namespace SceneGraph
