/*
 * Turns a string into a lit, alpha-blended mesh. The constructor loads the font texture, font and
 * material once; SetText rebuilds the vertex list and mesh from them, and Render draws the mesh if
 * there is one.
 */
#include "scenegraph/TextLabel3D.h"

#include "graphics/Material.h"
#include "graphics/Mappable.h"
#include "graphics/MeshObject.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/TextureLoader.h"
#include "graphics/VertexList.h"
#include "graphics/shaders/Shader.h"
#include "scenegraph/DistanceFieldFont.h"

namespace Graphics::Drawables {

	TextLabel3D::TextLabel3D(Renderer *r, const std::string &text)
	{
		Texture *tex = TextureLoader("fonts/label3d.dds", LINEAR_CLAMP, true, true, true, true, true).GetOrCreateTexture(r, "model");
		m_font.Reset(new Text::DistanceFieldFont("fonts/sdf_definition.txt", tex));
		// The font picks the list's vertex layout, so GetVertexFormatDesc, which the material is
		// created with, has to describe the same attributes.
		m_list.reset(m_font->CreateVertexArray());

		MaterialDescriptor desc;
		desc.textures = 1;
		desc.alphaTest = true;
		desc.lighting = true;
		RenderStateDesc rsd;
		rsd.blendMode = BlendMode::ALPHA;
		rsd.cullMode = CullMode::BACK;
		rsd.primitiveType = PrimitiveType::TRIANGLES;
		rsd.depthTest = true;
		rsd.depthWrite = false;
		m_material.Reset(r->CreateMaterial("label", desc, rsd, GetVertexFormatDesc()));
		m_material->diffuse = Color::WHITE;
		m_material->specular = Color::WHITE;
		m_material->emissive = Color(38, 38, 38, 255);
		m_material->SetTexture(OGL::HashName("texture0"), tex);
		// Comes last because SetText needs the font and the vertex list.
		SetText(r, text);
	}

	TextLabel3D::~TextLabel3D() = default;

	void TextLabel3D::SetText(Renderer *r, const std::string &text)
	{
		m_list->Clear();
		// Dropped before the empty check, so an empty string removes the old label and Render then
		// draws nothing.
		m_mesh.reset();
		if (text.empty()) return;
		m_font->GetGeometry(*m_list, text, vector2f(0.0f, 0.0f));
		if (!m_list->IsEmpty())
			m_mesh.reset(r->CreateMeshObjectFromArray(m_list.get(), nullptr, BufferUsage::STATIC));
	}

	void TextLabel3D::Render(Renderer *r, const matrix4x4f &transform)
	{
		if (!m_mesh) return;
		r->SetTransform(transform);
		r->DrawMesh(m_mesh.get(), m_material.Get());
	}

	// The list is kept after the upload, so this counts the vertices of the current text.
	uint32_t TextLabel3D::GetNumVertices() const { return m_list->GetNumVerts(); }

	VertexFormatDesc TextLabel3D::GetVertexFormatDesc() const
	{
		return VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX | VertexAttrib::NORMAL | VertexAttrib::UV0);
	}

} // namespace Graphics::Drawables
