/*
 * Creates GL textures from a descriptor, fills them with pixels and sets how they are sampled. The
 * free functions at the top translate formats, types and sizes into GL terms. The constructor
 * fixes the target and allocates storage without data; an Update call later copies pixels in and
 * lets BuildMipmaps derive the remaining levels. The target steers everything after that: an
 * Update overload that doesn't fit it uploads nothing. GL calls act on the bound texture, so the
 * public methods that change it bind it first and leave the target unbound.
 */
#include "graphics/opengl/TextureGL.h"

#include "graphics/opengl/CheckErrors.h"

#include <GL/glew.h>

#include <algorithm>

namespace Graphics::OGL {

	// Compression changes only the internal format of RGBA_8888 and RGB_888. Their pixels are
	// still handed over uncompressed and the driver packs them, so compressedStorage stays false.
	// It is true only for DXT1 and DXT5, whose data arrives as ready blocks and needs no pixel
	// format.
	TextureFormatGL GetTextureFormatGL(TextureFormat format, bool compress)
	{
		switch (format) {
		case RGBA_8888: return { uint32_t(compress ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : GL_RGBA), GL_RGBA, false };
		case RGB_888: return { uint32_t(compress ? GL_COMPRESSED_RGB_S3TC_DXT1_EXT : GL_RGB), GL_RGB, false };
		case RG_88: return { GL_RG, GL_RG, false };
		case R_8: return { GL_RED, GL_RED, false };
		case DXT1: return { GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, true };
		case DXT5: return { GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, true };
		// Depth has no compressed form: it stays 32-bit float whatever the setting.
		case DEPTH_FLOAT: return { GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, false };
		}
		return { GL_RGBA, GL_RGBA, false };
	}

	uint32_t GetCompressedLevelSize(TextureFormat format, uint32_t width, uint32_t height)
	{
		// Sizes round up to whole 4x4 blocks. A 5x5 level takes 2 x 2 = 4 blocks, which is 32
		// bytes in DXT1 and 64 in DXT5; a 1x1 level still takes a full block.
		const uint32_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
		if (format == DXT1) return blocks * 8;
		if (format == DXT5) return blocks * 16;
		return 0;
	}

	uint32_t GetTextureTarget(TextureType type, uint16_t samples)
	{
		// Samples win over the type: with samples above 0, even a cube map type gives the 2-D
		// multisample target.
		if (samples > 0) return GL_TEXTURE_2D_MULTISAMPLE;
		switch (type) {
		case TEXTURE_2D: return GL_TEXTURE_2D;
		case TEXTURE_CUBE_MAP: return GL_TEXTURE_CUBE_MAP;
		case TEXTURE_2D_ARRAY: return GL_TEXTURE_2D_ARRAY;
		}
		return 0;
	}

	namespace {
		// min is the minifying filter for a texture without mipmaps, minMip the one for a texture
		// that has them.
		struct SampleModeGL {
			GLint wrap, mag, min, minMip;
		};
		SampleModeGL GetSampleModeGL(TextureSampleMode mode)
		{
			switch (mode) {
			case NEAREST_CLAMP: return { GL_CLAMP_TO_EDGE, GL_NEAREST, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST };
			case LINEAR_REPEAT: return { GL_REPEAT, GL_LINEAR, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR };
			case NEAREST_REPEAT: return { GL_REPEAT, GL_NEAREST, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST };
			default: return { GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR };
			}
		}

		// The order matters: the cube map Update fills its list of face pointers in the same order
		// and pairs the two by index.
		const GLenum s_cubeFaces[6] = {
			GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
			GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
			GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z
		};

		GLenum PixelType(TextureFormat format)
		{
			return format == DEPTH_FLOAT ? GL_FLOAT : GL_UNSIGNED_BYTE;
		}
	} // namespace

	TextureGL::TextureGL(const TextureDescriptor &descriptor, bool useCompression, bool useAnisoFiltering, uint16_t numSamples) :
		Texture(descriptor),
		m_useAnisoFiltering(useAnisoFiltering && descriptor.useAnisotropicFiltering),
		// Generated levels are compressed too. Mesa's software driver packs those smaller than a 4x4
		// block from texels that are not there, differently from run to run: frame tests that need
		// exact pixels turn the renderer's setting off.
		m_compress(useCompression && descriptor.allowCompression),
		m_samples(numSamples)
	{
		m_target = GetTextureTarget(descriptor.type, numSamples);
		glGenTextures(1, &m_texture);
		// A type without a target leaves a texture name without storage. Bind, Unbind and
		// BuildMipmaps check for target 0 and do nothing.
		if (m_target == 0) {
			CheckErrors("TextureGL", __LINE__);
			return;
		}
		glBindTexture(m_target, m_texture);
		CheckErrors("TextureGL", __LINE__);

		const TextureFormatGL fmt = GetTextureFormatGL(descriptor.format, m_compress);
		GLsizei width = GLsizei(descriptor.dataSize.x);
		GLsizei height = GLsizei(descriptor.dataSize.y);
		// Only array textures use z, as their number of layers.
		const GLsizei layers = GLsizei(descriptor.dataSize.z);

		if (numSamples > 0) {
			// Multisample storage needs a sized, renderable format.
			const TextureFormatGL plain = GetTextureFormatGL(descriptor.format, false);
			GLenum internal = plain.internalFormat;
			if (internal == GL_RGBA) internal = GL_RGBA8;
			else if (internal == GL_RGB) internal = GL_RGB8;
			else if (internal == GL_RG) internal = GL_RG8;
			else if (internal == GL_RED) internal = GL_R8;
			// Multisample textures have a single level.
			glTexParameteri(m_target, GL_TEXTURE_MAX_LEVEL, 0);
			// GL_TRUE asks for fixed sample locations, which GL requires to agree between the
			// attachments of a framebuffer.
			glTexImage2DMultisample(m_target, numSamples, internal, width, height, GL_TRUE);
		} else if (fmt.compressedStorage) {
			const TextureFormat format = descriptor.format;
			const uint32_t levels = descriptor.numberOfMipMaps;
			GLint lastLevel = 0;
			// Reserves each level separately and adds up its bytes. An 8x4 DXT1 texture with 3
			// levels takes 16 bytes for 8x4, 8 for 4x2 and 8 for 2x1, so m_memSize ends at 32 and
			// the last level is 2.
			for (uint32_t i = 0; i < levels; ++i) {
				// Only a size given as zero stops here, since halving never goes below 1.
				if (width == 0 || height == 0) break;
				const uint32_t size = GetCompressedLevelSize(format, width, height);
				if (m_target == GL_TEXTURE_2D) {
					glCompressedTexImage2D(GL_TEXTURE_2D, i, fmt.internalFormat, width, height, 0, size, nullptr);
					m_memSize += size;
				} else if (m_target == GL_TEXTURE_CUBE_MAP) {
					for (GLenum face : s_cubeFaces)
						glCompressedTexImage2D(face, i, fmt.internalFormat, width, height, 0, size, nullptr);
					m_memSize += size * 6;
				} else {
					glCompressedTexImage3D(GL_TEXTURE_2D_ARRAY, i, fmt.internalFormat, width, height, layers, 0, size * layers, nullptr);
					m_memSize += size * layers;
				}
				lastLevel = GLint(i);
				width = std::max(1, width / 2);
				height = std::max(1, height / 2);
			}
			// GL expects levels far beyond those allocated by default and would treat the texture
			// as incomplete under a mipmap filter. The limit tells it where the chain ends.
			glTexParameteri(m_target, GL_TEXTURE_MAX_LEVEL, lastLevel);
		} else {
			// Only level 0 is allocated in this branch. Without generated mipmaps GL must be told
			// that there are no others.
			if (!descriptor.generateMipmaps) glTexParameteri(m_target, GL_TEXTURE_MAX_LEVEL, 0);
			const GLenum type = PixelType(descriptor.format);
			if (m_target == GL_TEXTURE_2D) {
				glTexImage2D(GL_TEXTURE_2D, 0, fmt.internalFormat, width, height, 0, fmt.pixelFormat, type, nullptr);
			} else if (m_target == GL_TEXTURE_CUBE_MAP) {
				for (GLenum face : s_cubeFaces)
					glTexImage2D(face, 0, fmt.internalFormat, width, height, 0, fmt.pixelFormat, type, nullptr);
			} else {
				glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, fmt.internalFormat, width, height, layers, 0, fmt.pixelFormat, type, nullptr);
				// Array textures get their smaller levels at once, while still empty. The other
				// two kinds get theirs from BuildMipmaps.
				if (descriptor.generateMipmaps) glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
			}
		}
		CheckErrors("TextureGL", __LINE__);

		// Multisample textures have no filter or wrap settings, and trying to set them is a GL
		// error. Anisotropy is skipped for them below for the same reason.
		if (numSamples == 0) ApplySampleMode(descriptor.sampleMode, true);

		if (m_useAnisoFiltering && numSamples == 0) {
			GLfloat maxAniso = 1.0f;
			glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAniso);
			glTexParameterf(m_target, GL_TEXTURE_MAX_ANISOTROPY_EXT, maxAniso);
		}
		CheckErrors("TextureGL", __LINE__);
	}

	TextureGL::~TextureGL()
	{
		glDeleteTextures(1, &m_texture);
	}

	// Works on the bound texture, so the caller binds first. Only the constructor sets the wrap
	// mode; SetSampleMode passes false, and a later mode changes the filters alone.
	void TextureGL::ApplySampleMode(TextureSampleMode mode, bool setWrap)
	{
		const SampleModeGL s = GetSampleModeGL(mode);
		if (setWrap) {
			glTexParameteri(m_target, GL_TEXTURE_WRAP_S, s.wrap);
			glTexParameteri(m_target, GL_TEXTURE_WRAP_T, s.wrap);
		}
		glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, s.mag);
		// The mipmap filter is used only if the descriptor asks for generated mipmaps.
		glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, m_descriptor.generateMipmaps ? s.minMip : s.min);
	}

	void TextureGL::Update(const void *data, const vector2f &pos, const vector2f &dataSize, TextureFormat format, uint32_t numMips)
	{
		// Unit 0 is selected so that binding here leaves the textures on other units alone. It
		// stays the active unit afterwards, with nothing bound to this target.
		glActiveTexture(GL_TEXTURE0);
		Bind();
		if (m_target == GL_TEXTURE_2D) {
			// The format describes the data passed in, not the storage, so compression is off here
			// even if the texture was created with it.
			const TextureFormatGL fmt = GetTextureFormatGL(format, false);
			if (fmt.compressedStorage) {
				const uint8_t *p = static_cast<const uint8_t *>(data);
				GLsizei w = GLsizei(dataSize.x), h = GLsizei(dataSize.y);
				// The data holds the levels back to back, largest first. For 8x8 in DXT5, level 0
				// fills 64 bytes, level 1 starts at offset 64 and level 2 at offset 80. With
				// numMips 0 no compressed data is uploaded.
				for (uint32_t i = 0; i < numMips; ++i) {
					const uint32_t size = GetCompressedLevelSize(format, w, h);
					glCompressedTexSubImage2D(GL_TEXTURE_2D, i, GLint(pos.x), GLint(pos.y), w, h, fmt.internalFormat, size, p);
					p += size;
					w = std::max(1, w / 2);
					h = std::max(1, h / 2);
				}
			} else {
				// Uncompressed data fills level 0 only; numMips then matters just to BuildMipmaps.
				glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(pos.x), GLint(pos.y), GLsizei(dataSize.x), GLsizei(dataSize.y), fmt.pixelFormat, PixelType(format), data);
			}
		}
		BuildMipmaps(numMips);
		Unbind();
		CheckErrors("Update", __LINE__);
	}

	void TextureGL::Update(const TextureCubeData &data, const vector2f &dataSize, TextureFormat format, uint32_t numMips)
	{
		glActiveTexture(GL_TEXTURE0);
		Bind();
		if (m_target == GL_TEXTURE_CUBE_MAP) {
			const void *faces[6] = { data.posX, data.negX, data.posY, data.negY, data.posZ, data.negZ };
			const TextureFormatGL fmt = GetTextureFormatGL(format, false);
			if (fmt.compressedStorage) {
				// One offset serves all six faces: each has its own pointer, but a given level is
				// equally large in every face.
				size_t offset = 0;
				GLsizei w = GLsizei(dataSize.x), h = GLsizei(dataSize.y);
				for (uint32_t i = 0; i < numMips; ++i) {
					const uint32_t size = GetCompressedLevelSize(format, w, h);
					for (int k = 0; k < 6; ++k)
						glCompressedTexSubImage2D(s_cubeFaces[k], i, 0, 0, w, h, fmt.internalFormat, size, static_cast<const uint8_t *>(faces[k]) + offset);
					offset += size;
					w = std::max(1, w / 2);
					h = std::max(1, h / 2);
				}
			} else {
				for (int k = 0; k < 6; ++k)
					glTexSubImage2D(s_cubeFaces[k], 0, 0, 0, GLsizei(dataSize.x), GLsizei(dataSize.y), fmt.pixelFormat, PixelType(format), faces[k]);
			}
		}
		BuildMipmaps(numMips);
		Unbind();
		CheckErrors("Update", __LINE__);
	}

	void TextureGL::Update(const std::vector<const void *> &layers, const vector3f &dataSize, TextureFormat format, uint32_t numMips)
	{
		Bind();
		if (m_target == GL_TEXTURE_2D_ARRAY) {
			const TextureFormatGL fmt = GetTextureFormatGL(format, false);
			// The smaller count wins, so neither the pointer list nor the stated depth is
			// exceeded: 3 pointers with a depth of 5 upload 3 layers.
			const size_t count = std::min(layers.size(), size_t(dataSize.z));
			for (size_t layer = 0; layer < count; ++layer) {
				if (fmt.compressedStorage) {
					const uint8_t *p = static_cast<const uint8_t *>(layers[layer]);
					GLsizei w = GLsizei(dataSize.x), h = GLsizei(dataSize.y);
					for (uint32_t i = 0; i < numMips; ++i) {
						const uint32_t size = GetCompressedLevelSize(format, w, h);
						// Writes a slice of depth 1 at z = layer. Each layer's pointer leads to
						// its own chain of levels.
						glCompressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, i, 0, 0, GLint(layer), w, h, 1, fmt.internalFormat, size, p);
						p += size;
						w = std::max(1, w / 2);
						h = std::max(1, h / 2);
					}
				} else {
					glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, GLint(layer), GLsizei(dataSize.x), GLsizei(dataSize.y), 1, fmt.pixelFormat, PixelType(format), layers[layer]);
				}
			}
		}
		BuildMipmaps(numMips);
		Unbind();
		CheckErrors("Update", __LINE__);
	}

	void TextureGL::SetSampleMode(TextureSampleMode mode)
	{
		Bind();
		ApplySampleMode(mode, false);
		if (m_useAnisoFiltering) {
			GLfloat maxAniso = 1.0f;
			glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAniso);
			glTexParameterf(m_target, GL_TEXTURE_MAX_ANISOTROPY_EXT, maxAniso);
		}
		Unbind();
		CheckErrors("SetSampleMode", __LINE__);
	}

	// validMips is the number of levels that already hold data; the last of them becomes the
	// source for the rest. With validMips 3, level 2 is the base and levels 3 and up are
	// generated, leaving 0 to 2 untouched. If numberOfMipMaps is 10, up to 9 valid levels qualify,
	// while 10 means a full chain and returns early.
	void TextureGL::BuildMipmaps(uint32_t validMips)
	{
		// Unsigned compare: a descriptor without levels (numberOfMipMaps 0) always qualifies.
		if (!m_descriptor.generateMipmaps || validMips > m_descriptor.numberOfMipMaps - 1u || m_samples > 0 || m_target == 0) return;
		Bind();
		glTexParameteri(m_target, GL_TEXTURE_BASE_LEVEL, validMips == 0 ? 0 : GLint(validMips - 1));
		glGenerateMipmap(m_target);
		// Without this reset, sampling would start at the generation base and ignore the larger
		// levels.
		glTexParameteri(m_target, GL_TEXTURE_BASE_LEVEL, 0);
		Unbind();
	}

	void TextureGL::Bind()
	{
		// Binds on whichever texture unit is active. Target 0 is no valid GL target, so it is
		// skipped.
		if (m_target) glBindTexture(m_target, m_texture);
	}

	void TextureGL::Unbind()
	{
		if (m_target) glBindTexture(m_target, 0);
	}

} // namespace Graphics::OGL
