#pragma once
// A text label laid out with the distance-field font, centred on the node's origin; it shows the
// label text of the model's skin.

#include "graphics/Material.h"
#include "graphics/MeshObject.h"
#include "graphics/VertexList.h"
#include "scenegraph/DistanceFieldFont.h"
#include "scenegraph/Node.h"

#include <memory>
#include <string>

namespace SceneGraph {

	class Label3D : public Node {
	public:
		Label3D(Graphics::Renderer *r, RefCountedPtr<Text::DistanceFieldFont> font);
		// Shares material and font; shows nothing until its text is set again.
		Label3D(const Label3D &source, NodeCopyCache *cache);

		Node *Clone(NodeCopyCache *cache) override;
		const char *GetTypeName() const override { return "Label3D"; }
		void Accept(NodeVisitor &v) override;
		void Render(const matrix4x4f &trans, const RenderData *rd) override;
		void Render(const std::vector<matrix4x4f> &trans, const RenderData *rd) override {}

		// An empty text, or one without glyphs in the font, leaves no mesh: nothing is drawn.
		void SetText(const std::string &text);

		Graphics::Material *GetMaterial() const { return m_material.Get(); }
		const Graphics::VertexList &GetGeometry() const { return *m_geometry; }
		Graphics::MeshObject *GetMeshObject() const { return m_mesh.Get(); }

	private:
		RefCountedPtr<Graphics::Material> m_material;
		std::unique_ptr<Graphics::VertexList> m_geometry;
		RefCountedPtr<Graphics::MeshObject> m_mesh; // this node is its only holder
		RefCountedPtr<Text::DistanceFieldFont> m_font;
	};

} // namespace SceneGraph
