/*
 * Holds vertices in a GL array buffer and gives callers memory to work in: a CPU copy for DYNAMIC
 * usage, the mapped GL storage otherwise. Whether m_shadow is set decides the path in the map,
 * unmap and upload methods. Unmap ends a MapInternal mapping, and UnmapRange ends a
 * MapRangeInternal one, relying on the offset and size stored when it began.
 */
#include "graphics/opengl/VertexBuffer.h"

#include <GL/glew.h>

#include <cstring>

namespace Graphics::OGL {

	VertexBuffer::VertexBuffer(BufferUsage usage, uint32_t numVertices, uint32_t stride)
	{
		m_usage = usage;
		m_size = numVertices;
		m_capacity = numVertices;
		m_stride = stride;
		// Widened before multiplying, since 70,000,000 vertices of 64 bytes make 4,480,000,000
		// bytes, more than 32 bits hold.
		const size_t bytes = size_t(numVertices) * stride;
		glGenBuffers(1, &m_buffer);
		glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
		glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), nullptr, UsageHint());
		glBindBuffer(GL_ARRAY_BUFFER, 0);
		if (usage == BufferUsage::DYNAMIC) m_shadow.reset(new uint8_t[bytes]());
	}

	VertexBuffer::~VertexBuffer()
	{
		glDeleteBuffers(1, &m_buffer);
	}

	uint32_t VertexBuffer::UsageHint() const
	{
		return m_usage == BufferUsage::STATIC ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW;
	}

	uint8_t *VertexBuffer::MapInternal(BufferMapMode mode)
	{
		m_mapMode = mode;
		// Reading and writing the copy needs no GL call and no wait for the GPU.
		if (m_shadow) return m_shadow.get();
		glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
		if (mode == BufferMapMode::NONE) return nullptr;
		return static_cast<uint8_t *>(glMapBuffer(GL_ARRAY_BUFFER, mode == BufferMapMode::READ ? GL_READ_ONLY : GL_WRITE_ONLY));
	}

	uint8_t *VertexBuffer::MapRangeInternal(BufferMapMode mode, uint32_t offset, uint32_t size)
	{
		m_mapMode = mode;
		m_mappedOffset = offset;
		m_mappedSize = size;
		if (m_shadow) return m_shadow.get() + offset;
		glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
		return static_cast<uint8_t *>(glMapBufferRange(GL_ARRAY_BUFFER, offset, size, mode == BufferMapMode::READ ? GL_MAP_READ_BIT : GL_MAP_WRITE_BIT));
	}

	void VertexBuffer::Unmap()
	{
		if (!m_shadow) {
			glUnmapBuffer(GL_ARRAY_BUFFER);
			glBindBuffer(GL_ARRAY_BUFFER, 0);
		} else if (m_mapMode == BufferMapMode::WRITE) {
			glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
			// Respecifying the storage with null first lets the driver supply new memory instead
			// of waiting for draws that still use the old one. A READ mapping skips the upload, as
			// it changed nothing.
			glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(m_stride) * m_size), nullptr, UsageHint());
			glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(size_t(m_stride) * m_size), m_shadow.get());
			glBindBuffer(GL_ARRAY_BUFFER, 0);
		}
		m_mapMode = BufferMapMode::NONE;
	}

	void VertexBuffer::UnmapRange(bool flush)
	{
		// Without a CPU copy flush is ignored, because unmapping already hands the writes to the
		// GL. With one, flush false leaves the changes in the copy only, for UploadRange or a
		// later Unmap after WRITE to send.
		if (!m_shadow) {
			glUnmapBuffer(GL_ARRAY_BUFFER);
		} else if (m_mapMode == BufferMapMode::WRITE && flush) {
			glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
			glBufferSubData(GL_ARRAY_BUFFER, GLintptr(m_mappedOffset), GLsizeiptr(m_mappedSize), m_shadow.get() + m_mappedOffset);
		}
		glBindBuffer(GL_ARRAY_BUFFER, 0);
		m_mapMode = BufferMapMode::NONE;
		m_mappedOffset = 0;
		m_mappedSize = 0;
	}

	void VertexBuffer::UploadRange(uint32_t offset, uint32_t size)
	{
		if (!m_shadow) return;
		glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
		glBufferSubData(GL_ARRAY_BUFFER, offset, size, m_shadow.get() + offset);
		glBindBuffer(GL_ARRAY_BUFFER, 0);
	}

	void VertexBuffer::BufferData(size_t size, void *data)
	{
		if (m_usage != BufferUsage::DYNAMIC) return;
		glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
		glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size), data, GL_DYNAMIC_DRAW);
	}

	void VertexBuffer::Reset()
	{
		glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
		// Sized by m_capacity rather than m_size; the CPU copy keeps its contents.
		glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(m_stride) * m_capacity), nullptr, UsageHint());
		glBindBuffer(GL_ARRAY_BUFFER, 0);
	}

	void VertexBuffer::Bind()
	{
		glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
	}

	void VertexBuffer::Release()
	{
		glBindBuffer(GL_ARRAY_BUFFER, 0);
	}

} // namespace Graphics::OGL
