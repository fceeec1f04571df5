#pragma once
// A large uniform buffer handed out draw by draw during a frame: every allocation lands in a CPU
// copy at a 256-byte aligned offset, Flush copies what is new to the GPU in one mapped range,
// and Reset starts the next frame with fresh storage.

#include "graphics/opengl/UniformBuffer.h"

#include <cstdint>
#include <memory>

namespace Graphics::OGL {

	class UniformLinearBuffer : public UniformBuffer {
	public:
		static constexpr uint32_t ALIGNMENT = 256;
		static uint32_t AlignSize(uint32_t size) { return (size + ALIGNMENT - 1) & ~(ALIGNMENT - 1); }

		explicit UniformLinearBuffer(uint32_t capacity);
		~UniformLinearBuffer() override;

		// Copies size bytes in; the caller must have checked GetFreeSize() >= size.
		UniformBufferBinding Allocate(const void *data, uint32_t size);
		// Room for size bytes to fill before Unmap; the binding of the range goes to out.
		void *Allocate(uint32_t size, UniformBufferBinding &out);
		void Unmap() override;

		// Uploads the bytes handed out since the last flush; no GL call when there are none.
		void Flush();
		// Empties the buffer and orphans its GPU storage.
		void Reset();

		uint32_t GetUsedSize() const { return m_size; }
		uint32_t GetFreeSize() const { return m_capacity - m_size; }
		uint32_t GetFlushedSize() const { return m_flushed; }
		uint32_t GetNumAllocations() const { return m_allocations; }

	private:
		std::unique_ptr<uint8_t[]> m_shadow;
		uint32_t m_flushed = 0;
		uint32_t m_allocations = 0;
	};

} // namespace Graphics::OGL
