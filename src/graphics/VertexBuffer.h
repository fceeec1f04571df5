#pragma once
// A GPU vertex buffer: capacity vertices of stride bytes, of which size are in use.

#include "graphics/Mappable.h"

#include <cstddef>
#include <cstdint>

namespace Graphics {

	class VertexBuffer : public Mappable {
	public:
		virtual ~VertexBuffer() {}

		// Typed mapping of the whole buffer; end it with Unmap.
		template <typename T>
		T *Map(BufferMapMode mode)
		{
			return reinterpret_cast<T *>(MapInternal(mode));
		}
		// Typed mapping of a byte range; end it with UnmapRange.
		template <typename T>
		T *MapRange(BufferMapMode mode, uint32_t offset, uint32_t size)
		{
			return reinterpret_cast<T *>(MapRangeInternal(mode, offset, size));
		}

		virtual void Unmap() = 0;
		// Ends a range mapping; with flush the range is uploaded.
		virtual void UnmapRange(bool flush) = 0;
		// Uploads a byte range of the CPU copy.
		virtual void UploadRange(uint32_t offset, uint32_t size) = 0;
		// Replaces the whole store of a dynamic buffer with the given bytes.
		virtual void BufferData(size_t size, void *data) = 0;
		// Re-allocates the store of capacity × stride bytes without data.
		virtual void Reset() = 0;
		virtual void Bind() = 0;
		virtual void Release() = 0;

		// True and size = count when count fits the capacity; otherwise false, size unchanged.
		bool SetVertexCount(uint32_t count);

		uint32_t GetSize() const { return m_size; }
		uint32_t GetCapacity() const { return m_capacity; }
		uint32_t GetStride() const { return m_stride; }
		BufferUsage GetUsage() const { return m_usage; }

	protected:
		virtual uint8_t *MapInternal(BufferMapMode mode) = 0;
		virtual uint8_t *MapRangeInternal(BufferMapMode mode, uint32_t offset, uint32_t size) = 0;

		uint32_t m_size = 0;
		uint32_t m_capacity = 0;
		uint32_t m_stride = 0;
		BufferUsage m_usage = BufferUsage::STATIC;
	};

} // namespace Graphics
