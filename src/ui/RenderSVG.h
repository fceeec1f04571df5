#pragma once
// Plain textures made from SVG files of the game data (for scripts' images).

#include <string>

namespace Graphics {
	class Renderer;
	class Texture;
} // namespace Graphics

namespace KxGui {

	// A new width × height RGBA texture holding the file rasterised to that size; the texture
	// stays transparent when the file cannot be read or drawn (an Error names it). The texture
	// is listed for ReleaseSVGTextures; null (with an Error naming the file) for a size that is not
	// positive or beyond the renderer's largest texture.
	Graphics::Texture *RenderSVG(Graphics::Renderer *renderer, const std::string &path, int width, int height);

	// Drops the textures made by RenderSVG (the instance does so when it shuts down).
	void ReleaseSVGTextures();
	size_t GetNumSVGTextures();

} // namespace KxGui
