#pragma once
// A GL index buffer of 16- or 32-bit indices; a dynamic one keeps a CPU copy of its indices that
// Unmap uploads whole.

#include "graphics/IndexBuffer.h"
#include "graphics/opengl/GLBufferBase.h"

#include <cstdint>
#include <memory>

namespace Graphics::OGL {

	class IndexBuffer : public Graphics::IndexBuffer, public GLBufferBase {
	public:
		IndexBuffer(uint32_t size, BufferUsage usage, IndexBufferSize elementSize);
		~IndexBuffer() override;

		void Unmap() override;
		uint32_t *MapInternal32(BufferMapMode mode) override;
		uint16_t *MapInternal16(BufferMapMode mode) override;
		void BufferData(size_t size, void *data) override;
		void Bind() override;
		void Release() override;

		uint32_t GetIndexBytes() const { return m_elementSize == INDEX_BUFFER_32BIT ? 4 : 2; }
		// GL_UNSIGNED_INT or GL_UNSIGNED_SHORT.
		uint32_t GetIndexType() const;

	private:
		void *MapStatic(BufferMapMode mode);

		std::unique_ptr<uint32_t[]> m_shadow32;
		std::unique_ptr<uint16_t[]> m_shadow16;
	};

} // namespace Graphics::OGL
