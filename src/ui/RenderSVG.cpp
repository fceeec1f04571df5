/*
 * Makes a texture from a game data SVG in one blocking call: check the size, create the texture,
 * read and rasterise the file, upload the pixels. A refused size returns null before a texture is
 * created; a file that fails later still yields a texture, filled with zeros. A shared list holds
 * a reference to each texture made until ReleaseSVGTextures clears it.
 */
#include "ui/RenderSVG.h"

#include "core/Log.h"
#include "core/RefCounted.h"
#include "filesystem/FileSystem.h"
#include "graphics/Renderer.h"
#include "graphics/Texture.h"
#include "ui/SVGRasterizer.h"

#include <vector>

namespace KxGui {

	namespace {
		std::vector<RefCountedPtr<Graphics::Texture>> &SVGTextures()
		{
			static std::vector<RefCountedPtr<Graphics::Texture>> textures;
			return textures;
		}
	} // namespace

	Graphics::Texture *RenderSVG(Graphics::Renderer *renderer, const std::string &path, int width, int height)
	{
		if (width <= 0 || height <= 0) {
			Log::Error("RenderSVG: {} at {}x{}: the size is empty\n", path, width, height);
			return nullptr;
		}
		// Sizes come from scripts (mods among them): a texture beyond what the renderer can hold
		// would take gigabytes before the driver refused it.
		const int largest = renderer->GetMaxTextureSize();
		if (width > largest || height > largest) {
			Log::Error("RenderSVG: {} at {}x{}: larger than the largest texture the renderer takes ({}x{})\n", path, width,
				height, largest, largest);
			return nullptr;
		}
		const Graphics::TextureDescriptor desc(Graphics::RGBA_8888, vector3f(float(width), float(height), 0.0f),
			vector2f(1.0f, 1.0f), Graphics::LINEAR_CLAMP, false, false, false, 0, Graphics::TEXTURE_2D);
		Graphics::Texture *tex = renderer->CreateTexture(desc);
		// The list's reference keeps the returned raw pointer valid for callers that take none of
		// their own.
		SVGTextures().emplace_back(tex);

		std::vector<uint8_t> pixels;
		RefCountedPtr<FileSystem::FileData> file;
		try {
			file = FileSystem::gameDataFiles.ReadFile(path);
		} catch (const std::exception &e) {
			Log::Error("Could not open SVG image {}: {}\n", path, e.what());
		}
		if (file)
			pixels = RasterizeSVGData(file->GetData(), size_t(file->GetSize()), path, width, height);
		else
			Log::Error("Could not open SVG image {}.\n", path);
		// Four zero bytes a pixel are transparent black: 8192 bytes at 64x32. Widening width first
		// keeps the product out of int.
		if (pixels.empty()) pixels.assign(size_t(width) * height * 4, 0);
		tex->Update(pixels.data(), vector2f(float(width), float(height)), Graphics::RGBA_8888, 0);
		return tex;
	}

	void ReleaseSVGTextures() { SVGTextures().clear(); }

	size_t GetNumSVGTextures() { return SVGTextures().size(); }

} // namespace KxGui
