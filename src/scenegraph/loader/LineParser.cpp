/*
 * Turns the text of a line-format model definition into a ModelDefinition. Parse cuts the text
 * into lines and gives each to ParseLine, which acts on the first word and reads its arguments
 * from a string stream. The state carried between lines is the open material, to which property
 * lines apply. Errors leave as ParseError with the line number and text added, and what earlier
 * lines stored stays in the definition.
 */
#include "scenegraph/loader/LineParser.h"

#include "core/Log.h"
#include "filesystem/FileData.h"
#include "filesystem/FileSource.h"
#include "scenegraph/loader/LoadingError.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace SceneGraph {

	namespace {
		// Never fails: missing or unreadable components count as 0. "1 0.5" gives 255, 127, 0,
		// while "x 1 1" gives black, because the stream stays failed after the first word.
		void ReadColor(std::istream &ss, Color &c)
		{
			float rgb[3];
			for (float &v : rgb) {
				v = 0.f;
				if (!(ss >> v)) {
					v = 0.f;
					ss.clear(std::ios::failbit); // keep the stream failed: the rest count as 0 too
				}
			}
			// Values are clamped here, unlike in the block format: 1.5 gives 255 and -1 gives 0.
			auto channel = [](float v) {
				if (v > 1.f) return uint8_t(255);
				return uint8_t(std::max(v, 0.f) * 255.f);
			};
			c = Color(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]), 255);
		}

		// Reads the leading integer, so "12.7" gives 12. A word that is no number, or a number too
		// big for an int, gives 0.
		int ReadInt(std::istream &ss)
		{
			int v = 0;
			if (!(ss >> v)) v = 0;
			return v;
		}
	} // namespace

	LineParser::LineParser(FileSystem::FileSource &fs, const std::string &path, const std::string &dir) :
		m_path(dir)
	{
		RefCountedPtr<FileSystem::FileData> data = fs.ReadFile(path);
		if (!data) throw ParseError("Could not open");
		// The text is copied, so the file data can be released when the constructor ends.
		m_text.assign(data->AsStringView());
	}

	LineParser::LineParser(const std::string &text, const std::string &dir) :
		m_text(text),
		m_path(dir)
	{
	}

	void LineParser::Parse(ModelDefinition &def)
	{
		// The state is reset so that one parser can be run again without a material left open from
		// the last run.
		m_model = &def;
		m_isMaterial = false;
		m_curMat = nullptr;

		size_t pos = 0;
		// Skips a UTF-8 byte order mark, which would otherwise stick to the first word and make it
		// unknown.
		if (m_text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
		int lineNo = 0;
		while (pos < m_text.size()) {
			size_t end = m_text.find_first_of("\r\n", pos);
			size_t next;
			if (end == std::string::npos) {
				end = next = m_text.size();
			} else {
				next = end + 1;
				// "\r\n" counts as one line end, and a lone "\r" or "\n" as one too, so line
				// numbers agree for all three styles.
				if (m_text[end] == '\r' && next < m_text.size() && m_text[next] == '\n') ++next;
			}
			++lineNo;
			// The line keeps its terminator, which is harmless because stream extraction skips
			// white space.
			const std::string line = m_text.substr(pos, next - pos);
			pos = next;
			try {
				ParseLine(line);
			} catch (const ParseError &err) {
				throw ParseError(fmt::format("Error parsing line {}:\n{}\n{}", lineNo, line, err.what()));
			}
		}

		// Checks the last level as written, so it has to come before the sort.
		if (def.lodDefs.empty() || def.lodDefs.back().meshNames.empty())
			throw ParseError("No meshes defined");
		if (def.matDefs.empty()) def.matDefs.emplace_back("Default");
		SortLods(def);
	}

	std::string LineParser::ReadWord(std::istream &ss, const char *label)
	{
		std::string word;
		if (!(ss >> word)) throw ParseError(fmt::format("Expected {}, got nothing", label));
		// A "#" starts a comment only at the beginning of a word; "a#b" is an ordinary name.
		if (word[0] == '#') throw ParseError(fmt::format("Expected {}, got comment", label));
		return word;
	}

	std::string LineParser::ReadFileName(std::istream &ss)
	{
		const std::string word = ReadWord(ss, "file name");
		// Paths are C strings to the file system: a NUL would cut the name short.
		if (word.find('\0') != std::string::npos) throw ParseError("File name holds a NUL character");
		return ResolveDefinitionPath(m_path, word);
	}

	// Parse must have set m_model first, since any line with a statement writes through it.
	void LineParser::ParseLine(const std::string &line)
	{
		std::istringstream ss(line);
		if (!ss.good() && !line.empty()) throw ParseError("Stringstream failure");
		std::string token;
		if (!(ss >> token) || token[0] == '#') return;

		ModelDefinition &def = *m_model;
		if (token == "material") {
			def.matDefs.emplace_back(ReadWord(ss, "material name"));
			// This points into matDefs and is refreshed by each material line, the only statement
			// that appends there, so it stays valid while the material is open.
			m_curMat = &def.matDefs.back();
			m_isMaterial = true;
			return;
		}
		if (token == "lod") {
			m_isMaterial = false;
			m_curMat = nullptr;
			float size;
			if (!(ss >> size)) throw ParseError("Detail level must specify a pixel size");
			// Written as a negated comparison so that NaN is refused too.
			if (!(size > 1e-5f) || !std::isfinite(size)) throw ParseError("Detail level pixel size must be greater than 0");
			def.lodDefs.emplace_back(size);
			return;
		}
		if (token == "mesh") {
			m_isMaterial = false;
			m_curMat = nullptr;
			const std::string file = ReadFileName(ss);
			// A mesh with no lod line before it gets an implied level of 100 pixels.
			if (def.lodDefs.empty()) def.lodDefs.emplace_back(100.f);
			def.lodDefs.back().meshNames.push_back(file);
			return;
		}
		if (token == "collision") {
			m_isMaterial = false;
			m_curMat = nullptr;
			def.collisionDefs.push_back(ReadFileName(ss));
			return;
		}
		if (token == "anim") {
			// The current level must already have a mesh, so an animation directly after a lod
			// line is refused, as is one inside an open material.
			if (m_isMaterial || def.lodDefs.empty() || def.lodDefs.back().meshNames.empty())
				throw ParseError("Animation definition must come after a mesh definition");
			AnimDefinition ad;
			ad.name = ReadWord(ss, "animation name");
			if (!(ss >> ad.start)) throw ParseError("Animation start frame not defined");
			if (!(ss >> ad.end)) throw ParseError("Animation end frame not defined");
			if (ad.start < 0.0 || ad.start > ad.end) throw ParseError("Animation start/end frames seem wrong");
			std::string extra;
			// Any other word after the end frame is ignored.
			ad.loop = (ss >> extra) && extra == "loop";
			def.animDefs.push_back(ad);
			return;
		}
		if (token == "bound") {
			std::string kind;
			BoundDefinition bd;
			if (!(ss >> kind >> bd.name >> bd.startTag >> bd.endTag >> bd.radius)) throw ParseError("Malformed boundary");
			if (kind != "capsule") throw ParseError("Unknown boundary kind");
			def.boundDefs.push_back(bd);
			return;
		}
		// What remains are material properties, which make sense only while a material is open.
		if (!m_isMaterial || !m_curMat) throw ParseError("Unknown instruction");

		MaterialDefinition &mat = *m_curMat;
		static const std::pair<const char *, const char *> texSlots[] = {
			{ "tex_diff", "diffuse" },
			{ "tex_spec", "specular" },
			{ "tex_glow", "glow" },
			{ "tex_ambi", "ambient" },
			{ "tex_norm", "normal" },
		};
		for (const auto &slot : texSlots)
			if (token == slot.first) {
				mat.textures.emplace_back(slot.second, ReadFileName(ss));
				return;
			}
		if (token == "diffuse") return ReadColor(ss, mat.diffuse);
		if (token == "specular") return ReadColor(ss, mat.specular);
		if (token == "ambient") return ReadColor(ss, mat.ambient);
		if (token == "emissive") return ReadColor(ss, mat.emissive);
		if (token == "shininess") {
			mat.shininess = float(std::clamp(ReadInt(ss), 0, 128));
			return;
		}
		if (token == "opacity") {
			mat.opacity = float(std::clamp(ReadInt(ss), 0, 100));
			// Anything below full opacity also turns on alpha blending and stops depth writes. An
			// unreadable value reads as 0 and therefore counts as see-through.
			if (mat.opacity < 100.f) {
				mat.renderState.blendMode = Graphics::BlendMode::ALPHA;
				mat.renderState.depthWrite = false;
			}
			return;
		}
		if (token == "alpha_test") {
			mat.alphaTest = true;
			return;
		}
		if (token == "unlit") {
			mat.unlit = true;
			return;
		}
		if (token == "use_patterns") {
			mat.usePatterns = true;
			return;
		}
		throw ParseError("Unknown instruction");
	}

} // namespace SceneGraph
