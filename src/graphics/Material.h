#pragma once
// A material: colours for the shader plus the program variant (descriptor) it was created with.
// Created only through the renderer (CreateMaterial). Textures, buffers and push constants are
// named by the 64-bit FNV-1a hash of their binding names in the shader definition.

#include "core/Color.h"
#include "core/RefCounted.h"
#include "core/matrix3x3.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"
#include "graphics/MaterialDescriptor.h"
#include "graphics/UniformBuffer.h"

#include <cstddef>
#include <cstdint>

namespace Graphics {

	class Texture;

	class Material : public RefCounted {
	public:
		Material() = default;
		virtual ~Material() {}

		virtual bool IsProgramLoaded() const = 0;
		// False (nothing bound) when the shader has no such slot or the texture's kind differs.
		virtual bool SetTexture(size_t name, Texture *tex) = 0;
		// Copies size bytes into this frame's per-draw data for the named buffer.
		virtual bool SetBufferData(size_t name, void *data, size_t size) = 0;
		virtual bool SetBuffer(size_t name, UniformBuffer *buffer, BufferRange range) = 0;

		virtual bool SetPushConstant(size_t name, int i) = 0;
		virtual bool SetPushConstant(size_t name, float f) = 0;
		virtual bool SetPushConstant(size_t name, vector3f v3) = 0;
		virtual bool SetPushConstant(size_t name, const Color4f &v4) = 0; // four floats in memory order
		virtual bool SetPushConstant(size_t name, Color c) = 0;
		virtual bool SetPushConstant(size_t name, const matrix3x3f &mat3) = 0;
		virtual bool SetPushConstant(size_t name, const matrix4x4f &mat4) = 0;

		Color diffuse = Color::WHITE;
		Color specular = Color::BLACK;
		Color emissive = Color::BLACK;
		float shininess = 100.0f;

		const MaterialDescriptor &GetDescriptor() const { return m_descriptor; }

	protected:
		MaterialDescriptor m_descriptor;
	};

} // namespace Graphics
