#pragma once
// A uniform buffer of the renderer that draws nothing: size bytes of heap storage.

#include "graphics/UniformBuffer.h"

#include <memory>

namespace Graphics::Dummy {

	class UniformBuffer : public Graphics::UniformBuffer {
	public:
		UniformBuffer(uint32_t size, BufferUsage usage) :
			Graphics::UniformBuffer(size, usage), m_buffer(new uint8_t[size]) {}

		void Unmap() override { m_mapMode = BufferMapMode::NONE; }
		void BufferData(size_t, const void *) override {}

	protected:
		void *MapInternal(BufferMapMode mode) override
		{
			m_mapMode = mode;
			return m_buffer.get();
		}

	private:
		std::unique_ptr<uint8_t[]> m_buffer;
	};

} // namespace Graphics::Dummy
