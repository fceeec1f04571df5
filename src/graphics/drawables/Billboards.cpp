#include "graphics/drawables/Billboards.h"

#include "graphics/Mappable.h"
#include "graphics/MeshObject.h"
#include "graphics/Renderer.h"
#include "graphics/VertexBuffer.h"
#include "graphics/VertexList.h"

namespace Graphics::Drawables {

	namespace {
		constexpr VertexAttribSet BILLBOARD_ATTRIBS = VertexAttrib::VERTEX | VertexAttrib::COLOR;
	}

	Billboards::Billboards() :
		m_list(new VertexList(BILLBOARD_ATTRIBS))
	{
	}

	Billboards::~Billboards() = default;

	VertexFormatDesc Billboards::GetVertexFormatDesc() const
	{
		return VertexFormatDesc::FromAttribSet(BILLBOARD_ATTRIBS);
	}

	void Billboards::SetData(int count, const vector3f *positions, const Color *colors, const matrix4x4f &view, float size)
	{
		Build(count, positions, colors, Color(), view, size);
	}

	void Billboards::SetData(int count, const vector3f *positions, const matrix4x4f &view, const Color &color, float size)
	{
		Build(count, positions, nullptr, color, view, size);
	}

	void Billboards::Build(int count, const vector3f *positions, const Color *colors, const Color &color, const matrix4x4f &view, float size)
	{
		if (count <= 0) return;
		m_list->Clear(6 * count);
		const float s = size * 0.5f;
		// The view's first two rows are the camera's right and up axes in the points' space.
		const vector3f right(view[0], view[4], view[8]), up(view[1], view[5], view[9]);
		const vector3f a = (right + up) * s, b = (right - up) * s;
		for (int i = 0; i < count; ++i) {
			const vector3f &p = positions[i];
			const Color &c = colors ? colors[i] : color;
			// Top-left, bottom-left, top-right; top-right, bottom-left, bottom-right.
			for (const vector3f &v : { p - b, p - a, p + a, p + a, p - a, p + b })
				m_list->Add(v, c);
		}
		if (m_mesh && m_mesh->GetVertexBuffer()->GetCapacity() < uint32_t(6 * count)) m_mesh.Reset();
		m_dirty = true;
	}

	void Billboards::Draw(Renderer *r, Material *material)
	{
		if (m_list->IsEmpty()) return;
		if (!m_mesh) {
			m_mesh.Reset(r->CreateMeshObjectFromArray(m_list.get(), nullptr, BufferUsage::STATIC));
			m_dirty = false;
		} else if (m_dirty) {
			m_dirty = false;
			m_list->WriteToBuffer(m_mesh->GetVertexBuffer());
		}
		if (m_mesh) r->DrawMesh(m_mesh.Get(), material);
	}

} // namespace Graphics::Drawables
