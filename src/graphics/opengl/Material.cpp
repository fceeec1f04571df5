/*
 * Values set by name are checked against the shader's binding info and stored in arrays indexed by
 * that info, which a command list later copies for each draw. SetShader must run first: until then
 * the setters return false. For a draw, GetActiveProgram picks the variant for the current light
 * count and UpdateDrawData writes matrices, colours and lights into the same arrays through the
 * ordinary setters.
 */
#include "graphics/opengl/Material.h"

#include "graphics/opengl/Program.h"
#include "graphics/opengl/RendererOGL.h"
#include "graphics/opengl/UniformLinearBuffer.h"
#include "graphics/shaders/Shader.h"

#include <cstring>

namespace Graphics::OGL {

	namespace {
		constexpr uint64_t kDrawData = HashName("DrawData");
		constexpr uint64_t kLightData = HashName("LightData");
		constexpr uint64_t kLightIntensity = HashName("lightIntensity");

		// Maps bytes 0 to 255 onto 0.0 to 1.0. Without alpha, out[3] is left alone, which lets the
		// shininess share the specular vec4.
		void PutColor(float *out, const Color &c, bool alpha)
		{
			out[0] = c.r / 255.0f;
			out[1] = c.g / 255.0f;
			out[2] = c.b / 255.0f;
			if (alpha) out[3] = c.a / 255.0f;
		}
	} // namespace

	Material::Material(RendererOGL *renderer, const MaterialDescriptor &descriptor) :
		m_renderer(renderer)
	{
		m_descriptor = descriptor;
		m_programLightCount = descriptor.lightCount;
	}

	Material::~Material() = default;

	void Material::SetStateKeys(uint64_t renderState, uint64_t vertexFormat, uint32_t vao)
	{
		m_renderStateKey = renderState;
		m_vertexFormatKey = vertexFormat;
		m_vertexArrayObject = vao;
	}

	bool Material::IsProgramLoaded() const
	{
		return m_program && m_program->Loaded();
	}

	void Material::SetShader(Shader *shader)
	{
		// The shader must not be null. The arrays it needs are created anew and zeroed, so values
		// have to be set after this call.
		m_shader = shader;
		m_program = shader->GetProgramForDesc(m_descriptor);
		m_programLightCount = m_descriptor.lightCount;
		const size_t textures = shader->GetTextureBindings().size();
		const size_t buffers = shader->GetBufferBindings().size();
		if (textures) m_textures.reset(new Texture *[textures]());
		if (buffers) m_buffers.reset(new UniformBufferBinding[buffers]());
		if (shader->GetPushConstantSize()) m_pushConstants.reset(new uint8_t[shader->GetPushConstantSize()]());
		// A binding of -1 means the shader has no such block, and UpdateDrawData then skips
		// building it.
		m_drawDataBinding = shader->GetBufferBindingInfo(kDrawData).binding;
	}

	bool Material::SetTexture(size_t name, Texture *tex)
	{
		if (!m_shader) return false;
		const TextureBindingInfo info = m_shader->GetTextureBindingInfo(name);
		if (info.binding == -1) return false;
		// The texture type must match the one the shader declares; null passes unchecked and
		// empties the slot.
		if (tex && uint32_t(tex->GetDescriptor().type) != info.type) return false;
		m_textures[info.index] = tex;
		return true;
	}

	bool Material::SetBufferData(size_t name, void *data, size_t size)
	{
		if (!m_shader) return false;
		const BufferBindingInfo info = m_shader->GetBufferBindingInfo(name);
		if (info.binding == -1) return false;
		UniformLinearBuffer *buffer = m_renderer->GetDrawUniformBuffer(uint32_t(size));
		m_buffers[info.index] = buffer->Allocate(data, uint32_t(size));
		return true;
	}

	bool Material::SetBuffer(size_t name, Graphics::UniformBuffer *buffer, BufferRange range)
	{
		if (!m_shader) return false;
		const BufferBindingInfo info = m_shader->GetBufferBindingInfo(name);
		if (info.binding == -1) return false;
		// Only the pointer and range are kept, so the buffer must outlive its use, and the cast
		// requires one made by the OpenGL renderer.
		m_buffers[info.index] = UniformBufferBinding { static_cast<UniformBuffer *>(buffer), range.offset, range.size };
		return true;
	}

	bool Material::SetPushConstantBytes(size_t name, uint8_t type, const void *bytes, uint32_t size)
	{
		if (!m_shader) return false;
		const PushConstantInfo info = m_shader->GetPushConstantInfo(name);
		// Types must match exactly with no conversion: passing the int 1 to a float constant
		// returns false, while 1.0f works.
		if (info.binding == -1 || info.type != type) return false;
		std::memcpy(m_pushConstants.get() + info.offset, bytes, size);
		return true;
	}

	bool Material::SetPushConstant(size_t name, int i)
	{
		const int32_t v = i;
		return SetPushConstantBytes(name, PUSH_CONSTANT_INT, &v, 4);
	}

	bool Material::SetPushConstant(size_t name, float f)
	{
		return SetPushConstantBytes(name, PUSH_CONSTANT_FLOAT, &f, 4);
	}

	bool Material::SetPushConstant(size_t name, vector3f v3)
	{
		const float v[3] = { v3.x, v3.y, v3.z };
		return SetPushConstantBytes(name, PUSH_CONSTANT_VEC3, v, 12);
	}

	bool Material::SetPushConstant(size_t name, const Color4f &v4)
	{
		const float v[4] = { v4.r, v4.g, v4.b, v4.a };
		return SetPushConstantBytes(name, PUSH_CONSTANT_VEC4, v, 16);
	}

	bool Material::SetPushConstant(size_t name, Color c)
	{
		float v[4];
		PutColor(v, c, true);
		return SetPushConstantBytes(name, PUSH_CONSTANT_VEC4, v, 16);
	}

	bool Material::SetPushConstant4f(size_t name, const float v[4])
	{
		return SetPushConstantBytes(name, PUSH_CONSTANT_VEC4, v, 16);
	}

	bool Material::SetPushConstant(size_t name, const matrix3x3f &mat3)
	{
		// Nine packed floats make 36 bytes; CopyTo uses the same length where the reported size is
		// 48.
		return SetPushConstantBytes(name, PUSH_CONSTANT_MAT3, mat3.cell, 36);
	}

	bool Material::SetPushConstant(size_t name, const matrix4x4f &mat4)
	{
		return SetPushConstantBytes(name, PUSH_CONSTANT_MAT4, mat4.cell, 64);
	}

	Program *Material::GetActiveProgram()
	{
		if (!m_descriptor.lighting) return m_program;
		const uint32_t lights = uint32_t(m_renderer->GetNumLights());
		// If the material was set up for 4 lights and the renderer now has 2, the variant for 2 is
		// requested. A lit material needs its shader by this point.
		if (lights == m_programLightCount) return m_program;
		MaterialDescriptor desc = m_descriptor;
		desc.lightCount = lights;
		Program *variant = m_shader->GetProgramForDesc(desc);
		// Until the variant has loaded, the old program and count are kept, so the next draw asks
		// again.
		if (variant && variant->Loaded()) {
			m_program = variant;
			m_programLightCount = lights;
		}
		return m_program;
	}

	void Material::UpdateDrawData()
	{
		if (m_descriptor.lighting) {
			const UniformBufferBinding &lights = m_renderer->GetLightsBlock();
			// If the shader has no such block or constant, these setters just return false.
			SetBuffer(kLightData, lights.buffer, BufferRange { lights.offset, lights.size });
			// The intensities go over as floats: squeezing them through colour bytes would both
			// quantise them and wrap values above 1.
			float intensity[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
			// The vec4 has room for four intensities; entries without a light stay 0.
			for (int i = 0; i < m_renderer->GetNumLights() && i < 4; ++i)
				intensity[i] = m_renderer->GetLight(i).GetIntensity();
			SetPushConstant4f(kLightIntensity, intensity);
		}
		if (m_drawDataBinding == -1) return;

		UniformLinearBuffer *buffer = m_renderer->GetDrawUniformBuffer(kDrawDataSize);
		UniformBufferBinding binding;
		float *block = static_cast<float *>(buffer->Allocate(kDrawDataSize, binding));
		const matrix4x4f &mv = m_renderer->GetTransform();
		const matrix4x4f &proj = m_renderer->GetProjection();

		// Inverse of a rotation and translation: transposed 3x3, translation -R^T t.
		matrix4x4f inv = matrix4x4f::Identity();
		// This holds only for a transform without scale: a scale of 2 would stay 2 instead of
		// becoming 0.5. With no rotation and a translation of (5, 0, 0), the inverse translates by
		// (-5, 0, 0).
		for (int r = 0; r < 3; ++r)
			for (int c = 0; c < 3; ++c)
				inv.At(r, c) = mv.At(c, r);
		for (int r = 0; r < 3; ++r)
			inv.At(r, 3) = -(mv.At(0, r) * mv[12] + mv.At(1, r) * mv[13] + mv.At(2, r) * mv[14]);
		const matrix4x4f viewProj = proj * mv;

		// Offsets count floats: matrices at 0, 16 and 32, then four vec4s from 48. The last ends
		// at 64 floats, exactly the 256 bytes of kDrawDataSize, and the shader's block must keep
		// this order.
		std::memcpy(block, mv.cell, 64);
		std::memcpy(block + 16, inv.cell, 64);
		std::memcpy(block + 32, viewProj.cell, 64);
		PutColor(block + 48, diffuse, true);
		PutColor(block + 52, specular, false);
		block[55] = shininess;
		PutColor(block + 56, emissive, true);
		PutColor(block + 60, m_renderer->GetAmbientColor(), true);

		SetBuffer(kDrawData, buffer, BufferRange { binding.offset, binding.size });
		// Comes after the last write through block, which must not be used from here on.
		buffer->Unmap();
	}

	void Material::CopyTo(Material *target) const
	{
		target->diffuse = diffuse;
		target->specular = specular;
		target->emissive = emissive;
		target->shininess = shininess;
		// Colours are copied even without a shader. The rest goes through the target's setters by
		// name, so a target with another shader takes only the entries it also has, with matching
		// texture and constant types.
		if (!m_shader) return;
		for (const TextureBindingInfo &info : m_shader->GetTextureBindings())
			target->SetTexture(info.name, m_textures[info.index]);
		for (const BufferBindingInfo &info : m_shader->GetBufferBindings()) {
			const UniformBufferBinding &b = m_buffers[info.index];
			// An unset buffer is skipped and the target keeps its own, whereas a null texture is
			// copied and clears the target's slot.
			if (b.buffer) target->SetBuffer(info.name, b.buffer, BufferRange { b.offset, b.size });
		}
		// Values are copied as their bytes, so a vec4 keeps its exact floats.
		for (const PushConstantInfo &info : m_shader->GetPushConstantBindings())
			target->SetPushConstantBytes(info.name, info.type, m_pushConstants.get() + info.offset, GetPushConstantSize(info.type) == 48 ? 36 : GetPushConstantSize(info.type));
	}

} // namespace Graphics::OGL
