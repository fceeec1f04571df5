/*
 * Turns a vertex format description into a GL vertex-array object and ties one vertex buffer and
 * an optional index buffer to it. BuildVAOFromDesc records only formats and divisors, so its
 * result can also be used without a MeshObject. The MeshObject constructor then attaches its
 * buffers to binding 0 and the element slot, and Bind brings all of it back with one call.
 */
#include "graphics/opengl/MeshObject.h"

#include "graphics/opengl/CheckErrors.h"

#include <GL/glew.h>

namespace Graphics::OGL {

	namespace {
		struct AttribLayout {
			int locations;
			int components;
			uint32_t step;
			GLenum type;
			GLboolean normalised;
		};

		AttribLayout GetLayout(VertexAttribFormat format)
		{
			switch (format) {
			case VertexAttribFormat::FLOAT1: return { 1, 1, 4, GL_FLOAT, GL_FALSE };
			case VertexAttribFormat::FLOAT2: return { 1, 2, 8, GL_FLOAT, GL_FALSE };
			case VertexAttribFormat::FLOAT3: return { 1, 3, 12, GL_FLOAT, GL_FALSE };
			case VertexAttribFormat::FLOAT4: return { 1, 4, 16, GL_FLOAT, GL_FALSE };
			case VertexAttribFormat::UBYTE4_NORM: return { 1, 4, 4, GL_UNSIGNED_BYTE, GL_TRUE };
			case VertexAttribFormat::MAT3: return { 3, 3, 12, GL_FLOAT, GL_FALSE };
			case VertexAttribFormat::MAT4X3: return { 4, 3, 16, GL_FLOAT, GL_FALSE };
			case VertexAttribFormat::MAT4: return { 4, 4, 16, GL_FLOAT, GL_FALSE };
			default: return { 0, 0, 0, GL_FLOAT, GL_FALSE };
			}
		}
	} // namespace

	uint32_t BuildVAOFromDesc(const VertexFormatDesc &desc)
	{
		GLuint vao = 0;
		glGenVertexArrays(1, &vao);
		glBindVertexArray(vao);
		for (const VertexFormatDesc::Attrib &attr : desc.attribs) {
			if (attr.format == VertexAttribFormat::NONE) break;
			const AttribLayout layout = GetLayout(attr.format);
			for (int j = 0; j < layout.locations; ++j) {
				const GLuint location = attr.location + j;
				glEnableVertexAttribArray(location);
				// A matrix takes one location per column. A MAT3 at location 4 and offset 24 fills
				// locations 4, 5 and 6 at offsets 24, 36 and 48.
				glVertexAttribFormat(location, layout.components, layout.type, layout.normalised, attr.GetOffset() + j * layout.step);
				glVertexAttribBinding(location, attr.GetBinding());
			}
		}
		CheckErrors("BuildVAOFromDesc", __LINE__);
		for (int k = 0; k < VertexFormatDesc::kMaxBindings; ++k) {
			if (!desc.bindings[k].enabled) break;
			// Divisor 1 advances the binding once per instance, 0 once per vertex.
			glVertexBindingDivisor(k, desc.bindings[k].rate == 1 ? 1 : 0);
		}
		CheckErrors("BuildVAOFromDesc", __LINE__);
		glBindVertexArray(0);
		return vao;
	}

	MeshObject::MeshObject(const VertexFormatDesc &desc, VertexBuffer *vertexBuffer, IndexBuffer *indexBuffer) :
		m_vtxBuffer(vertexBuffer),
		m_idxBuffer(indexBuffer),
		m_format(desc)
	{
		m_vao = BuildVAOFromDesc(desc);
		glBindVertexArray(m_vao);
		glBindVertexBuffer(0, vertexBuffer->GetBufferName(), 0, desc.bindings[0].stride);
		// The element buffer binding is part of vertex-array state, so it must be made while m_vao
		// is bound.
		if (indexBuffer) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer->GetBufferName());
		glBindVertexArray(0);
	}

	MeshObject::~MeshObject()
	{
		glDeleteVertexArrays(1, &m_vao);
		m_idxBuffer.Reset();
		m_vtxBuffer.Reset();
	}

	void MeshObject::Bind()
	{
		glBindVertexArray(m_vao);
	}

	void MeshObject::Release()
	{
		glBindVertexArray(0);
	}

} // namespace Graphics::OGL
