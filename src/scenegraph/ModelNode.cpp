/*
 * Lets a whole model be drawn as a leaf of another model's graph, by passing each Render call on
 * with NODE_SINGLE_PASS added to the node mask.
 */
#include "scenegraph/ModelNode.h"

#include "graphics/Renderer.h"
#include "scenegraph/Model.h"

namespace SceneGraph {

	ModelNode::ModelNode(Model *m) :
		Node(m->GetRenderer()), m_model(m) {}

	ModelNode::ModelNode(const ModelNode &source, NodeCopyCache *cache) :
		Node(source, cache), m_model(source.m_model) {}

	void ModelNode::Render(const matrix4x4f &trans, const RenderData *rd)
	{
		// rd must not be null. Changing a copy keeps the extra bit away from the host's other
		// nodes.
		RenderData data = *rd;
		data.nodemask |= NODE_SINGLE_PASS;
		m_model->Render(trans, &data);
	}

	void ModelNode::Render(const std::vector<matrix4x4f> &trans, const RenderData *rd)
	{
		RenderData data = *rd;
		data.nodemask |= NODE_SINGLE_PASS;
		m_model->Render(m_renderer->GetTransform(), trans, &data);
	}

} // namespace SceneGraph
