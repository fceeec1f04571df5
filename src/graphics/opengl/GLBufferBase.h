#pragma once
// The GL buffer name shared by the OpenGL vertex, index and uniform buffers.

#include <cstdint>

namespace Graphics::OGL {

	class GLBufferBase {
	public:
		uint32_t GetBufferName() const { return m_buffer; }

	protected:
		uint32_t m_buffer = 0;
	};

} // namespace Graphics::OGL
