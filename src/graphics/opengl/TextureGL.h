#pragma once
// A texture in GL storage: 2-D, cube map, 2-D array or multisampled 2-D, in the formats of
// TextureFormat. Compressed formats get every mipmap level allocated at creation and count their
// bytes in GetTextureMemSize; other textures report 0.

#include "graphics/Texture.h"

#include <cstdint>

namespace Graphics::OGL {

	// GL formats of a texture format: internal format (with compression when asked and
	// possible), pixel format for uploads, and whether the storage is block-compressed.
	struct TextureFormatGL {
		uint32_t internalFormat = 0;
		uint32_t pixelFormat = 0;
		bool compressedStorage = false;
	};
	TextureFormatGL GetTextureFormatGL(TextureFormat format, bool compress);
	// Bytes of one DXT1 or DXT5 level (0 for other formats).
	uint32_t GetCompressedLevelSize(TextureFormat format, uint32_t width, uint32_t height);
	// The GL target of a texture type (0 for an unknown type; multisampled when samples > 0).
	uint32_t GetTextureTarget(TextureType type, uint16_t samples);

	class TextureGL : public Texture {
	public:
		TextureGL(const TextureDescriptor &descriptor, bool useCompression, bool useAnisoFiltering, uint16_t numSamples = 0);
		~TextureGL() override;

		using Texture::Update;
		void Update(const void *data, const vector2f &pos, const vector2f &dataSize, TextureFormat format, uint32_t numMips = 0) override;
		void Update(const TextureCubeData &data, const vector2f &dataSize, TextureFormat format, uint32_t numMips = 0) override;
		void Update(const std::vector<const void *> &layers, const vector3f &dataSize, TextureFormat format, uint32_t numMips = 0) override;
		void SetSampleMode(TextureSampleMode mode) override;
		void BuildMipmaps(uint32_t validMips = 1) override;
		uint32_t GetTextureID() const override { return m_texture; }
		uint32_t GetTextureMemSize() const override { return m_memSize; }
		void Bind() override;
		void Unbind() override;

		uint32_t GetTarget() const { return m_target; }
		uint16_t GetNumSamples() const { return m_samples; }

	private:
		void ApplySampleMode(TextureSampleMode mode, bool setWrap);

		uint32_t m_target = 0;
		uint32_t m_texture = 0;
		uint32_t m_memSize = 0;
		bool m_useAnisoFiltering = false;
		bool m_compress = false;
		uint16_t m_samples = 0;
	};

} // namespace Graphics::OGL
