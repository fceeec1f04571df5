#pragma once
// A leaf that draws another model (the model viewer mounts a test gun on gun tags this way). It
// holds no reference: its user removes it before the embedded model goes away.

#include "scenegraph/Node.h"

namespace SceneGraph {

	class Model;

	class ModelNode : public Node {
	public:
		explicit ModelNode(Model *m);
		ModelNode(const ModelNode &source, NodeCopyCache *cache);

		// Shared between a graph and its clones.
		Node *Clone(NodeCopyCache *cache) override { return this; }
		const char *GetTypeName() const override { return "ModelNode"; }
		// Draws the embedded model in the host's current pass only, at the renderer's transform.
		void Render(const matrix4x4f &trans, const RenderData *rd) override;
		void Render(const std::vector<matrix4x4f> &trans, const RenderData *rd) override;

		Model *GetModel() const { return m_model; }

	private:
		Model *m_model;
	};

} // namespace SceneGraph
