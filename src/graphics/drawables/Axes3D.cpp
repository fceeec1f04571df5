/*
 * Builds a static mesh of three coloured lines with a matching material, and draws them together.
 * The constructor makes both through the renderer, and Draw only submits them. GetAxes3DDrawable
 * shares a single instance, so the renderer passed on later calls isn't used.
 */
#include "graphics/drawables/Axes3D.h"

#include "graphics/Material.h"
#include "graphics/Mappable.h"
#include "graphics/MeshObject.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/VertexList.h"

namespace Graphics::Drawables {

	Axes3D::Axes3D(Renderer *r)
	{
		VertexList list(VertexAttrib::VERTEX | VertexAttrib::COLOR, 6);
		const Color red(255, 0, 0, 255), green(0, 255, 0, 255), blue(0, 0, 255, 255);
		const vector3f origin(0.0f, 0.0f, 0.0f);
		// Vertices go in pairs, one line each, and both ends carry the same colour so it stays
		// uniform along the axis.
		list.Add(origin, red);
		list.Add(vector3f(1.0f, 0.0f, 0.0f), red);
		list.Add(origin, green);
		list.Add(vector3f(0.0f, 1.0f, 0.0f), green);
		list.Add(origin, blue);
		list.Add(vector3f(0.0f, 0.0f, 1.0f), blue);
		m_format = VertexFormatDesc::FromAttribSet(list.GetAttributeSet());
		m_mesh.reset(r->CreateMeshObjectFromArray(&list, nullptr, BufferUsage::STATIC));

		RenderStateDesc rsd;
		rsd.blendMode = BlendMode::SOLID;
		rsd.cullMode = CullMode::NONE;
		rsd.primitiveType = PrimitiveType::LINES;
		rsd.depthTest = true;
		// Nearer geometry hides the axes, but they leave no depth that could hide later drawing.
		rsd.depthWrite = false;
		// Uses the mesh's own format, so shader inputs and vertex data agree.
		m_material.Reset(r->CreateMaterial("vtxColor", MaterialDescriptor(), rsd, m_format));
	}

	Axes3D::~Axes3D() = default;

	void Axes3D::Draw(Renderer *r)
	{
		if (m_mesh && m_material) r->DrawMesh(m_mesh.get(), m_material.Get());
	}

	Axes3D *GetAxes3DDrawable(Renderer *r)
	{
		// Lives until the process ends: its GL objects are not released at exit on purpose, as
		// the context may already be gone by then.
		static Axes3D *axes = new Axes3D(r);
		return axes;
	}

} // namespace Graphics::Drawables
