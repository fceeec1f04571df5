#pragma once
// An index buffer of the renderer that draws nothing: heap storage of 16- or 32-bit indices.

#include "graphics/IndexBuffer.h"

#include <memory>

namespace Graphics::Dummy {

	class IndexBuffer : public Graphics::IndexBuffer {
	public:
		IndexBuffer(uint32_t size, BufferUsage usage, IndexBufferSize elementSize) :
			Graphics::IndexBuffer(size, usage, elementSize)
		{
			if (elementSize == INDEX_BUFFER_32BIT)
				m_buffer32.reset(new uint32_t[size]);
			else
				m_buffer16.reset(new uint16_t[size]);
		}

		void Unmap() override { m_mapMode = BufferMapMode::NONE; }
		// Null when the buffer holds the other width.
		uint32_t *MapInternal32(BufferMapMode mode) override
		{
			m_mapMode = mode;
			return m_buffer32.get();
		}
		uint16_t *MapInternal16(BufferMapMode mode) override
		{
			m_mapMode = mode;
			return m_buffer16.get();
		}
		void BufferData(size_t, void *) override {}
		void Bind() override {}
		void Release() override {}

	private:
		std::unique_ptr<uint32_t[]> m_buffer32;
		std::unique_ptr<uint16_t[]> m_buffer16;
	};

} // namespace Graphics::Dummy
