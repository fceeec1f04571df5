/*
 * A static buffer is mapped directly in GL, while any other usage hands out a CPU array that Unmap
 * sends to GL after a write. Map and Unmap must be paired, because the stored map mode decides
 * whether there is anything to upload.
 */
#include "graphics/opengl/IndexBuffer.h"

#include <GL/glew.h>

namespace Graphics::OGL {

	IndexBuffer::IndexBuffer(uint32_t size, BufferUsage usage, IndexBufferSize elementSize) :
		Graphics::IndexBuffer(size, usage, elementSize)
	{
		glGenBuffers(1, &m_buffer);
		glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffer);
		// size counts indices, not bytes: 300 16-bit indices reserve 600 bytes.
		glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size_t(size) * GetIndexBytes()), nullptr,
			usage != BufferUsage::STATIC ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
		glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
		// Only the array matching the element size is created, so mapping with the other width
		// returns null.
		if (usage != BufferUsage::STATIC) {
			if (elementSize == INDEX_BUFFER_32BIT)
				m_shadow32.reset(new uint32_t[size]());
			else
				m_shadow16.reset(new uint16_t[size]());
		}
	}

	IndexBuffer::~IndexBuffer()
	{
		glDeleteBuffers(1, &m_buffer);
	}

	uint32_t IndexBuffer::GetIndexType() const
	{
		return m_elementSize == INDEX_BUFFER_32BIT ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
	}

	void *IndexBuffer::MapStatic(BufferMapMode mode)
	{
		// The buffer stays bound while mapped, since Unmap acts on whichever element buffer is
		// bound.
		glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffer);
		if (mode == BufferMapMode::NONE) return nullptr;
		return glMapBuffer(GL_ELEMENT_ARRAY_BUFFER, mode == BufferMapMode::READ ? GL_READ_ONLY : GL_WRITE_ONLY);
	}

	uint32_t *IndexBuffer::MapInternal32(BufferMapMode mode)
	{
		m_mapMode = mode;
		if (m_usage != BufferUsage::STATIC) return m_shadow32.get();
		return static_cast<uint32_t *>(MapStatic(mode));
	}

	uint16_t *IndexBuffer::MapInternal16(BufferMapMode mode)
	{
		m_mapMode = mode;
		if (m_usage != BufferUsage::STATIC) return m_shadow16.get();
		return static_cast<uint16_t *>(MapStatic(mode));
	}

	void IndexBuffer::Unmap()
	{
		if (m_usage == BufferUsage::STATIC) {
			glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
			glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
		} else if (m_mapMode == BufferMapMode::WRITE) {
			// A READ map skips this upload.
			const GLsizeiptr bytes = GLsizeiptr(size_t(m_size) * GetIndexBytes());
			const void *shadow = m_shadow32 ? static_cast<const void *>(m_shadow32.get()) : static_cast<const void *>(m_shadow16.get());
			glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffer);
			// Passing null first lets the driver supply fresh storage instead of waiting for draws
			// that still read the old contents.
			glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
			glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, bytes, shadow);
			glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
		}
		m_mapMode = BufferMapMode::NONE;
	}

	void IndexBuffer::BufferData(size_t size, void *data)
	{
		// Here size is in bytes, and buffers of other usages ignore the call.
		if (m_usage != BufferUsage::DYNAMIC) return;
		glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffer);
		glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size), data, GL_DYNAMIC_DRAW);
	}

	void IndexBuffer::Bind()
	{
		// GL keeps this binding in the current vertex array object, so the intended one must be
		// bound beforehand.
		glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffer);
	}

	void IndexBuffer::Release()
	{
		glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
	}

} // namespace Graphics::OGL
