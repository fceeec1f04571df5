#pragma once
// A vertex buffer and an optional index buffer bound with a vertex format.

#include "core/RefCounted.h"
#include "graphics/VertexFormatDesc.h"

namespace Graphics {

	class VertexBuffer;
	class IndexBuffer;

	class MeshObject : public RefCounted {
	public:
		virtual ~MeshObject() {}
		virtual void Bind() = 0;
		virtual void Release() = 0;
		virtual VertexBuffer *GetVertexBuffer() const = 0;
		virtual IndexBuffer *GetIndexBuffer() const = 0;
		virtual const VertexFormatDesc &GetFormat() const = 0;
	};

} // namespace Graphics
