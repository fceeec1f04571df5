#pragma once
// A group that draws one child chosen by the model's projected size on screen. Children run from
// the coarsest level to the finest, each with the pixel size below which it is drawn.

#include "scenegraph/Group.h"

#include <cstdint>
#include <vector>

namespace SceneGraph {

	class LOD : public Group {
	public:
		explicit LOD(Graphics::Renderer *r);
		LOD(const LOD &source, NodeCopyCache *cache);

		Node *Clone(NodeCopyCache *cache) override;
		const char *GetTypeName() const override { return "LOD"; }
		void Accept(NodeVisitor &v) override;
		void Render(const matrix4x4f &trans, const RenderData *rd) override;
		void Render(const std::vector<matrix4x4f> &trans, const RenderData *rd) override;

		// Appends the size (truncated) and the child; an unnamed child is named after the size.
		void AddLevel(Group *child, float pixelSize);
		// The compiled-model reader rebuilds the sizes beside the children it adds.
		void SetPixelSizes(const std::vector<uint32_t> &sizes) { m_pixelSizes = sizes; }
		const std::vector<uint32_t> &GetPixelSizes() const { return m_pixelSizes; }

	private:
		// The level for a projected radius: the first whose size exceeds it, else the finest.
		// Never beyond the last child nor the last size.
		unsigned int ChooseLevel(const matrix4x4f &trans, float boundingRadius, unsigned int levels) const;
		unsigned int NumLevels() const;

		std::vector<uint32_t> m_pixelSizes;
	};

} // namespace SceneGraph
