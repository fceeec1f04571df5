/*
 * Turns a string into a glyph mesh and draws it, alpha blended, with a material made once at
 * construction. SetText rebuilds the geometry and then the mesh; Render draws whatever mesh the
 * last SetText left.
 */
#include "scenegraph/Label3D.h"

#include "graphics/MaterialDescriptor.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "scenegraph/NodeVisitor.h"
#include "scenegraph/TextureSlots.h"

namespace SceneGraph {

	// The geometry is made from the parameter because m_geometry is declared, and so initialised,
	// before m_font.
	Label3D::Label3D(Graphics::Renderer *r, RefCountedPtr<Text::DistanceFieldFont> font) :
		Node(r, NODE_TRANSPARENT), m_geometry(font->CreateVertexArray()), m_font(font)
	{
		Graphics::MaterialDescriptor desc;
		desc.alphaTest = true;
		desc.lighting = true;
		desc.textures = 1;
		Graphics::RenderStateDesc state;
		state.blendMode = Graphics::BlendMode::ALPHA;
		state.cullMode = Graphics::CullMode::BACK;
		state.primitiveType = Graphics::PrimitiveType::TRIANGLES;
		state.depthTest = true;
		// Blended glyph edges must not write depth, or they would hide things drawn behind them
		// later.
		state.depthWrite = false;
		state.scissorTest = false;
		m_material.Reset(r->CreateMaterial("label", desc, state, Graphics::VertexFormatDesc::FromAttribSet(m_geometry->GetAttributeSet())));
		m_material->SetTexture(TextureSlots::texture0, font->GetTexture());
		m_material->diffuse = Color(255, 255, 255, 255);
		m_material->specular = Color(255, 255, 255, 255);
		m_material->emissive = Color(38, 38, 38, 255);
	}

	Label3D::Label3D(const Label3D &source, NodeCopyCache *cache) :
		Node(source, cache),
		m_material(source.m_material),
		m_geometry(source.m_font->CreateVertexArray()),
		m_font(source.m_font)
	{
	}

	// The cache is not consulted, so each call gives a separate label with its own text.
	Node *Label3D::Clone(NodeCopyCache *) { return new Label3D(*this, nullptr); }

	void Label3D::Accept(NodeVisitor &v) { v.ApplyLabel(*this); }

	void Label3D::SetText(const std::string &text)
	{
		// Both are emptied before the early returns, so an old text cannot stay visible.
		m_geometry->Clear();
		m_mesh.Reset();
		if (text.empty()) return;
		m_font->GetGeometry(*m_geometry, text, vector2f(0.0f, 0.0f));
		if (m_geometry->IsEmpty()) return;
		m_mesh.Reset(m_renderer->CreateMeshObjectFromArray(m_geometry.get(), nullptr, Graphics::BufferUsage::STATIC));
	}

	void Label3D::Render(const matrix4x4f &trans, const RenderData *)
	{
		if (!m_mesh) return;
		m_renderer->SetTransform(trans);
		m_renderer->DrawMesh(m_mesh.Get(), m_material.Get());
	}

} // namespace SceneGraph
