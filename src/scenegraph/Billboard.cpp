#include "scenegraph/Billboard.h"

#include "graphics/Graphics.h"
#include "graphics/Renderer.h"
#include "graphics/VertexList.h"
#include "scenegraph/NodeVisitor.h"

#include <algorithm>

namespace SceneGraph {

	// Adds itself as one point to a shared vertex list whenever it is rendered, so copies of a
	// billboard all feed the same list.
	Billboard::Billboard(Graphics::VertexList *vertices, Graphics::Renderer *r, float size) :
		Node(r, NODE_TRANSPARENT), m_vertices(vertices), m_size(size), m_colorUVoffset(0.0f, 0.0f) {}

	Billboard::Billboard(const Billboard &source, NodeCopyCache *cache) :
		Node(source, cache), m_vertices(source.m_vertices), m_size(source.m_size), m_colorUVoffset(0.0f, 0.0f) {}

	Node *Billboard::Clone(NodeCopyCache *) { return new Billboard(*this, nullptr); }

	void Billboard::Accept(NodeVisitor &v) { v.ApplyBillboard(*this); }

	void Billboard::Render(const matrix4x4f &trans, const RenderData *)
	{
		const vector3f pos = trans.GetTranslate();
		const float d = pos.Length();
		// Nearer points grow: a window 1000 high gives factor 5 at distance 200, stays at 1 from
		// distance 1000 on and stops at 15 below about 67.
		const float scale = std::clamp(float(m_renderer->GetWindowHeight()) / d, 1.0f, 15.0f);
		const float pointSize = Graphics::GetFovFactor() * m_size * scale;
		m_vertices->Add(pos, vector3f(m_colorUVoffset.x, m_colorUVoffset.y, pointSize));
	}

} // namespace SceneGraph
