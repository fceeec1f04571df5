#pragma once
// Turns an image file of the game data into a texture of the renderer, through the renderer's
// texture cache keyed by (cache type, file name). PNG and the other formats SDL_image reads
// become 2-D textures (24-bit RGB or 32-bit RGBA, optionally extended to power-of-two sizes);
// cube maps and texture arrays come from DDS files only, of which only DXT1 and DXT5 are
// accepted. A missing or unreadable file, or an image larger than the renderer's largest texture,
// shows "textures/unknown.png" instead.
//
// A loader is a short-lived value: construct it, call GetOrCreateTexture, drop it.

#include "graphics/DDSImage.h"
#include "graphics/SDLSurfacePtr.h"
#include "graphics/Texture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Graphics {

	class Renderer;

	class TextureLoader {
	public:
		TextureLoader(const std::string &filename, TextureSampleMode sampleMode, bool generateMipMaps, bool potExtend,
			bool forceRGBA, bool compressTextures, bool anisoFiltering, TextureType textureType = TEXTURE_2D, uint64_t layers = 1);
		// An already decoded surface (takes a reference); 2-D, never cached.
		TextureLoader(const SDLSurfacePtr &surface, TextureSampleMode sampleMode, bool generateMipMaps, bool potExtend,
			bool forceRGBA, bool compressTextures, bool anisoFiltering);
		// One DDS file per array layer.
		TextureLoader(const std::vector<std::string> &filenames, TextureSampleMode sampleMode, bool generateMipMaps,
			bool potExtend, bool forceRGBA, bool compressTextures, bool anisoFiltering, TextureType textureType, uint64_t layers);

		// The texture cached under (cacheType, file name), loaded and uploaded on first use. The
		// loader of a surface makes a new, uncached texture each time.
		Texture *GetOrCreateTexture(Renderer *r, const std::string &cacheType);

		void PrepareSurface();
		void UpdateTexture(Texture *texture);
		const TextureDescriptor &GetDescriptor()
		{
			PrepareSurface();
			return m_descriptor;
		}

		// "textures/white.png" and "textures/transparent.png" of cache type "model".
		static Texture *GetWhiteTexture(Renderer *r);
		static Texture *GetTransparentTexture(Renderer *r);

		// True for a name ending in ".dds" in any case (names shorter than four never).
		static bool IsDDSName(const std::string &name);

	private:
		void LoadSurface();
		void LoadDDS();
		bool LoadDDSFromFile(const std::string &filename, DDSImage &dds);

		SDLSurfacePtr m_surface;
		SDLSurfacePtr m_cubeSurfaces[6];
		DDSImage m_dds;
		std::vector<DDSImage> m_ddsArray;
		std::vector<std::string> m_filenames;
		TextureSampleMode m_sampleMode;
		bool m_generateMipMaps;
		bool m_potExtend;
		bool m_forceRGBA;
		bool m_compressTextures;
		bool m_anisotropicFiltering;
		TextureType m_textureType;
		uint64_t m_layers;
		TextureDescriptor m_descriptor;
		bool m_prepared = false;
		int m_maxSide; // images larger than this a side are refused (the renderer's largest texture)
	};

} // namespace Graphics
