#pragma once
// A texture for interface scripts from an image file of the game data. Scripts hand its id to the
// UI class's image drawing, which passes it through the renderer backend (an ImTextureID is a
// Graphics::Texture pointer).
//
// Lua class "KxGui.Modules.Image": "New"(file name); attributes "id", "size", "uv". Main thread
// only.

#include "core/RefCounted.h"
#include "core/vector2.h"
#include "graphics/Texture.h"

#include <string>

namespace Graphics {
	class Renderer;
}

namespace KxGui {

	class Image : public RefCounted {
	public:
		// Shares the texture of the file with every other image of it (the renderer's texture
		// cache, type "ui"); a file that does not load shows the loader's fallback texture.
		Image(Graphics::Renderer *renderer, const std::string &filename);

		Graphics::Texture *GetTexture() const { return m_texture.Get(); }
		// The image's own size in pixels (the used part of the texture).
		vector2d GetSize() const;
		// The bottom-right texture coordinate of the image.
		vector2d GetUv() const;

		static void RegisterLuaClass();

	private:
		RefCountedPtr<Graphics::Texture> m_texture;
	};

} // namespace KxGui
