/*
 * Picks one detail level for each placement from its estimated size in pixels and leaves the
 * drawing to that child. AddLevel keeps m_pixelSizes and the child list in step, index for index,
 * and both Render forms go through NumLevels and ChooseLevel. The choice is made afresh on each
 * call, so nothing is remembered between frames.
 */
#include "scenegraph/LOD.h"

#include "core/FormatString.h"
#include "graphics/Graphics.h"
#include "graphics/Renderer.h"
#include "scenegraph/NodeCopyCache.h"
#include "scenegraph/NodeVisitor.h"

#include <algorithm>

namespace SceneGraph {

	LOD::LOD(Graphics::Renderer *r) :
		Group(r) {}

	LOD::LOD(const LOD &source, NodeCopyCache *cache) :
		Group(source, cache), m_pixelSizes(source.m_pixelSizes) {}

	Node *LOD::Clone(NodeCopyCache *cache) { return cache->Copy<LOD>(this); }

	void LOD::Accept(NodeVisitor &v) { v.ApplyLOD(*this); }

	void LOD::AddLevel(Group *child, float pixelSize)
	{
		m_pixelSizes.push_back(uint32_t(pixelSize));
		if (child->GetName().empty()) {
			const FormatArgT<float> arg(nullptr, pixelSize);
			const FormatArg *args[] = { &arg };
			child->SetName(FormatString("%0{f.0}", 1, args));
		}
		AddChild(child);
	}

	// A damaged compiled model may hold more sizes than children or the reverse: only the levels
	// that have both are ever chosen.
	unsigned int LOD::NumLevels() const
	{
		return unsigned(std::min(m_pixelSizes.size(), m_children.size()));
	}

	unsigned int LOD::ChooseLevel(const matrix4x4f &trans, float boundingRadius, unsigned int levels) const
	{
		const vector3f t = trans.GetTranslate();
		const float d = t.Length();
		const float height = float(m_renderer->GetWindowHeight());
		const float pixrad = (height * boundingRadius) / (d * Graphics::GetFovFactor());
		// The scan runs from the finest level to the coarsest, so the lowest matching index wins.
		// With sizes 10, 50 and 200, a radius of 30 pixels picks 2, then 1, and stays there; a
		// radius of 300 matches none and keeps 2.
		unsigned int chosen = levels - 1;
		for (int i = int(levels) - 1; i >= 0; --i)
			if (float(m_pixelSizes[i]) > pixrad)
				chosen = unsigned(i);
		return chosen;
	}

	void LOD::Render(const matrix4x4f &trans, const RenderData *rd)
	{
		const unsigned int levels = NumLevels();
		if (levels == 0 || !m_renderer) return;
		m_children[ChooseLevel(trans, rd->boundingRadius, levels)]->Render(trans, rd);
	}

	void LOD::Render(const std::vector<matrix4x4f> &trans, const RenderData *rd)
	{
		const unsigned int levels = NumLevels();
		if (levels == 0 || !m_renderer) return;
		// Placements are sorted by level first, so each level in use is drawn once with its whole
		// batch.
		std::vector<std::vector<matrix4x4f>> perLevel(levels);
		for (auto &list : perLevel)
			list.reserve(trans.size());
		for (const matrix4x4f &t : trans)
			perLevel[ChooseLevel(t, rd->boundingRadius, levels)].push_back(t);
		for (unsigned int i = 0; i < levels; ++i)
			if (!perLevel[i].empty())
				m_children[i]->Render(perLevel[i], rd);
	}

} // namespace SceneGraph
