/*
 * Lets callers map and fill vertex memory on the heap. Only writes through a mapped pointer reach
 * it, as BufferData and UploadRange do nothing.
 */
#pragma once
// A vertex buffer of the renderer that draws nothing: count × stride bytes of heap storage.

#include "graphics/VertexBuffer.h"

#include <memory>

namespace Graphics::Dummy {

	class VertexBuffer : public Graphics::VertexBuffer {
	public:
		// The cast to size_t comes before the multiplication: with a 64-bit size_t, 100,000,000 *
		// 64 gives 6,400,000,000, which would not fit in 32 bits. The bytes start uninitialized.
		VertexBuffer(BufferUsage usage, uint32_t numVertices, uint32_t stride) :
			m_buffer(new uint8_t[size_t(numVertices) * stride])
		{
			m_size = numVertices;
			m_capacity = numVertices;
			m_stride = stride;
			m_usage = usage;
		}

		void Unmap() override { m_mapMode = BufferMapMode::NONE; }
		void UnmapRange(bool) override { m_mapMode = BufferMapMode::NONE; }
		void UploadRange(uint32_t, uint32_t) override {}
		void BufferData(size_t, void *) override {}
		void Reset() override {}
		void Bind() override {}
		void Release() override {}

	protected:
		uint8_t *MapInternal(BufferMapMode mode) override
		{
			m_mapMode = mode;
			return m_buffer.get();
		}
		uint8_t *MapRangeInternal(BufferMapMode mode, uint32_t offset, uint32_t) override
		{
			m_mapMode = mode;
			// offset counts bytes, not vertices: vertex 3 at stride 24 starts at 72. It is not
			// checked against the size.
			return m_buffer.get() + offset;
		}

	private:
		std::unique_ptr<uint8_t[]> m_buffer;
	};

} // namespace Graphics::Dummy
