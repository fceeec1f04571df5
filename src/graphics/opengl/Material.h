#pragma once
// The OpenGL material: a shader and one of its program variants, a render-state key, a vertex
// layout, colours and the values of the shader's textures, uniform buffer ranges and push
// constants, each addressed by the hash of its name in the shader definition.

#include "graphics/Material.h"
#include "graphics/opengl/UniformBuffer.h"

#include <cstdint>
#include <memory>

namespace Graphics {
	class RendererOGL;
}

namespace Graphics::OGL {

	class Program;
	class Shader;

	class Material : public Graphics::Material {
	public:
		// Per-draw block of every program: matrices, colours and the scene ambient.
		static constexpr uint32_t kDrawDataSize = 256;
		// Four lights of three vec4 each.
		static constexpr uint32_t kLightDataSize = 192;

		Material(RendererOGL *renderer, const MaterialDescriptor &descriptor);
		~Material() override;

		bool IsProgramLoaded() const override;
		bool SetTexture(size_t name, Texture *tex) override;
		bool SetBufferData(size_t name, void *data, size_t size) override;
		bool SetBuffer(size_t name, Graphics::UniformBuffer *buffer, BufferRange range) override;
		bool SetPushConstant(size_t name, int i) override;
		bool SetPushConstant(size_t name, float f) override;
		bool SetPushConstant(size_t name, vector3f v3) override;
		bool SetPushConstant(size_t name, const Color4f &v4) override;
		bool SetPushConstant(size_t name, Color c) override;
		bool SetPushConstant(size_t name, const matrix3x3f &mat3) override;
		bool SetPushConstant(size_t name, const matrix4x4f &mat4) override;
		// Four floats as they are (a vec4 push constant).
		bool SetPushConstant4f(size_t name, const float v[4]);

		virtual void SetShader(Shader *shader);
		virtual Shader *GetShader() const { return m_shader; }

		// The variant to draw with; a lit material follows the renderer's light count.
		Program *GetActiveProgram();
		// Refreshes the lights and the "DrawData" block from the renderer's current state.
		void UpdateDrawData();
		void CopyTo(Material *target) const;

		uint64_t GetRenderStateKey() const { return m_renderStateKey; }
		uint64_t GetVertexFormatKey() const { return m_vertexFormatKey; }
		uint32_t GetVertexArrayObject() const { return m_vertexArrayObject; }
		void SetStateKeys(uint64_t renderState, uint64_t vertexFormat, uint32_t vao);

		const uint8_t *GetPushConstants() const { return m_pushConstants.get(); }
		Texture *const *GetTextures() const { return m_textures.get(); }
		const UniformBufferBinding *GetBuffers() const { return m_buffers.get(); }
		int32_t GetDrawDataBinding() const { return m_drawDataBinding; }

	private:
		bool SetPushConstantBytes(size_t name, uint8_t type, const void *bytes, uint32_t size);

		uint64_t m_renderStateKey = 0;
		Shader *m_shader = nullptr;
		Program *m_program = nullptr;
		uint32_t m_programLightCount = 0;
		RendererOGL *m_renderer;
		uint32_t m_vertexArrayObject = 0;
		uint64_t m_vertexFormatKey = 0;
		int32_t m_drawDataBinding = -1;
		std::unique_ptr<uint8_t[]> m_pushConstants;
		std::unique_ptr<Texture *[]> m_textures;
		std::unique_ptr<UniformBufferBinding[]> m_buffers;
	};

} // namespace Graphics::OGL
