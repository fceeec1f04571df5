/*
 * Loads a named image file, or takes a ready surface, and turns it into a renderer texture in
 * three steps: decode, describe, upload. PrepareSurface fills either the surface or the DDS
 * members and derives the descriptor from them; the renderer creates a texture from that
 * descriptor, and UpdateTexture then hands it the pixels. The order matters, because the upload
 * relies on the format chosen during preparation. Named textures go through the renderer's cache
 * under one lock, while textures made from a surface bypass both.
 */
#include "graphics/TextureLoader.h"

#include "core/Log.h"
#include "filesystem/FileSystem.h"
#include "graphics/Renderer.h"
#include "graphics/Surface.h"

#include <SDL.h>

#include <cctype>
#include <mutex>
#include <stdexcept>

namespace Graphics {

	namespace {
		// Guards look-up, creation and insertion of named textures, so that two loaders cannot
		// create the same cached texture twice.
		std::mutex s_textureCacheLock;

		const char *const UNKNOWN_TEXTURE = "textures/unknown.png";

		// Smallest power of two not below v: 300 gives 512, 256 stays 256 and 0 gives 1. The loop
		// stops at 0x80000000, since one more shift would make p zero and it would never end.
		uint32_t CeilPow2(uint32_t v)
		{
			uint32_t p = 1;
			while (p < v && p < 0x80000000u)
				p <<= 1;
			return p;
		}
		// A power of two has a single bit set, so clearing its lowest set bit leaves zero: 256 &
		// 255 is 0, but 300 & 299 is not. Zero itself is excluded.
		bool IsPow2(uint32_t v) { return v && !(v & (v - 1)); }

		// Reference layouts: 24-bit R, G, B and 32-bit R, G, B, A in memory order.
		bool IsRGBReference(const SDL_PixelFormat *f)
		{
			return f->BytesPerPixel == 3 && f->Rmask == 0xff && f->Gmask == 0xff00 && f->Bmask == 0xff0000;
		}
		bool IsRGBAReference(const SDL_PixelFormat *f)
		{
			return f->BytesPerPixel == 4 && f->Rmask == 0xff && f->Gmask == 0xff00 && f->Bmask == 0xff0000;
		}
	} // namespace

	TextureLoader::TextureLoader(const std::string &filename, TextureSampleMode sampleMode, bool generateMipMaps, bool potExtend,
		bool forceRGBA, bool compressTextures, bool anisoFiltering, TextureType textureType, uint64_t layers) :
		m_filenames { filename },
		m_sampleMode(sampleMode),
		m_generateMipMaps(generateMipMaps),
		m_potExtend(potExtend),
		m_forceRGBA(forceRGBA),
		m_compressTextures(compressTextures),
		m_anisotropicFiltering(anisoFiltering),
		m_textureType(textureType),
		m_layers(layers),
		m_maxSide(kMaxImageSide)
	{
	}

	TextureLoader::TextureLoader(const SDLSurfacePtr &surface, TextureSampleMode sampleMode, bool generateMipMaps, bool potExtend,
		bool forceRGBA, bool compressTextures, bool anisoFiltering) :
		m_surface(surface),
		m_sampleMode(sampleMode),
		m_generateMipMaps(generateMipMaps),
		m_potExtend(potExtend),
		m_forceRGBA(forceRGBA),
		m_compressTextures(compressTextures),
		m_anisotropicFiltering(anisoFiltering),
		m_textureType(TEXTURE_2D),
		m_layers(1),
		m_maxSide(kMaxImageSide)
	{
	}

	TextureLoader::TextureLoader(const std::vector<std::string> &filenames, TextureSampleMode sampleMode, bool generateMipMaps,
		bool potExtend, bool forceRGBA, bool compressTextures, bool anisoFiltering, TextureType textureType, uint64_t layers) :
		m_filenames(filenames),
		m_sampleMode(sampleMode),
		m_generateMipMaps(generateMipMaps),
		m_potExtend(potExtend),
		m_forceRGBA(forceRGBA),
		m_compressTextures(compressTextures),
		m_anisotropicFiltering(anisoFiltering),
		m_textureType(textureType),
		m_layers(layers),
		m_maxSide(kMaxImageSide)
	{
	}

	bool TextureLoader::IsDDSName(const std::string &name)
	{
		// Keeps the subtraction below from wrapping for short names.
		if (name.size() < 4) return false;
		const char *ext = name.c_str() + name.size() - 4;
		// The cast matters because tolower is undefined for negative values, which a plain char
		// above 127 may hold.
		return ext[0] == '.' && std::tolower(uint8_t(ext[1])) == 'd' && std::tolower(uint8_t(ext[2])) == 'd' &&
			std::tolower(uint8_t(ext[3])) == 's';
	}

	Texture *TextureLoader::GetOrCreateTexture(Renderer *r, const std::string &cacheType)
	{
		// The renderer is first known here, so its limit replaces the constructor's default before
		// anything is decoded. A loader already prepared, for instance through GetDescriptor,
		// keeps the result it has.
		if (!m_prepared) m_maxSide = r->GetMaxTextureSize();
		if (m_filenames.empty()) {
			PrepareSurface();
			Texture *t = r->CreateTexture(m_descriptor);
			UpdateTexture(t);
			return t;
		}
		// Held across the file reading and the upload, not just the look-up, so a second thread
		// asking for the same name waits and then finds the cached texture. The mutex is not
		// recursive: nothing called from here on may enter GetOrCreateTexture for a named texture.
		std::lock_guard<std::mutex> lock(s_textureCacheLock);
		// Only the first file name enters the key, so texture arrays that start with the same file
		// share an entry within a cache type.
		Texture *t = r->GetCachedTexture(cacheType, m_filenames.front());
		if (!t) {
			PrepareSurface();
			t = r->CreateTexture(m_descriptor);
			UpdateTexture(t);
			// The texture is cached even when preparation failed and it got no data, so later
			// requests find it and do not read the file again.
			r->AddCachedTexture(cacheType, m_filenames.front(), t);
		}
		return t;
	}

	Texture *TextureLoader::GetWhiteTexture(Renderer *r)
	{
		// The flags after the sample mode ask for mipmaps, no power-of-two extension, no forced
		// RGBA, compression and anisotropic filtering.
		return TextureLoader("textures/white.png", LINEAR_REPEAT, true, false, false, true, true).GetOrCreateTexture(r, "model");
	}

	Texture *TextureLoader::GetTransparentTexture(Renderer *r)
	{
		return TextureLoader("textures/transparent.png", LINEAR_REPEAT, true, false, false, true, true).GetOrCreateTexture(r, "model");
	}

	// Loads the image if there is none yet, brings it to a format the renderer takes and fills
	// m_descriptor. m_prepared is set only at the very end, so after a failure the descriptor is
	// still the default one, UpdateTexture uploads nothing and another call tries again.
	void TextureLoader::PrepareSurface()
	{
		if (m_prepared) return;

		const std::string firstName = m_filenames.empty() ? std::string() : m_filenames.front();
		if (!m_surface) {
			if (IsDDSName(firstName))
				LoadDDS();
			else
				LoadSurface();
		}

		TextureFormat format;
		vector2f size;
		uint32_t numMipMaps = 0;
		// Tested after loading, not by file name: a 2-D DDS file that could not be read has left
		// the replacement image in m_surface and must take this path.
		if (m_surface) {
			const SDL_PixelFormat *pf = m_surface->format;
			// A surface already in a reference layout is used as it is. With m_forceRGBA set, a
			// 24-bit RGB surface fails both tests and is converted below.
			if (!m_forceRGBA && IsRGBReference(pf)) {
				format = RGB_888;
			} else if (IsRGBAReference(pf)) {
				format = RGBA_8888;
			} else {
				// Three-byte pixels in another order, such as B, G, R, become RGB. Other depths,
				// such as 8-bit palette images, become RGBA.
				const bool rgba = m_forceRGBA || pf->BytesPerPixel != 3;
				format = rgba ? RGBA_8888 : RGB_888;
				// SDL names ABGR8888 from the highest bits of a 32-bit value down, so on a
				// little-endian machine the bytes in memory run R, G, B, A.
				const Uint32 target = rgba ? SDL_PIXELFORMAT_ABGR8888 : SDL_PIXELFORMAT_RGB24;
				auto convert = [target](SDLSurfacePtr &s) {
					if (!s) return;
					SDL_Surface *converted = SDL_ConvertSurfaceFormat(s.Get(), target, 0);
					if (converted) s = SDLSurfacePtr::WrapNew(converted);
				};
				convert(m_surface);
				if (m_textureType == TEXTURE_CUBE_MAP)
					for (SDLSurfacePtr &face : m_cubeSurfaces)
						convert(face);
			}

			// Taken before the extension, as texSize needs the image's own size and m_surface is
			// replaced below.
			size = vector2f(float(m_surface->w), float(m_surface->h));
			vector2f allocated = size;
			if (m_potExtend) {
				auto extend = [](SDLSurfacePtr &s) {
					if (!s) return;
					const uint32_t w = CeilPow2(uint32_t(s->w)), h = CeilPow2(uint32_t(s->h));
					if (w == uint32_t(s->w) && h == uint32_t(s->h)) return;
					const SDL_PixelFormat *f = s->format;
					// A new surface starts zeroed, so the area beyond the image holds zero bytes.
					SDL_Surface *bigger = SDL_CreateRGBSurface(0, int(w), int(h), f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask);
					if (!bigger) return;
					// With blending on, the blit would mix translucent pixels with the zeroed
					// target; this copies colour and alpha unchanged.
					SDL_SetSurfaceBlendMode(s.Get(), SDL_BLENDMODE_NONE);
					SDL_UpperBlit(s.Get(), nullptr, bigger, nullptr);
					s = SDLSurfacePtr::WrapNew(bigger);
				};
				extend(m_surface);
				if (m_textureType == TEXTURE_CUBE_MAP)
					for (SDLSurfacePtr &face : m_cubeSurfaces)
						extend(face);
				// Read back from the surface instead of computed, so if the larger surface could
				// not be made the sizes still agree and texSize is 1.
				allocated = vector2f(float(m_surface->w), float(m_surface->h));
			} else if (!firstName.empty() && !(IsPow2(uint32_t(m_surface->w)) && IsPow2(uint32_t(m_surface->h)))) {
				Log::LogPrintf(Log::Severity::Info, "WARNING: texture '%s' is not power-of-two and may not display correctly\n", firstName);
			}
			m_descriptor.dataSize = vector3f(allocated.x, allocated.y, float(m_layers));
			// The share of the texture that holds the image: 300x200 extended to 512x256 gives
			// about 0.586 and 0.781, from which GetOriginalSize gets 300x200 back.
			m_descriptor.texSize = vector2f(size.x / allocated.x, size.y / allocated.y);
		} else {
			// An array is described by its first layer, which stands for the rest because LoadDDS
			// accepts only matching layers. If loading failed the array is empty, and the null
			// pointer leads to the format error below.
			const DDSImage *dds = m_textureType == TEXTURE_2D_ARRAY ? (m_ddsArray.empty() ? nullptr : &m_ddsArray.front()) : &m_dds;
			const int32_t id = dds ? dds->GetFormat() : 0;
			if (id == DDSImage::FORMAT_DXT1)
				format = DXT1;
			else if (id == DDSImage::FORMAT_DXT5)
				format = DXT5;
			else {
				Log::LogPrintf(Log::Severity::Info, "ERROR: DDS texture with invalid format '%s' (only DXT1 and DXT5 are supported)\n", firstName);
				return;
			}
			size = vector2f(float(dds->GetWidth()), float(dds->GetHeight()));
			// Only DDS files bring their own mipmap levels; for surfaces the count stays 0.
			numMipMaps = uint32_t(dds->GetNumMipMaps());
			m_descriptor.dataSize = vector3f(size.x, size.y, float(m_layers));
			m_descriptor.texSize = vector2f(1.0f, 1.0f);
		}

		m_descriptor.format = format;
		m_descriptor.sampleMode = m_sampleMode;
		m_descriptor.generateMipmaps = m_generateMipMaps;
		m_descriptor.allowCompression = m_compressTextures;
		m_descriptor.useAnisotropicFiltering = m_anisotropicFiltering;
		m_descriptor.numberOfMipMaps = numMipMaps;
		m_descriptor.type = m_textureType;
		m_prepared = true;
	}

	void TextureLoader::LoadSurface()
	{
		const std::string &name = m_filenames.front();
		// Arrays and cube maps get no replacement image here. m_surface stays null, so
		// PrepareSurface goes on to its DDS branch with nothing loaded.
		if (m_textureType == TEXTURE_2D_ARRAY) {
			Log::LogPrintf(Log::Severity::Info, "LoadSurface: %s: cannot load non-DDS texture array files\n", name);
			return;
		}
		if (m_textureType == TEXTURE_CUBE_MAP) {
			Log::LogPrintf(Log::Severity::Info, "LoadSurface: %s: cannot load non-DDS cubemaps\n", name);
			return;
		}
		// A file that is missing, undecodable or over m_maxSide on a side gives null, and the
		// replacement image is tried instead.
		m_surface = LoadSurfaceFromFile(name, m_maxSide);
		if (!m_surface)
			m_surface = LoadSurfaceFromFile(UNKNOWN_TEXTURE);
	}

	void TextureLoader::LoadDDS()
	{
		if (m_textureType == TEXTURE_2D_ARRAY) {
			m_ddsArray.clear();
			// Files beyond m_layers are ignored; too few would make the loop below index past the
			// end of the names.
			if (m_filenames.size() < m_layers) {
				Log::LogPrintf(Log::Severity::Info, "LoadDDS: %s: %u array layers but only %u files\n", m_filenames.front(),
					unsigned(m_layers), unsigned(m_filenames.size()));
				return;
			}
			// Layers are collected in a local vector and moved into the member once all have
			// matched, so a failure midway leaves m_ddsArray empty and not partly filled.
			std::vector<DDSImage> images(m_layers);
			for (uint64_t i = 0; i < m_layers; ++i) {
				// Every layer must be readable and have the first layer's format and size, or the
				// upload would read past a shorter layer.
				if (!LoadDDSFromFile(m_filenames[i], images[i]) || images[i].GetTotalSize() == 0 ||
					images[i].GetFormat() != images[0].GetFormat() || images[i].GetWidth() != images[0].GetWidth() ||
					images[i].GetHeight() != images[0].GetHeight() || images[i].GetNumMipMaps() != images[0].GetNumMipMaps()) {
					Log::LogPrintf(Log::Severity::Info, "LoadDDS: %s: array layer does not match the first layer\n", m_filenames[i]);
					return;
				}
			}
			m_ddsArray = std::move(images);
			return;
		}
		if (!LoadDDSFromFile(m_filenames.front(), m_dds) || m_dds.GetTotalSize() == 0) {
			// Drops whatever a failed read may have left, so that neither PrepareSurface nor
			// UpdateTexture takes it for an image.
			m_dds = DDSImage();
			// A cube map cannot show the flat replacement image; it stays empty.
			if (m_textureType == TEXTURE_2D)
				m_surface = LoadSurfaceFromFile(UNKNOWN_TEXTURE);
		}
	}

	bool TextureLoader::LoadDDSFromFile(const std::string &filename, DDSImage &dds)
	{
		RefCountedPtr<FileSystem::FileData> data;
		try {
			data = FileSystem::gameDataFiles.ReadFile(filename);
		} catch (const std::invalid_argument &) {
			// A name that leaves the data folder names no game data.
		}
		if (!data) {
			Log::LogPrintf(Log::Severity::Info, "LoadDDSFromFile: %s: could not read file\n", filename);
			return false;
		}
		std::string error;
		// A result of 0 means failure, with the reason in error.
		if (dds.ReadFromMemory(reinterpret_cast<const uint8_t *>(data->GetData()), size_t(data->GetSize()), &error) == 0) {
			Log::LogPrintf(Log::Severity::Info, "LoadDDSFromFile: %s: %s\n", filename, error);
			return false;
		}
		return true;
	}

	// Uploads whichever source preparation filled: the surface, the single DDS image or the DDS
	// layers. The texture should have been created from this loader's descriptor, because the
	// format passed along comes from there.
	void TextureLoader::UpdateTexture(Texture *texture)
	{
		// An image that could not be prepared has no format that matches its bytes: the texture
		// keeps the default description and gets no data.
		if (!m_prepared) return;
		const TextureType texType = texture->GetDescriptor().type;
		if (m_surface) {
			if (texType == TEXTURE_2D && m_textureType == TEXTURE_2D) {
				texture->Update(m_surface->pixels, vector2f(float(m_surface->w), float(m_surface->h)), m_descriptor.format, 0);
			} else if (texType == TEXTURE_CUBE_MAP && m_textureType == TEXTURE_CUBE_MAP) {
				for (const SDLSurfacePtr &face : m_cubeSurfaces)
					if (!face) return;
				TextureCubeData cube;
				cube.posX = m_cubeSurfaces[0]->pixels;
				cube.negX = m_cubeSurfaces[1]->pixels;
				cube.posY = m_cubeSurfaces[2]->pixels;
				cube.negY = m_cubeSurfaces[3]->pixels;
				cube.posZ = m_cubeSurfaces[4]->pixels;
				cube.negZ = m_cubeSurfaces[5]->pixels;
				texture->Update(cube, vector2f(float(m_cubeSurfaces[0]->w), float(m_cubeSurfaces[0]->h)), m_descriptor.format, 0);
			}
		} else if (m_dds.GetData()) {
			const vector2f size(float(m_dds.GetWidth()), float(m_dds.GetHeight()));
			const uint32_t mips = uint32_t(m_dds.GetNumMipMaps());
			if (texType == TEXTURE_2D) {
				texture->Update(m_dds.GetData(), size, m_descriptor.format, mips);
			} else if (texType == TEXTURE_CUBE_MAP) {
				// Six faces are read even when the file has fewer; a shorter cube is not uploaded.
				if (m_dds.GetNumFaces() != 6) return;
				// The faces lie one after another, each followed by its own mipmaps, so a sixth of
				// the total is one whole face. With 196608 bytes a face takes 32768, and the
				// third, +Y, starts at 65536.
				const size_t faceSize = size_t(m_dds.GetTotalSize()) / 6;
				const uint8_t *d = m_dds.GetData();
				TextureCubeData cube { d, d + faceSize, d + 2 * faceSize, d + 3 * faceSize, d + 4 * faceSize, d + 5 * faceSize };
				texture->Update(cube, size, m_descriptor.format, mips);
			}
		} else if (!m_ddsArray.empty()) {
			// These pointers borrow the memory of m_ddsArray, which must stay unchanged until
			// Update returns.
			std::vector<const void *> layers;
			for (const DDSImage &img : m_ddsArray)
				layers.push_back(img.GetData());
			const TextureDescriptor &d = texture->GetDescriptor();
			// The size comes from the texture's own descriptor, where z holds the layer count and
			// so matches the number of pointers.
			texture->Update(layers, d.dataSize, d.format, uint32_t(m_ddsArray.front().GetNumMipMaps()));
		}
	}

} // namespace Graphics
