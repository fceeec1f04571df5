#pragma once
// Base of every scene-graph node: a reference-counted element of a model's tree, drawn pass by
// pass through the renderer interface and walked by visitors. Main thread only.

#include "core/Color.h"
#include "core/RefCounted.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Graphics {
	class Renderer;
}

namespace SceneGraph {

	class Group;
	class NodeCopyCache;
	class NodeVisitor;

	// Node-mask bits: the passes that draw a node (and, in RenderData::nodemask, the passes drawn).
	enum NodeMask : uint32_t {
		NODE_SOLID = 1,
		NODE_TRANSPARENT = 2,
		NODE_SINGLE_PASS = 4, // in RenderData::nodemask only: draw the given passes in one call
	};

	enum NodeFlags : uint32_t {
		NODE_FLAG_TAG = 1, // the node is one of its model's tags
		NODE_FLAG_DECAL = 2, // a decal mesh; stored with the node, nothing else depends on it
	};

	// Handed down every render call; never owned by the nodes.
	struct RenderData {
		vector3f linthrust = vector3f(0.0f, 0.0f, 0.0f); // linear thrust demand per axis
		vector3f angthrust = vector3f(0.0f, 0.0f, 0.0f); // angular thrust state per axis
		Color customColor = Color(0, 0, 0, 255);
		float boundingRadius = 0.0f; // the model's, filled in by the model for every render
		uint32_t nodemask = NODE_SOLID;
		double time = 0.0; // frame time stamp in seconds, drives thruster flicker
	};

	class Node : public RefCounted {
	public:
		explicit Node(Graphics::Renderer *r);
		Node(Graphics::Renderer *r, uint32_t nodemask);
		// Copies name, mask, flags and renderer; the copy has no parent and no holders.
		Node(const Node &source, NodeCopyCache *cache);
		virtual ~Node();

		virtual Node *Clone(NodeCopyCache *cache) = 0;
		virtual const char *GetTypeName() const { return "Node"; }
		virtual void Accept(NodeVisitor &v);
		virtual void Traverse(NodeVisitor &v) {}
		virtual void Render(const matrix4x4f &trans, const RenderData *rd) {}
		virtual void Render(const std::vector<matrix4x4f> &trans, const RenderData *rd) {}
		// This node when its name equals name exactly, else null.
		virtual Node *FindNode(const std::string &name);

		const std::string &GetName() const { return m_name; }
		void SetName(const std::string &name) { m_name = name; }
		uint32_t GetNodeMask() const { return m_nodeMask; }
		void SetNodeMask(uint32_t mask) { m_nodeMask = mask; }
		uint32_t GetNodeFlags() const { return m_flags; }
		void SetNodeFlags(uint32_t flags) { m_flags = flags; }
		Group *GetParent() const { return m_parent; }
		Graphics::Renderer *GetRenderer() const { return m_renderer; }

	protected:
		friend class Group; // keeps the parent link
		std::string m_name;
		uint32_t m_nodeMask;
		uint32_t m_flags;
		Graphics::Renderer *m_renderer;
		Group *m_parent;
	};

} // namespace SceneGraph
