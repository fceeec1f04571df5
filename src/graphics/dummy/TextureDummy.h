/*
 * Provides a texture without pixels: the descriptor goes to the base class, and the upload,
 * sampling and bind calls do nothing.
 */
#pragma once
// A texture of the renderer that draws nothing: keeps its descriptor, ignores uploads.

#include "graphics/Texture.h"

namespace Graphics {

	class TextureDummy : public Texture {
	public:
		explicit TextureDummy(const TextureDescriptor &descriptor) :
			Texture(descriptor) {}

		// None of the overloads reads its data, so a null pointer or a short array passes here.
		void Update(const void *, const vector2f &, const vector2f &, TextureFormat, uint32_t) override {}
		void Update(const void *, const vector2f &, TextureFormat, uint32_t) override {}
		void Update(const TextureCubeData &, const vector2f &, TextureFormat, uint32_t) override {}
		void Update(const std::vector<const void *> &, const vector3f &, TextureFormat, uint32_t) override {}
		void SetSampleMode(TextureSampleMode) override {}
		void BuildMipmaps(uint32_t) override {}
		uint32_t GetTextureID() const override { return 0; }
		// Zero whatever size the descriptor gives, since no pixel storage exists.
		uint32_t GetTextureMemSize() const override { return 0; }
		void Bind() override {}
		void Unbind() override {}
	};

} // namespace Graphics
