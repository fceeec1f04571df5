/*
 * Limits the count in use to the capacity, without touching storage.
 */
#include "graphics/VertexBuffer.h"

namespace Graphics {

	bool VertexBuffer::SetVertexCount(uint32_t count)
	{
		if (count > m_capacity) return false;
		m_size = count;
		return true;
	}

} // namespace Graphics
