/*
 * Keeps a CPU list of coloured points that SetData replaces whole and Draw hands to the renderer
 * on each call; the dirty flag only reports whether the latest data has been drawn.
 */
#include "graphics/drawables/Lines.h"

#include "graphics/Renderer.h"
#include "graphics/VertexList.h"

namespace Graphics::Drawables {

	Lines::Lines() :
		m_list(new VertexList(VertexAttrib::VERTEX | VertexAttrib::COLOR)) {}
	Lines::~Lines() = default;

	void Lines::SetData(int count, const vector3f *positions, const Color &color)
	{
		m_dirty = true;
		// A negative count is treated as zero: the list is emptied and the loop adds nothing.
		m_list->Clear(count > 0 ? count : 0);
		for (int i = 0; i < count; ++i)
			m_list->Add(positions[i], color);
	}

	void Lines::SetData(int count, const vector3f *positions, const Color *colors)
	{
		m_dirty = true;
		m_list->Clear(count > 0 ? count : 0);
		for (int i = 0; i < count; ++i)
			m_list->Add(positions[i], colors[i]);
	}

	void Lines::Draw(Renderer *r, Material *material)
	{
		// An empty list returns before m_dirty is cleared, so IsDirty stays true.
		if (m_list->IsEmpty()) return;
		r->DrawBuffer(m_list.get(), material);
		m_dirty = false;
	}

	VertexFormatDesc Lines::GetVertexFormatDesc() const
	{
		return VertexFormatDesc::FromAttribSet(m_list->GetAttributeSet());
	}

} // namespace Graphics::Drawables
