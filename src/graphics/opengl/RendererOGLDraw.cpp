// The OpenGL 3.2 renderer: the per-frame buffers and the command list, draw calls, statistics and
// the internal draw paths the command list runs.

#include "graphics/opengl/RendererOGL.h"

#include "core/Log.h"
#include "graphics/Light.h"
#include "graphics/MaterialDescriptor.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/RenderTarget.h"
#include "graphics/ScreendumpState.h"
#include "graphics/Surface.h"
#include "graphics/VertexList.h"
#include "graphics/opengl/CheckErrors.h"
#include "graphics/opengl/IndexBuffer.h"
#include "graphics/opengl/Material.h"
#include "graphics/opengl/MeshObject.h"
#include "graphics/opengl/Program.h"
#include "graphics/opengl/RenderStateCache.h"
#include "graphics/opengl/RenderTarget.h"
#include "graphics/opengl/TextureGL.h"
#include "graphics/opengl/UniformLinearBuffer.h"
#include "graphics/opengl/VertexBuffer.h"
#include "graphics/shaders/Shader.h"

#include <GL/glew.h>
#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace Graphics {

	// ---- per-frame buffers and the command list

	OGL::UniformLinearBuffer *RendererOGL::GetDrawUniformBuffer(uint32_t size)
	{
		// Takes the first buffer that fits, so small requests can still fill space in earlier
		// buffers after a later one was added. The buffers are held by pointer, so a result stays
		// valid when the vector grows.
		for (auto &buffer : m_drawUniformBuffers)
			if (buffer->GetFreeSize() >= size) return buffer.get();
		// A request larger than the usual buffer gets a buffer of its own size.
		const uint32_t capacity = std::max(kDrawUniformBufferSize, OGL::UniformLinearBuffer::AlignSize(size));
		// The new buffer stays in the list after the frame. EndFrame empties it for reuse, so the
		// list grows only when a request finds no room in what is already there.
		m_drawUniformBuffers.push_back(std::make_unique<OGL::UniformLinearBuffer>(capacity));
		return m_drawUniformBuffers.back().get();
	}

	OGL::VertexBuffer *RendererOGL::GetDynamicDrawBuffer(size_t i) const
	{
		// An index past the end gives null rather than undefined behaviour.
		return i < m_dynamicDrawBuffers.size() ? m_dynamicDrawBuffers[i].buffer.Get() : nullptr;
	}

	void RendererOGL::UploadDynamicDrawBuffers()
	{
		// Sends just the bytes added since the last upload, as several flushes can happen in one
		// frame. With a stride of 32, 100 vertices uploaded and 150 now stored, uploaded is 3200
		// and used is 4800, so 1600 bytes go up from offset 3200. An entry with nothing new is
		// skipped.
		for (DynamicDrawBuffer &entry : m_dynamicDrawBuffers) {
			const uint32_t used = entry.buffer->GetSize() * entry.buffer->GetStride();
			if (entry.uploaded == used) continue;
			if (used > entry.uploaded) entry.buffer->UploadRange(entry.uploaded, used - entry.uploaded);
			entry.uploaded = used;
		}
	}

	bool RendererOGL::FlushCommandBuffers()
	{
		// An empty list returns false before anything is uploaded or counted, so callers may flush
		// freely.
		if (m_drawCommandList->IsEmpty()) return false;
		// Uniforms and vertices must reach OpenGL before Execute, because the recorded commands
		// read them from the buffers by offset.
		for (auto &buffer : m_drawUniformBuffers)
			buffer->Flush();
		UploadDynamicDrawBuffers();
		m_drawCommandList->Execute();
		// Unbinding the vertex array keeps later element buffer bindings from changing it, as that
		// binding is part of the vertex array's state.
		glBindVertexArray(0);
		m_drawCommandList->Reset();
		m_stats.AddToStatCount(Stats::STAT_NUM_COMMAND_LIST_FLUSHES, 1);
		return true;
	}

	// ---- draw calls

	bool RendererOGL::DrawBuffer(const VertexList *list, Material *material)
	{
		if (!list || list->IsEmpty()) return false;
		const uint32_t n = list->GetNumVerts();
		const VertexAttribSet attribs = list->GetAttributeSet();

		// Lists with the same attributes share a buffer and are appended one after another. The
		// vertex count doubles as the fill mark and never passes the capacity here, since a buffer
		// is taken only if n more vertices fit; the unsigned subtraction therefore cannot wrap.
		DynamicDrawBuffer *entry = nullptr;
		for (DynamicDrawBuffer &e : m_dynamicDrawBuffers) {
			if (e.attribs == attribs && e.buffer->GetCapacity() - e.buffer->GetSize() >= n) {
				entry = &e;
				break;
			}
		}
		if (!entry) {
			DynamicDrawBuffer e;
			e.attribs = attribs;
			e.format = VertexFormatDesc::FromAttribSet(attribs);
			m_renderStateCache->CacheVertexDesc(e.format);
			const uint32_t stride = e.format.bindings[0].stride;
			// Capacity is in vertices. A stride of 32 gives 1048576 / 32 = 32768, while a list of
			// 40000 vertices gets a buffer of 40000. The inner max avoids a division by zero.
			const uint32_t capacity = std::max(n, kDynamicBufferBytes / std::max(stride, 1u));
			e.buffer.Reset(static_cast<OGL::VertexBuffer *>(CreateVertexBuffer(BufferUsage::DYNAMIC, capacity, stride)));
			OGL::CheckErrors("DrawBuffer", 849);
			// Filling must start at vertex 0, because GetSize is read below as the position of the
			// next free vertex.
			e.buffer->SetVertexCount(0);
			m_dynamicDrawBuffers.push_back(std::move(e));
			// The pointer is taken after push_back, which may move the entries to new storage; e
			// itself has been moved from by then.
			entry = &m_dynamicDrawBuffers.back();
			m_stats.AddToStatCount(Stats::STAT_BUFFERS_CREATED, 1);
			m_stats.AddToStatCount(Stats::STAT_DYNAMIC_DRAW_BUFFERS_CREATED, 1);
		}

		OGL::VertexBuffer *buffer = entry->buffer.Get();
		const uint32_t stride = buffer->GetStride();
		const uint32_t first = buffer->GetSize();
		// Writes behind the vertices already stored, which earlier recorded draws may still need.
		// UploadDynamicDrawBuffers sends the new part at the next flush.
		uint8_t *dst = buffer->MapRange<uint8_t>(BufferMapMode::WRITE, first * stride, n * stride);
		list->WriteVertices(entry->format, dst, size_t(n) * stride);
		buffer->UnmapRange(false);
		buffer->SetVertexCount(first + n);
		OGL::CheckErrors("DrawBuffer", 883);

		// The range mixes units: its offset is in bytes and its count in vertices. Six vertices
		// behind 100 others of stride 32 give offset 3200 and count 6.
		m_drawCommandList->AddDynamicDrawCmd(buffer, OGL::BufferRange32 { first * stride, n }, nullptr, OGL::BufferRange32 {}, static_cast<OGL::Material *>(material));
		return true;
	}

	bool RendererOGL::DrawBufferDynamic(VertexBuffer *vb, int vbOffset, IndexBuffer *ib, int ibOffset, int count, Material *material)
	{
		// Negative offsets or counts would become huge byte ranges: nothing is drawn for them.
		if (count <= 0 || vbOffset < 0 || ibOffset < 0) return false;
		auto *vbo = static_cast<OGL::VertexBuffer *>(vb);
		auto *ibo = static_cast<OGL::IndexBuffer *>(ib);
		// The offsets come in as vertices and indices and become bytes here: vertex 100 at stride
		// 32 is byte 3200. vb must not be null, while ib may be. Both ranges carry count, and
		// DrawMeshDynamicInternal uses the index one when there is an index buffer.
		const OGL::BufferRange32 vertexRange { vbOffset * vbo->GetStride(), uint32_t(count) };
		const OGL::BufferRange32 indexRange { ibo ? ibOffset * ibo->GetIndexBytes() : 0, uint32_t(count) };
		m_drawCommandList->AddDynamicDrawCmd(vbo, vertexRange, ibo, indexRange, static_cast<OGL::Material *>(material));
		return true;
	}

	bool RendererOGL::DrawMesh(MeshObject *mesh, Material *material)
	{
		// Nothing is drawn yet: changes to the mesh's buffers before the next flush can therefore
		// still show up in this draw.
		m_drawCommandList->AddDrawCmd(mesh, static_cast<OGL::Material *>(material));
		return true;
	}

	void RendererOGL::DrawMeshInstanced(VertexBuffer *const *vertexBuffers, uint32_t numBuffers, IndexBuffer *ib, Material *material, uint32_t numElements, uint32_t numInstances)
	{
		if (numBuffers == 0) return; // nothing to draw from
		// At most four vertex buffers are passed on, and further ones are ignored. Null entries
		// are allowed, as DrawMesh2Internal skips them.
		OGL::VertexBuffer *buffers[4] = {};
		const uint32_t n = std::min(numBuffers, 4u);
		for (uint32_t i = 0; i < n; ++i)
			buffers[i] = static_cast<OGL::VertexBuffer *>(vertexBuffers[i]);
		m_drawCommandList->AddDrawCmd2(buffers, n, static_cast<OGL::IndexBuffer *>(ib), static_cast<OGL::Material *>(material), numElements, numInstances);
	}

	// ---- statistics and the internal draw paths

	void RendererOGL::AddPrimitiveCount(Stats &stats, uint32_t primitive, uint32_t n)
	{
		// Lists use separate vertices per primitive, so 7 vertices of GL_TRIANGLES count as 2
		// triangles. Strips and fans share them: 5 vertices make 3 triangles, or 4 lines in a line
		// strip. A loop adds the closing line and so has as many lines as vertices.
		switch (primitive) {
		case GL_POINTS: stats.AddToStatCount(Stats::STAT_NUM_POINTS_DRAWN, n); break;
		case GL_LINES: stats.AddToStatCount(Stats::STAT_NUM_LINES_DRAWN, n / 2); break;
		case GL_LINE_LOOP: stats.AddToStatCount(Stats::STAT_NUM_LINES_DRAWN, n); break;
		case GL_LINE_STRIP:
			// Without the test, n - 1 for an empty draw would wrap to 4294967295. The strip and
			// fan case below guards n - 2 in the same way.
			if (n >= 1) stats.AddToStatCount(Stats::STAT_NUM_LINES_DRAWN, n - 1);
			break;
		case GL_TRIANGLES: stats.AddToStatCount(Stats::STAT_NUM_TRIS_DRAWN, n / 3); break;
		case GL_TRIANGLE_STRIP:
		case GL_TRIANGLE_FAN:
			if (n >= 2) stats.AddToStatCount(Stats::STAT_NUM_TRIS_DRAWN, n - 2);
			break;
		default: break;
		}
	}

	void RendererOGL::DrawMeshInternal(OGL::MeshObject *mesh, uint32_t primitive)
	{
		// Bind has to come first, because the draw calls read the vertex layout and the index
		// buffer from the bound state. The null pointer in glDrawElements is an offset of 0 into
		// that index buffer.
		mesh->Bind();
		uint32_t count = 0;
		if (OGL::IndexBuffer *ib = mesh->GetIndexBufferGL()) {
			count = ib->GetIndexCount();
			glDrawElements(primitive, GLsizei(count), ib->GetIndexType(), nullptr);
		} else {
			count = mesh->GetVertexBufferGL()->GetSize();
			glDrawArrays(primitive, 0, GLsizei(count));
		}
		OGL::CheckErrors("DrawMeshInternal", 1014);
		m_stats.AddToStatCount(Stats::STAT_DRAW_MESH_CALLS, 1);
		AddPrimitiveCount(m_stats, primitive, count);
	}

	void RendererOGL::DrawMesh2Internal(OGL::VertexBuffer *const *buffers, uint32_t count, OGL::IndexBuffer *ib, uint32_t elements, uint32_t instances, uint32_t vao, uint32_t primitive)
	{
		// The vertex array comes first, since the element buffer and the vertex buffer bindings
		// that follow are stored in it. Each buffer goes to the binding point of its own index,
		// and a null one leaves its point as it was.
		glBindVertexArray(vao);
		glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib ? ib->GetBufferName() : 0);
		for (uint32_t i = 0; i < count; ++i)
			if (buffers[i]) glBindVertexBuffer(i, buffers[i]->GetBufferName(), 0, GLsizei(buffers[i]->GetStride()));
		if (ib) {
			// Instance counts of 0 and 1 both give one plain draw, which is why the statistics
			// below use at least 1.
			if (instances < 2)
				glDrawElements(primitive, GLsizei(elements), ib->GetIndexType(), nullptr);
			else
				glDrawElementsInstanced(primitive, GLsizei(elements), ib->GetIndexType(), nullptr, GLsizei(instances));
		} else {
			if (instances < 2)
				glDrawArrays(primitive, 0, GLsizei(elements));
			else
				glDrawArraysInstanced(primitive, 0, GLsizei(elements), GLsizei(instances));
		}
		OGL::CheckErrors("DrawMesh2Internal", 1045);
		// For a triangle list of 36 elements and 10 instances this passes 360, which counts as 120
		// triangles.
		AddPrimitiveCount(m_stats, primitive, std::max(instances, 1u) * elements);
		if (instances < 2) {
			m_stats.AddToStatCount(Stats::STAT_DRAW_MESH_CALLS, 1);
		} else {
			m_stats.AddToStatCount(Stats::STAT_DRAW_MESH_INSTANCE_CALLS, 1);
			m_stats.AddToStatCount(Stats::STAT_DRAW_MESH_INSTANCED_CALLS, instances);
		}
	}

	void RendererOGL::DrawMeshDynamicInternal(OGL::VertexBuffer *buffer, OGL::BufferRange32 vertexRange, OGL::IndexBuffer *ib, OGL::BufferRange32 indexRange, uint32_t vao, uint32_t primitive)
	{
		glBindVertexArray(vao);
		// The byte offset is applied in the binding, so vertex 0 of the draw is the first vertex
		// of the range. glDrawArrays can therefore start at 0, and indices count from the start of
		// the range.
		glBindVertexBuffer(0, buffer->GetBufferName(), vertexRange.offset, GLsizei(buffer->GetStride()));
		uint32_t count = 0;
		if (ib) {
			glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->GetBufferName());
			// With an element buffer bound, OpenGL takes the pointer argument as a byte offset
			// into it, hence the cast.
			glDrawElements(primitive, GLsizei(indexRange.count), ib->GetIndexType(), reinterpret_cast<const void *>(uintptr_t(indexRange.offset)));
			count = indexRange.count;
		} else {
			glDrawArrays(primitive, 0, GLsizei(vertexRange.count));
			count = vertexRange.count;
		}
		OGL::CheckErrors("DrawMeshDynamicInternal", 1073);
		m_stats.AddToStatCount(Stats::STAT_DRAW_MESH_CALLS, 1);
		AddPrimitiveCount(m_stats, primitive, count);
	}

} // namespace Graphics
