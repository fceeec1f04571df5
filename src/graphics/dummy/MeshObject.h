#pragma once
// A mesh of the renderer that draws nothing: its buffers (held) and a copy of its format.

#include "graphics/IndexBuffer.h"
#include "graphics/MeshObject.h"
#include "graphics/VertexBuffer.h"

namespace Graphics::Dummy {

	class MeshObject : public Graphics::MeshObject {
	public:
		MeshObject(const VertexFormatDesc &format, Graphics::VertexBuffer *vb, Graphics::IndexBuffer *ib) :
			m_vtxBuffer(vb), m_idxBuffer(ib), m_format(format) {}

		void Bind() override {}
		void Release() override {}
		Graphics::VertexBuffer *GetVertexBuffer() const override { return m_vtxBuffer.Get(); }
		Graphics::IndexBuffer *GetIndexBuffer() const override { return m_idxBuffer.Get(); }
		const VertexFormatDesc &GetFormat() const override { return m_format; }

	private:
		RefCountedPtr<Graphics::VertexBuffer> m_vtxBuffer;
		RefCountedPtr<Graphics::IndexBuffer> m_idxBuffer;
		VertexFormatDesc m_format;
	};

} // namespace Graphics::Dummy
