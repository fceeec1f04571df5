#pragma once
// A GPU uniform buffer of capacity bytes, size of them in use.

#include "graphics/Mappable.h"

#include <cstddef>
#include <cstdint>

namespace Graphics {

	class UniformBuffer : public Mappable {
	public:
		UniformBuffer(uint32_t size, BufferUsage usage) :
			m_size(size), m_capacity(size), m_usage(usage) {}
		virtual ~UniformBuffer() {}

		virtual void Unmap() = 0;
		virtual void BufferData(size_t size, const void *data) = 0;

		template <typename T>
		T *Map(BufferMapMode mode)
		{
			return reinterpret_cast<T *>(MapInternal(mode));
		}

		uint32_t GetSize() const { return m_size; }
		uint32_t GetCapacity() const { return m_capacity; }
		BufferUsage GetUsage() const { return m_usage; }

	protected:
		virtual void *MapInternal(BufferMapMode mode) = 0;

		uint32_t m_size;
		uint32_t m_capacity;
		BufferUsage m_usage;
	};

	// A byte range of a uniform buffer, as bound to a material's buffer slot.
	struct BufferRange {
		uint32_t offset = 0;
		uint32_t size = 0;
	};

} // namespace Graphics
