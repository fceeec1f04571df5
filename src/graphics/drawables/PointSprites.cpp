/*
 * Turns parallel arrays of positions, colours and sizes into one vertex list and leaves upload and
 * drawing to a ListMesh. Both SetData forms refill the list and then call Changed, without which
 * Draw could go on using the old vertices of an existing mesh.
 */
#include "graphics/drawables/PointSprites.h"

#include "graphics/VertexList.h"

namespace Graphics::Drawables {

	namespace {
		// One constant serves both the list and GetVertexFormatDesc, so a material made for that
		// format matches the uploaded vertices.
		constexpr VertexAttribSet kPointAttribs = VertexAttrib::VERTEX | VertexAttrib::NORMAL | VertexAttrib::COLOR;
	}

	PointSprites::PointSprites() :
		m_mesh(kPointAttribs)
	{
	}

	PointSprites::~PointSprites() = default;

	VertexFormatDesc PointSprites::GetVertexFormatDesc() const
	{
		return VertexFormatDesc::FromAttribSet(kPointAttribs);
	}

	void PointSprites::SetData(int count, std::vector<vector3f> &&positions, std::vector<Color> &&colors, const float *sizes)
	{
		if (count <= 0) return;
		VertexList &list = m_mesh.GetList();
		// Emptied first because the sizes are appended below; old normals left in place would pair
		// the points with the wrong sizes.
		list.Clear();
		list.position = std::move(positions);
		list.diffuse = std::move(colors);
		list.normal.reserve(size_t(count));
		// A size of 2.5 is stored as the normal (2.5, 2.5, 2.5).
		for (int i = 0; i < count; ++i)
			list.normal.push_back(vector3f(sizes[i], sizes[i], sizes[i]));
		m_mesh.Changed(uint32_t(count));
	}

	void PointSprites::SetData(int count, const vector3f *positions, const Color *colors, const float *sizes)
	{
		if (count <= 0) return;
		VertexList &list = m_mesh.GetList();
		list.Clear(count);
		for (int i = 0; i < count; ++i)
			list.Add(positions[i], colors[i], vector3f(sizes[i], sizes[i], sizes[i]));
		m_mesh.Changed(uint32_t(count));
	}

	void PointSprites::Draw(Renderer *r, Material *material) { m_mesh.Draw(r, material); }

} // namespace Graphics::Drawables
