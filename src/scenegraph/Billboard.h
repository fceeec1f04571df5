#pragma once
// A camera-facing point: each render appends one point to a shared vertex list, which its owner
// (the navigation lights) draws in one call.

#include "core/vector2.h"
#include "scenegraph/Node.h"

namespace Graphics {
	class VertexList;
}

namespace SceneGraph {

	class Billboard : public Node {
	public:
		Billboard(Graphics::VertexList *vertices, Graphics::Renderer *r, float size);
		// Shares the list, copies the size; the colour offset starts at (0, 0) again.
		Billboard(const Billboard &source, NodeCopyCache *cache);

		Node *Clone(NodeCopyCache *cache) override;
		const char *GetTypeName() const override { return "Billboard"; }
		void Accept(NodeVisitor &v) override;
		// Appends the point: position = the translation of trans, normal = (offset, point size).
		void Render(const matrix4x4f &trans, const RenderData *rd) override;
		void Render(const std::vector<matrix4x4f> &trans, const RenderData *rd) override {}

		void SetColorUVoffset(const vector2f &offset) { m_colorUVoffset = offset; }
		const vector2f &GetColorUVoffset() const { return m_colorUVoffset; }
		float GetSize() const { return m_size; }

	private:
		Graphics::VertexList *m_vertices;
		float m_size;
		vector2f m_colorUVoffset;
	};

} // namespace SceneGraph
