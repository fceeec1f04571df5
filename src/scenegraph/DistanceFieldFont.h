#pragma once
// The glyph font of 3D labels: a glyph definition in the text form of the common bitmap-font
// descriptor ("info", "common", "chars" and one "char" line per glyph), laid out as textured
// quads in font units (one unit is the font's nominal size).

#include "core/RefCounted.h"
#include "core/vector2.h"

#include <cstdint>
#include <map>
#include <string>

namespace Graphics {
	class Texture;
	class VertexList;
} // namespace Graphics

namespace Text {

	class DistanceFieldFont : public RefCounted {
	public:
		struct Glyph {
			float u = 0.0f, v = 0.0f; // atlas position, 0 to 1
			float uw = 0.0f, vh = 0.0f; // atlas extent
			float w = 0.0f, h = 0.0f; // quad size in font units
			float offsetX = 0.0f; // quad offset from the pen, Y growing upwards
			float offsetY = 0.0f;
			float advance = 0.0f;
		};

		// Reads the definition from the game data union. Throws std::runtime_error naming the
		// file when it cannot be read. The texture lives in the renderer's cache and is not held.
		DistanceFieldFont(const std::string &definitionPath, Graphics::Texture *texture);
		// The same from definition text already in memory; name is used in messages.
		static RefCountedPtr<DistanceFieldFont> FromText(const std::string &text, Graphics::Texture *texture);

		// A new empty list of position, normal and uv0; the caller owns it.
		Graphics::VertexList *CreateVertexArray() const;
		// Appends the text's quads, then centres every position of the list on the origin;
		// returns the half extent.
		vector2f GetGeometry(Graphics::VertexList &list, const std::string &text, const vector2f &offset) const;

		Graphics::Texture *GetTexture() const { return m_texture; }
		const Glyph *FindGlyph(uint32_t id) const;
		size_t GetNumGlyphs() const { return m_glyphs.size(); }
		float GetSize() const { return m_size; }
		float GetLineHeight() const { return m_lineHeight; }
		float GetScaleW() const { return m_scaleW; }
		float GetScaleH() const { return m_scaleH; }

	private:
		explicit DistanceFieldFont(Graphics::Texture *texture);
		void Parse(const std::string &text);

		Graphics::Texture *m_texture;
		std::map<uint32_t, Glyph> m_glyphs;
		float m_scaleW = 0.0f, m_scaleH = 0.0f;
		float m_lineHeight = 0.0f;
		float m_size = 0.0f;
	};

} // namespace Text
