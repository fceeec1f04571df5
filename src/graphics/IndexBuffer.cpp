/*
 * Limits the drawn count to the allocation: 12 of 10 becomes 10.
 */
#include "graphics/IndexBuffer.h"

#include <algorithm>

namespace Graphics {

	void IndexBuffer::SetIndexCount(uint32_t count)
	{
		m_indexCount = std::min(count, m_size);
	}

} // namespace Graphics
