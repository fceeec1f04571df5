#include "graphics/drawables/PointSprites.h"

#include "graphics/Mappable.h"
#include "graphics/MeshObject.h"
#include "graphics/Renderer.h"
#include "graphics/VertexBuffer.h"
#include "graphics/VertexList.h"

namespace Graphics::Drawables {

	namespace {
		constexpr VertexAttribSet POINT_ATTRIBS = VertexAttrib::VERTEX | VertexAttrib::NORMAL | VertexAttrib::COLOR;
	}

	PointSprites::PointSprites() :
		m_list(new VertexList(POINT_ATTRIBS))
	{
	}

	PointSprites::~PointSprites() = default;

	VertexFormatDesc PointSprites::GetVertexFormatDesc() const
	{
		return VertexFormatDesc::FromAttribSet(POINT_ATTRIBS);
	}

	void PointSprites::SetData(int count, std::vector<vector3f> &&positions, std::vector<Color> &&colors, const float *sizes)
	{
		if (count <= 0) return;
		m_list->Clear();
		m_list->position = std::move(positions);
		m_list->diffuse = std::move(colors);
		m_list->normal.reserve(size_t(count));
		for (int i = 0; i < count; ++i)
			m_list->normal.push_back(vector3f(sizes[i], sizes[i], sizes[i]));
		DropSmallMesh(count);
	}

	void PointSprites::SetData(int count, const vector3f *positions, const Color *colors, const float *sizes)
	{
		if (count <= 0) return;
		m_list->Clear(count);
		for (int i = 0; i < count; ++i)
			m_list->Add(positions[i], colors[i], vector3f(sizes[i], sizes[i], sizes[i]));
		DropSmallMesh(count);
	}

	void PointSprites::DropSmallMesh(int count)
	{
		m_dirty = true;
		if (m_mesh && m_mesh->GetVertexBuffer()->GetCapacity() < uint32_t(count)) m_mesh.Reset();
	}

	void PointSprites::Draw(Renderer *r, Material *material)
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
