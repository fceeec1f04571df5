#pragma once
// A GL uniform buffer object, and the range of one that a material or the lights bind.

#include "graphics/UniformBuffer.h"
#include "graphics/opengl/GLBufferBase.h"

#include <cstddef>
#include <cstdint>

namespace Graphics::OGL {

	class UniformBuffer : public Graphics::UniformBuffer, public GLBufferBase {
	public:
		// size bytes of storage without data; a non-static usage is GL_DYNAMIC_DRAW.
		UniformBuffer(uint32_t size, BufferUsage usage);
		~UniformBuffer() override;

		// Unmaps and unbinds.
		void Unmap() override;
		// Replaces the first size bytes; the size field stays.
		void BufferData(size_t size, const void *data) override;
		// glBindBufferRange on GL_UNIFORM_BUFFER at index.
		void BindRange(uint32_t index, uint32_t offset, uint32_t size);
		void Release();

	protected:
		// Maps the whole buffer, read-only for READ, write-only otherwise; stays bound.
		void *MapInternal(BufferMapMode mode) override;
	};

	// A byte range of a uniform buffer (null buffer: nothing bound).
	struct UniformBufferBinding {
		UniformBuffer *buffer = nullptr;
		uint32_t offset = 0;
		uint32_t size = 0;

		bool operator==(const UniformBufferBinding &o) const { return buffer == o.buffer && offset == o.offset && size == o.size; }
		bool operator!=(const UniformBufferBinding &o) const { return !(*this == o); }
	};

} // namespace Graphics::OGL
