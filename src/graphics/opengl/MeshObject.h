#pragma once
// A vertex buffer, an optional index buffer and a vertex format joined in one vertex-array
// object.

#include "core/RefCounted.h"
#include "graphics/MeshObject.h"
#include "graphics/opengl/IndexBuffer.h"
#include "graphics/opengl/VertexBuffer.h"

#include <cstdint>

namespace Graphics::OGL {

	// A new vertex-array object with the attribute formats and binding divisors of desc (no
	// buffers attached). Attributes end at the first NONE format, bindings at the first disabled.
	uint32_t BuildVAOFromDesc(const VertexFormatDesc &desc);

	class MeshObject : public Graphics::MeshObject {
	public:
		MeshObject(const VertexFormatDesc &desc, VertexBuffer *vertexBuffer, IndexBuffer *indexBuffer);
		~MeshObject() override;

		void Bind() override;
		void Release() override;
		Graphics::VertexBuffer *GetVertexBuffer() const override { return m_vtxBuffer.Get(); }
		Graphics::IndexBuffer *GetIndexBuffer() const override { return m_idxBuffer.Get(); }
		const VertexFormatDesc &GetFormat() const override { return m_format; }

		VertexBuffer *GetVertexBufferGL() const { return m_vtxBuffer.Get(); }
		IndexBuffer *GetIndexBufferGL() const { return m_idxBuffer.Get(); }
		uint32_t GetVertexArrayObject() const { return m_vao; }

	private:
		RefCountedPtr<VertexBuffer> m_vtxBuffer;
		RefCountedPtr<IndexBuffer> m_idxBuffer;
		uint32_t m_vao = 0;
		VertexFormatDesc m_format;
	};

} // namespace Graphics::OGL
