/*
 * Fills a small lookup texture from three chosen colours plus white and uploads into the same
 * texture object on later calls.
 */
#include "scenegraph/PatternColorMap.h"

#include "graphics/Renderer.h"

#include <cstdint>

namespace SceneGraph {

	void PatternColorMap::Generate(Graphics::Renderer *r, const Color &primary, const Color &secondary, const Color &trim)
	{
		uint8_t texels[16 * 3];
		const Color colors[4] = { Color(255, 255, 255), primary, secondary, trim };
		for (int i = 0; i < 16; ++i) {
			// Integer division gives each colour four texels: i = 5 gives index 1, the primary
			// colour.
			const Color &c = colors[i / 4];
			texels[3 * i] = c.r;
			texels[3 * i + 1] = c.g;
			texels[3 * i + 2] = c.b;
		}
		const vector2f size(float(sizeof(texels) / 3), 1.0f);
		if (!m_texture) {
			const Graphics::TextureDescriptor desc(Graphics::RGB_888, vector3f(size.x, size.y, 1.0f), vector2f(1.0f, 1.0f),
				m_smooth ? Graphics::LINEAR_CLAMP : Graphics::NEAREST_CLAMP, true, true, true, 0, Graphics::TEXTURE_2D);
			m_texture.Reset(r->CreateTexture(desc));
		}
		m_texture->Update(texels, size, Graphics::RGB_888);
	}

	// Remembers the choice for a texture not yet made and applies it at once to an existing one.
	void PatternColorMap::SetSmooth(bool smooth)
	{
		m_smooth = smooth;
		if (m_texture)
			m_texture->SetSampleMode(smooth ? Graphics::LINEAR_CLAMP : Graphics::NEAREST_CLAMP);
	}

} // namespace SceneGraph
