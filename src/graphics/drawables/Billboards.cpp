/*
 * Expands points into camera-facing quads on the CPU. Both SetData overloads feed Build, which
 * refills the list held by m_mesh and reports the change; Draw then hands over to m_mesh. The
 * corners are fixed with the view passed to SetData, so a turned camera needs a new SetData call.
 */
#include "graphics/drawables/Billboards.h"

#include "graphics/VertexList.h"

namespace Graphics::Drawables {

	namespace {
		constexpr VertexAttribSet kBillboardAttribs = VertexAttrib::VERTEX | VertexAttrib::COLOR;
	}

	Billboards::Billboards() :
		m_mesh(kBillboardAttribs)
	{
	}

	Billboards::~Billboards() = default;

	VertexFormatDesc Billboards::GetVertexFormatDesc() const
	{
		return VertexFormatDesc::FromAttribSet(kBillboardAttribs);
	}

	void Billboards::SetData(int count, const vector3f *positions, const Color *colors, const matrix4x4f &view, float size)
	{
		// The default Color only fills the parameter; it is used just when colors is null.
		Build(count, positions, colors, Color(), view, size);
	}

	void Billboards::SetData(int count, const vector3f *positions, const matrix4x4f &view, const Color &color, float size)
	{
		Build(count, positions, nullptr, color, view, size);
	}

	void Billboards::Build(int count, const vector3f *positions, const Color *colors, const Color &color, const matrix4x4f &view, float size)
	{
		if (count <= 0) return;
		VertexList &list = m_mesh.GetList();
		list.Clear(6 * count);
		const float s = size * 0.5f;
		// The view's first two rows are the camera's right and up axes in the points' space.
		const vector3f right(view[0], view[4], view[8]), up(view[1], view[5], view[9]);
		// These are the half diagonals. With size 2, right (1,0,0) and up (0,1,0), a is (1,1,0)
		// and b is (1,-1,0), so p - b is the top-left corner.
		const vector3f a = (right + up) * s, b = (right - up) * s;
		for (int i = 0; i < count; ++i) {
			const vector3f &p = positions[i];
			const Color &c = colors ? colors[i] : color;
			// Top-left, bottom-left, top-right; top-right, bottom-left, bottom-right.
			for (const vector3f &v : { p - b, p - a, p + a, p + a, p - a, p + b })
				list.Add(v, c);
		}
		// Must follow the refill, with six vertices reported per point.
		m_mesh.Changed(uint32_t(6 * count));
	}

	void Billboards::Draw(Renderer *r, Material *material) { m_mesh.Draw(r, material); }

} // namespace Graphics::Drawables
