#pragma once
// A GL vertex buffer. A dynamic buffer keeps a CPU copy that mapping hands out; the copy reaches
// the GL when the mapping ends (Unmap, UnmapRange with flush) or through UploadRange. A static
// buffer is mapped straight from the GL.

#include "graphics/VertexBuffer.h"
#include "graphics/opengl/GLBufferBase.h"

#include <cstdint>
#include <memory>

namespace Graphics::OGL {

	class VertexBuffer : public Graphics::VertexBuffer, public GLBufferBase {
	public:
		VertexBuffer(BufferUsage usage, uint32_t numVertices, uint32_t stride);
		~VertexBuffer() override;

		void Unmap() override;
		void UnmapRange(bool flush) override;
		void UploadRange(uint32_t offset, uint32_t size) override;
		void BufferData(size_t size, void *data) override;
		void Reset() override;
		void Bind() override;
		void Release() override;

		// The CPU copy of a dynamic buffer (null for a static one).
		const uint8_t *GetShadow() const { return m_shadow.get(); }

	protected:
		uint8_t *MapInternal(BufferMapMode mode) override;
		uint8_t *MapRangeInternal(BufferMapMode mode, uint32_t offset, uint32_t size) override;

	private:
		uint32_t UsageHint() const;

		std::unique_ptr<uint8_t[]> m_shadow;
		uint64_t m_mappedOffset = 0;
		uint64_t m_mappedSize = 0;
	};

} // namespace Graphics::OGL
