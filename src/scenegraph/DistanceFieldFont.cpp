/*
 * Reads a text font definition and lays out strings as textured triangles. Parse first gathers the
 * raw pixel numbers of all glyphs and only then converts them, dividing atlas positions by the
 * atlas size and quad measures by the nominal font size. GetGeometry looks up each character's
 * converted glyph, appends two triangles for it and moves a pen along, then shifts the whole list
 * so that the text is centred.
 */
#include "scenegraph/DistanceFieldFont.h"

#include "filesystem/FileSystem.h"
#include "graphics/VertexList.h"

#include <sstream>
#include <stdexcept>
#include <vector>

namespace Text {

	namespace {
		// The raw numbers of a glyph line; the glyph is computed once the whole file is read.
		struct GlyphLine {
			double x = 0, y = 0, width = 0, height = 0;
			float xoffset = 0, yoffset = 0, xadvance = 0;
		};

		std::vector<std::string> SplitLines(const std::string &text)
		{
			std::vector<std::string> lines;
			size_t pos = 0;
			while (pos < text.size()) {
				// Any run of CR and LF counts as one break, so both line-end styles work and blank
				// lines disappear. A last line without a break is still kept.
				const size_t end = text.find_first_of("\r\n", pos);
				if (end == std::string::npos) {
					lines.push_back(text.substr(pos));
					break;
				}
				if (end > pos) lines.push_back(text.substr(pos, end - pos));
				pos = text.find_first_not_of("\r\n", end);
				if (pos == std::string::npos) break;
			}
			return lines;
		}

		bool SplitKeyValue(const std::string &token, std::string &key, std::string &value)
		{
			// Splits at the first '=', so a value may contain more of them. Bare words such as
			// "char" are refused.
			const size_t eq = token.find('=');
			if (eq == std::string::npos) return false;
			key = token.substr(0, eq);
			value = token.substr(eq + 1);
			return true;
		}

		template <typename T>
		T ReadValue(const std::string &value)
		{
			std::istringstream in(value);
			T v {};
			// Text that does not start with a number reads as zero; anything after a leading
			// number is ignored, so "12,3" read as an integer gives 12.
			if (!(in >> v)) return T {};
			return v;
		}

		// Calls f(key, value) for every "key=value" token of the line.
		template <typename F>
		void ForEachPair(const std::string &line, F f)
		{
			// Tokens end at white space, so a quoted value with spaces is cut up, and pieces
			// without '=' are passed over. When f returns false, the rest of the line is skipped.
			std::istringstream in(line);
			std::string token, key, value;
			while (in >> token)
				if (SplitKeyValue(token, key, value))
					if (!f(key, value)) return;
		}

		bool StartsWith(const std::string &s, const char *prefix)
		{
			return s.rfind(prefix, 0) == 0;
		}
	} // namespace

	DistanceFieldFont::DistanceFieldFont(Graphics::Texture *texture) :
		m_texture(texture) {}

	DistanceFieldFont::DistanceFieldFont(const std::string &definitionPath, Graphics::Texture *texture) :
		m_texture(texture)
	{
		RefCountedPtr<FileSystem::FileData> data = FileSystem::gameDataFiles.ReadFile(definitionPath);
		if (!data)
			throw std::runtime_error("cannot read the font definition '" + definitionPath + "'");
		Parse(std::string(data->GetData(), size_t(data->GetSize())));
	}

	RefCountedPtr<DistanceFieldFont> DistanceFieldFont::FromText(const std::string &text, Graphics::Texture *texture)
	{
		RefCountedPtr<DistanceFieldFont> font(new DistanceFieldFont(texture));
		font->Parse(text);
		return font;
	}

	void DistanceFieldFont::Parse(const std::string &text)
	{
		std::map<uint32_t, GlyphLine> raw;
		bool inGlyphs = false;
		for (const std::string &line : SplitLines(text)) {
			// The atlas and line sizes scale every glyph, so a "common" line is read wherever it
			// stands; glyphs are computed only after the whole file.
			if (line.size() >= 7 && StartsWith(line, "common ")) {
				ForEachPair(line, [this](const std::string &key, const std::string &value) {
					if (key == "lineHeight") m_lineHeight = ReadValue<float>(value);
					else if (key == "scaleW") m_scaleW = ReadValue<float>(value);
					else if (key == "scaleH") m_scaleH = ReadValue<float>(value);
					return true;
				});
				continue;
			}
			// After the "chars" line, each line except a "common" one is taken as a glyph. The
			// "info" line with the font size therefore has to come before it. If an id is
			// repeated, the later line wins.
			if (inGlyphs) {
				uint32_t id = 0;
				GlyphLine g;
				ForEachPair(line, [&](const std::string &key, const std::string &value) {
					if (key == "id") id = ReadValue<uint32_t>(value);
					else if (key == "x") g.x = ReadValue<double>(value);
					else if (key == "y") g.y = ReadValue<double>(value);
					else if (key == "width") g.width = ReadValue<double>(value);
					else if (key == "height") g.height = ReadValue<double>(value);
					else if (key == "xoffset") g.xoffset = ReadValue<float>(value);
					else if (key == "yoffset") g.yoffset = ReadValue<float>(value);
					else if (key == "xadvance") g.xadvance = ReadValue<float>(value);
					return true;
				});
				raw[id] = g;
				continue;
			}
			if (line.size() < 4) continue;
			if (StartsWith(line, "info")) {
				ForEachPair(line, [this](const std::string &key, const std::string &value) {
					if (key != "size") return true;
					m_size = ReadValue<float>(value);
					// Nothing else on the info line is needed, so reading stops at the size.
					return false;
				});
			} else if (line.size() <= 6) {
				inGlyphs = line == "chars ";
			} else if (StartsWith(line, "chars ")) {
				inGlyphs = true;
			}
		}

		for (const auto &[id, g] : raw) {
			Glyph &out = m_glyphs[id];
			// A glyph at x = 128 in an atlas 512 wide gets u = 0.25.
			out.u = float(g.x / m_scaleW);
			out.v = float(g.y / m_scaleH);
			out.uw = float(g.width / m_scaleW);
			out.vh = float(g.height / m_scaleH);
			out.w = float(g.width / m_size);
			out.h = float(g.height / m_size);
			out.offsetX = g.xoffset / m_size;
			// The file measures yoffset down from the top of the line, while the quad is placed by
			// its lower edge with Y upwards. Line height 40, glyph height 20, yoffset 8 and size
			// 32 give (40 - 20 - 8) / 32 = 0.375.
			out.offsetY = float((m_lineHeight - g.height - g.yoffset) / m_size);
			out.advance = g.xadvance / m_size;
		}
	}

	const DistanceFieldFont::Glyph *DistanceFieldFont::FindGlyph(uint32_t id) const
	{
		auto it = m_glyphs.find(id);
		return it == m_glyphs.end() ? nullptr : &it->second;
	}

	Graphics::VertexList *DistanceFieldFont::CreateVertexArray() const
	{
		// These attributes match the position, normal and uv that GetGeometry passes to each Add.
		return new Graphics::VertexList(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::NORMAL | Graphics::VertexAttrib::UV0);
	}

	vector2f DistanceFieldFont::GetGeometry(Graphics::VertexList &list, const std::string &text, const vector2f &offset) const
	{
		vector2f pen = offset;
		vector2f bounds(0.0f, 0.0f);
		const vector3f normal(0.0f, 0.0f, 1.0f);
		for (char c : text) {
			if (c == '\n') {
				pen.x = 0.0f;
				// One font unit down, whatever the line height in the definition is.
				pen.y -= 1.0f;
				continue;
			}
			const signed char sc = static_cast<signed char>(c);
			// Bytes from 0x80 up are negative here, so multi-byte UTF-8 characters draw nothing
			// and do not move the pen.
			if (sc < 0) continue;
			const Glyph *g = FindGlyph(uint32_t(sc));
			if (!g) continue;
			const vector2f p(pen.x + g->offsetX, pen.y + g->offsetY);
			// p is the lower left corner. Atlas v grows downwards, so the lower edge of the quad
			// takes v + vh and the upper edge takes v.
			list.Add(vector3f(p.x, p.y, 0.0f), normal, vector2f(g->u, g->v + g->vh));
			list.Add(vector3f(p.x + g->w, p.y, 0.0f), normal, vector2f(g->u + g->uw, g->v + g->vh));
			list.Add(vector3f(p.x, p.y + g->h, 0.0f), normal, vector2f(g->u, g->v));
			list.Add(vector3f(p.x, p.y + g->h, 0.0f), normal, vector2f(g->u, g->v));
			list.Add(vector3f(p.x + g->w, p.y, 0.0f), normal, vector2f(g->u + g->uw, g->v + g->vh));
			list.Add(vector3f(p.x + g->w, p.y + g->h, 0.0f), normal, vector2f(g->u + g->uw, g->v));
			if (p.x + g->w > bounds.x) bounds.x = p.x + g->w;
			if (p.y + g->h > bounds.y) bounds.y = p.y + g->h;
			pen.x += g->advance;
		}
		// Text reaching 3 by 1 units gives a half extent of (1.5, 0.5), and x then runs from -1.5
		// to 1.5. The shift covers the whole list, so quads from an earlier call would be moved
		// again.
		const vector2f half(bounds.x * 0.5f, bounds.y * 0.5f);
		for (vector3f &pos : list.position) {
			pos.x -= half.x;
			pos.y -= half.y;
		}
		return half;
	}

} // namespace Text
