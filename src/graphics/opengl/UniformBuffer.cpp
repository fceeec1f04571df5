/*
 * Creates, maps and fills GL uniform buffers, and hands out pieces of a large one from a CPU copy.
 * In UniformLinearBuffer, m_size is the end of the bytes handed out and m_flushed the end of those
 * already uploaded: both Allocate forms advance the first, Flush brings the second up to it, and
 * Reset returns both to 0. Data has to be in the CPU copy before Flush, and Flush has to run
 * before a draw reads it.
 */
#include "graphics/opengl/UniformBuffer.h"
#include "graphics/opengl/UniformLinearBuffer.h"

#include <GL/glew.h>

#include <cstring>

namespace Graphics::OGL {

	UniformBuffer::UniformBuffer(uint32_t size, BufferUsage usage) :
		Graphics::UniformBuffer(size, usage)
	{
		glGenBuffers(1, &m_buffer);
		glBindBuffer(GL_UNIFORM_BUFFER, m_buffer);
		glBufferData(GL_UNIFORM_BUFFER, size, nullptr, usage != BufferUsage::STATIC ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
		glBindBuffer(GL_UNIFORM_BUFFER, 0);
	}

	UniformBuffer::~UniformBuffer()
	{
		glDeleteBuffers(1, &m_buffer);
	}

	void *UniformBuffer::MapInternal(BufferMapMode mode)
	{
		glBindBuffer(GL_UNIFORM_BUFFER, m_buffer);
		m_mapMode = mode;
		return glMapBuffer(GL_UNIFORM_BUFFER, mode == BufferMapMode::READ ? GL_READ_ONLY : GL_WRITE_ONLY);
	}

	void UniformBuffer::Unmap()
	{
		// glUnmapBuffer acts on whatever is bound to the target, so the binding made by
		// MapInternal must still be in place.
		glUnmapBuffer(GL_UNIFORM_BUFFER);
		glBindBuffer(GL_UNIFORM_BUFFER, 0);
		m_mapMode = BufferMapMode::NONE;
	}

	void UniformBuffer::BufferData(size_t size, const void *data)
	{
		glBindBuffer(GL_UNIFORM_BUFFER, m_buffer);
		glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(size), data);
		glBindBuffer(GL_UNIFORM_BUFFER, 0);
	}

	void UniformBuffer::BindRange(uint32_t index, uint32_t offset, uint32_t size)
	{
		glBindBufferRange(GL_UNIFORM_BUFFER, index, m_buffer, offset, size);
	}

	void UniformBuffer::Release()
	{
		glBindBuffer(GL_UNIFORM_BUFFER, 0);
	}

	UniformLinearBuffer::UniformLinearBuffer(uint32_t capacity) :
		UniformBuffer(capacity, BufferUsage::DYNAMIC),
		m_shadow(new uint8_t[capacity])
	{
		m_size = 0;
	}

	UniformLinearBuffer::~UniformLinearBuffer() = default;

	UniformBufferBinding UniformLinearBuffer::Allocate(const void *data, uint32_t size)
	{
		const uint32_t offset = m_size;
		if (size) std::memcpy(m_shadow.get() + offset, data, size);
		// Two allocations of 100 bytes land at 0 and 256, since the step is rounded up while the
		// binding keeps size 100.
		m_size += AlignSize(size);
		++m_allocations;
		return UniformBufferBinding { this, offset, size };
	}

	void *UniformLinearBuffer::Allocate(uint32_t size, UniformBufferBinding &out)
	{
		m_mapMode = BufferMapMode::WRITE;
		const uint32_t offset = m_size;
		m_size += AlignSize(size);
		++m_allocations;
		out = UniformBufferBinding { this, offset, size };
		// Bytes written here after the next Flush stay behind, because Flush does not return to a
		// range it has passed.
		return m_shadow.get() + offset;
	}

	void UniformLinearBuffer::Unmap()
	{
		m_mapMode = BufferMapMode::NONE;
	}

	void UniformLinearBuffer::Flush()
	{
		if (m_flushed == m_size) return;
		glBindBuffer(GL_UNIFORM_BUFFER, m_buffer);
		// Unsynchronized mapping skips waiting for the GPU, which works because the range starts
		// at m_flushed and so holds no bytes an earlier Flush uploaded.
		void *dst = glMapBufferRange(GL_UNIFORM_BUFFER, m_flushed, m_size - m_flushed,
			GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
		if (dst) {
			std::memcpy(dst, m_shadow.get() + m_flushed, m_size - m_flushed);
			glUnmapBuffer(GL_UNIFORM_BUFFER);
		}
		m_flushed = m_size;
	}

	void UniformLinearBuffer::Reset()
	{
		m_size = 0;
		m_flushed = 0;
		m_allocations = 0;
		glBindBuffer(GL_UNIFORM_BUFFER, m_buffer);
		// Fresh storage lets draws already issued keep reading the old contents while offsets
		// start again at 0.
		glBufferData(GL_UNIFORM_BUFFER, m_capacity, nullptr, GL_DYNAMIC_DRAW);
	}

} // namespace Graphics::OGL
