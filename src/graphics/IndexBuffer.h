#pragma once
// A GPU index buffer of 16- or 32-bit indices: size allocated, index count drawn.

#include "graphics/Mappable.h"

#include <cstddef>
#include <cstdint>

namespace Graphics {

	class IndexBuffer : public Mappable {
	public:
		IndexBuffer(uint32_t size, BufferUsage usage, IndexBufferSize elementSize) :
			m_size(size), m_indexCount(size), m_elementSize(elementSize), m_usage(usage) {}
		virtual ~IndexBuffer() {}

		virtual void Unmap() = 0;
		// Mappings of the whole buffer as 32-bit or 16-bit indices; end them with Unmap.
		virtual uint32_t *MapInternal32(BufferMapMode mode) = 0;
		virtual uint16_t *MapInternal16(BufferMapMode mode) = 0;
		virtual void BufferData(size_t size, void *data) = 0;
		virtual void Bind() = 0;
		virtual void Release() = 0;

		uint32_t *Map(BufferMapMode mode) { return MapInternal32(mode); }
		uint16_t *Map16(BufferMapMode mode) { return MapInternal16(mode); }

		// Indices drawn: min(count, size).
		void SetIndexCount(uint32_t count);

		uint32_t GetSize() const { return m_size; }
		uint32_t GetIndexCount() const { return m_indexCount; }
		IndexBufferSize GetElementSize() const { return m_elementSize; }
		BufferUsage GetUsage() const { return m_usage; }

	protected:
		uint32_t m_size;
		uint32_t m_indexCount;
		IndexBufferSize m_elementSize;
		BufferUsage m_usage;
	};

} // namespace Graphics
