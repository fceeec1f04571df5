/*
 * Turns the text of a block-format model definition into a ModelDefinition. BlockParser::Parse
 * starts the shared token parser with a TopLevelCtx. Contexts for material, render-state and LOD
 * blocks are then pushed at each "{" and popped at the matching "}". Each context writes straight
 * into the definition through a reference, so an aborted parse leaves whatever was stored before
 * the bad statement. After the tokens are consumed, Parse checks that there are meshes, supplies a
 * material if there is none and sorts the LODs.
 */
#include "scenegraph/loader/BlockParser.h"

#include "core/Log.h"
#include "filesystem/FileData.h"

#include <algorithm>
#include <cmath>

namespace SceneGraph {

	using Config::Parser;
	using Config::Token;
	using Config::TokenType;

	namespace {
		bool IsIdent(const Token &t, std::string_view word) { return t.type == TokenType::Identifier && t.text == word; }
		// The signedness of char differs between platforms. Going through int8_t makes bytes above
		// 0x7f negative everywhere, so the comparison gives one answer on all of them.
		bool IsSymbol(const Token &t, char c) { return t.type == TokenType::Symbol && t.character == int16_t(int8_t(c)); }

		// Colour channels: the low eight bits of the truncated product.
		uint8_t Channel(float v) { return uint8_t(int64_t(std::trunc(double(v) * 255.0)) & 0xff); }

		// A Number whose value is finite: digits enough overflow a float to infinity, which no
		// field of a definition can take.
		bool ExpectNumber(Parser *p, Token *out)
		{
			if (!p->Expect(TokenType::Number, out)) return false;
			if (!std::isfinite(out->number)) {
				Log::Warning("{} Number '{}' is out of range", p->MakeLocation(), out->text);
				return false;
			}
			return true;
		}

		// The "{" that opens a block. The shared parser's Read takes any symbol (and any token
		// the character opens) for the one asked for, so "material 'm' ;" would open a block.
		bool ReadOpeningBrace(Parser *p)
		{
			// Peek leaves the token in the stream, so it is consumed only once it is known to be
			// the brace.
			const Token &next = p->Peek();
			if (!IsSymbol(next, '{')) {
				Log::Warning("{} Unknown token '{}', expected '{{'\n", p->MakeLocation(), next.text);
				return false;
			}
			return p->Read('{');
		}

		// A file name: paths are C strings to the file system, so a NUL would cut the name short.
		bool ExpectFileName(Parser *p, Token *out)
		{
			if (!p->Expect(TokenType::String, out)) return false;
			if (out->ToString().find('\0') != std::string::npos) {
				Log::Warning("{} File name holds a NUL character", p->MakeLocation());
				return false;
			}
			return true;
		}

		// Reads three numbers and leaves out untouched unless all three are good, so a failed
		// statement keeps the colour's earlier value. Alpha is fixed at 255.
		bool ReadColor(Parser *p, Color &out)
		{
			Token r, g, b;
			if (!ExpectNumber(p, &r) || !ExpectNumber(p, &g) || !ExpectNumber(p, &b))
				return false;
			out = Color(Channel(r.number), Channel(g.number), Channel(b.number), 255);
			return true;
		}

		// Splits at the last slash: "models/ship/a.model" gives "models/ship" and "a.model". A
		// path without a slash gives an empty dir and the whole path as the name.
		void SplitPath(const std::string &path, std::string &dir, std::string &name)
		{
			const size_t slash = path.rfind('/');
			dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
			name = slash == std::string::npos ? path : path.substr(slash + 1);
		}
	} // namespace

	int TopLevelCtx::Parse(Parser *p, const Token &tok)
	{
		if (IsIdent(tok, "version")) {
			Token n;
			if (!ExpectNumber(p, &n)) return Parser::RESULT_FATAL;
			// 2 is exactly representable in a float, so the direct comparison holds. Nothing in
			// this context insists that the statement be present.
			if (n.number != 2.0f) {
				Log::Warning("{} Material format version {} not recognized.", p->MakeLocation(), n.number);
				return Parser::RESULT_FATAL;
			}
			return Parser::RESULT_OK;
		}
		if (IsIdent(tok, "material")) {
			Token name;
			if (!p->Expect(TokenType::String, &name)) return Parser::RESULT_FATAL;
			const std::string text = name.ToString();
			if (text.empty()) {
				Log::Warning("{} Material cannot have an empty name.", p->MakeLocation());
				return Parser::RESULT_FATAL;
			}
			// Names must be unique because the loader finds a mesh's material by name and stops at
			// the first match, which would make a second definition unreachable.
			for (const MaterialDefinition &m : m_def.matDefs)
				if (m.name == text) {
					Log::Warning("{} Material '{}' is already defined.", p->MakeLocation(), text);
					return Parser::RESULT_FATAL;
				}
			// The brace is checked before the entry is added, so a bad header leaves no empty
			// material behind.
			if (!ReadOpeningBrace(p)) return Parser::RESULT_FATAL;
			m_def.matDefs.emplace_back(text);
			// The context keeps a reference to the element just appended. That holds because no
			// statement inside a material block appends to matDefs; an addition there could move
			// the element.
			return p->PushContext(new ParseMaterialCtx(m_def.matDefs.back(), m_dir));
		}
		if (IsIdent(tok, "lod")) {
			Token n;
			if (!ExpectNumber(p, &n)) return Parser::RESULT_FATAL;
			// A negative size is a level no view ever reaches that sorts before every other.
			if (n.number <= 1e-5f) {
				Log::Warning("{} LOD detail level must be greater than 0", p->MakeLocation());
				return Parser::RESULT_FATAL;
			}
			if (!ReadOpeningBrace(p)) return Parser::RESULT_FATAL;
			m_def.lodDefs.emplace_back(n.number);
			// As with materials, the reference to the last LOD stays good because LOD blocks
			// cannot nest.
			return p->PushContext(new ParseLodCtx(m_def.lodDefs.back(), m_dir));
		}
		if (IsIdent(tok, "collision")) {
			Token path;
			if (!ExpectFileName(p, &path)) return Parser::RESULT_FATAL;
			// Stored paths are already resolved against the definition's directory, so the loader
			// can open them as they stand.
			m_def.collisionDefs.push_back(ResolveDefinitionPath(m_dir, path.ToString()));
			return Parser::RESULT_OK;
		}
		if (IsIdent(tok, "anim")) {
			Token name, start, end;
			if (!p->Expect(TokenType::String, &name) || !ExpectNumber(p, &start) || !ExpectNumber(p, &end))
				return Parser::RESULT_FATAL;
			AnimDefinition ad;
			ad.name = name.ToString();
			ad.start = start.number;
			ad.end = end.number;
			// "loop" is optional: any other word is only peeked at and stays in the stream as the
			// start of the next statement.
			if (IsIdent(p->Peek(), "loop")) {
				p->CurrentToken();
				ad.loop = true;
			}
			// Odd frame ranges only warn here and the animation is still stored; the line format
			// rejects the same values.
			if (ad.start < 0.0 || ad.start > ad.end)
				Log::Warning("{}: Animation frames for anim '{}' seem wrong", p->MakeLocation(), ad.name);
			m_def.animDefs.push_back(ad);
			return Parser::RESULT_OK;
		}
		if (IsIdent(tok, "bound")) {
			Token kind, name, start, end, radius;
			// All five arguments are read before the kind is judged, so a statement of the wrong
			// shape fails on the argument and not on an unknown kind.
			if (!p->Expect(TokenType::Identifier, &kind) || !p->Expect(TokenType::Identifier, &name) ||
				!p->Expect(TokenType::String, &start) || !p->Expect(TokenType::String, &end) ||
				!ExpectNumber(p, &radius))
				return Parser::RESULT_FATAL;
			if (kind.text != "capsule") {
				Log::Warning("{} Unknown bound type '{}'", p->MakeLocation(), kind.text);
				return Parser::RESULT_FATAL;
			}
			BoundDefinition bd;
			// Capsule is the one kind accepted, and it is stored as type 0.
			bd.type = 0;
			bd.name = name.ToString();
			bd.startTag = start.ToString();
			bd.endTag = end.ToString();
			bd.radius = radius.number;
			m_def.boundDefs.push_back(bd);
			return Parser::RESULT_OK;
		}
		Log::Warning("{} unexpected token '{}' in model file.", p->MakeLocation(), tok.text);
		return Parser::RESULT_ERROR;
	}

	int ParseMaterialCtx::Parse(Parser *p, const Token &tok)
	{
		if (IsSymbol(tok, '}')) return p->EndContext(this);
		if (IsIdent(tok, "shader")) {
			Token s;
			if (!p->Expect(TokenType::String, &s)) return Parser::RESULT_FATAL;
			m_mat.shader = s.ToString();
			return Parser::RESULT_OK;
		}
		// A colour that cannot be read aborts the parse, whereas an unknown word further down only
		// returns RESULT_ERROR.
		if (IsIdent(tok, "diffuse")) return ReadColor(p, m_mat.diffuse) ? Parser::RESULT_OK : Parser::RESULT_FATAL;
		if (IsIdent(tok, "specular")) return ReadColor(p, m_mat.specular) ? Parser::RESULT_OK : Parser::RESULT_FATAL;
		if (IsIdent(tok, "ambient")) return ReadColor(p, m_mat.ambient) ? Parser::RESULT_OK : Parser::RESULT_FATAL;
		if (IsIdent(tok, "emissive")) return ReadColor(p, m_mat.emissive) ? Parser::RESULT_OK : Parser::RESULT_FATAL;
		// Both statements take one number and share the reading. Out-of-range values are clamped
		// without a message: shininess 200 becomes 128, opacity -5 becomes 0. Opacity leaves the
		// render state alone here, so blending has to be asked for in a render_state block; the
		// line format switches it on by itself.
		if (IsIdent(tok, "shininess") || IsIdent(tok, "opacity")) {
			Token n;
			if (!ExpectNumber(p, &n)) return Parser::RESULT_FATAL;
			if (tok.text == "shininess")
				m_mat.shininess = std::clamp(n.number, 0.f, 128.f);
			else
				m_mat.opacity = std::clamp(n.number, 0.f, 100.f);
			return Parser::RESULT_OK;
		}
		if (IsIdent(tok, "use_patterns")) {
			m_mat.usePatterns = true;
			return Parser::RESULT_OK;
		}
		if (IsIdent(tok, "unlit")) {
			m_mat.unlit = true;
			return Parser::RESULT_OK;
		}
		if (IsIdent(tok, "alpha_test")) {
			m_mat.alphaTest = true;
			return Parser::RESULT_OK;
		}
		if (IsIdent(tok, "texture")) {
			Token slot, path;
			if (!p->Expect(TokenType::Identifier, &slot) || !ExpectFileName(p, &path)) return Parser::RESULT_FATAL;
			// Slots are appended and not checked for repeats, so two textures for one slot are
			// both kept in the order written.
			m_mat.textures.emplace_back(slot.ToString(), ResolveDefinitionPath(m_dir, path.ToString()));
			return Parser::RESULT_OK;
		}
		if (IsIdent(tok, "render_state")) {
			if (!ReadOpeningBrace(p)) return Parser::RESULT_FATAL;
			// The nested context writes into this material's render state. Settings the block does
			// not mention keep the values they had.
			return p->PushContext(new ParseRenderStateCtx(m_mat.renderState));
		}
		Log::Warning("{} unexpected token '{}' while parsing material definition.", p->MakeLocation(), tok.text);
		return Parser::RESULT_ERROR;
	}

	int ParseRenderStateCtx::Parse(Parser *p, const Token &tok)
	{
		if (IsSymbol(tok, '}')) return p->EndContext(this);
		if (IsIdent(tok, "blend")) {
			Token w;
			if (!p->Expect(TokenType::Identifier, &w)) return Parser::RESULT_FATAL;
			// Maps the words of the format to blend modes; note that "alpha_premult" stands for
			// PREMULTIPLIED. A word that is not in the table aborts the parse.
			static const std::pair<std::string_view, Graphics::BlendMode> modes[] = {
				{ "solid", Graphics::BlendMode::SOLID },
				{ "additive", Graphics::BlendMode::ADDITIVE },
				{ "alpha", Graphics::BlendMode::ALPHA },
				{ "alpha_one", Graphics::BlendMode::ALPHA_ONE },
				{ "alpha_premult", Graphics::BlendMode::PREMULTIPLIED },
			};
			for (const auto &m : modes)
				if (w.text == m.first) {
					m_rs.blendMode = m.second;
					return Parser::RESULT_OK;
				}
			Log::Warning("{} Unknown blend mode '{}'", p->MakeLocation(), w.text);
			return Parser::RESULT_FATAL;
		}
		if (IsIdent(tok, "cull")) {
			Token w;
			if (!p->Expect(TokenType::Identifier, &w)) return Parser::RESULT_FATAL;
			if (w.text == "back") m_rs.cullMode = Graphics::CullMode::BACK;
			else if (w.text == "front") m_rs.cullMode = Graphics::CullMode::FRONT;
			else if (w.text == "none") m_rs.cullMode = Graphics::CullMode::NONE;
			else {
				Log::Warning("{} Unknown cull mode '{}'", p->MakeLocation(), w.text);
				return Parser::RESULT_FATAL;
			}
			return Parser::RESULT_OK;
		}
		// Picks the field that the statement sets, or null when the word is none of the three, so
		// that one piece of code can handle "on" and "off" for all of them.
		bool *flag = IsIdent(tok, "depth_test") ? &m_rs.depthTest : IsIdent(tok, "depth_write") ? &m_rs.depthWrite
			: IsIdent(tok, "scissor_test")														? &m_rs.scissorTest
																								: nullptr;
		if (flag) {
			Token w;
			if (!p->Expect(TokenType::Identifier, &w)) return Parser::RESULT_FATAL;
			if (w.text == "on") *flag = true;
			else if (w.text == "off") *flag = false;
			else {
				Log::Warning("{} Expected one of 'on' or 'off', got '{}'", p->MakeLocation(), w.text);
				return Parser::RESULT_FATAL;
			}
			return Parser::RESULT_OK;
		}
		Log::Warning("{} Unknown token '{}' while parsing material render state definition.", p->MakeLocation(), tok.text);
		return Parser::RESULT_ERROR;
	}

	int ParseLodCtx::Parse(Parser *p, const Token &tok)
	{
		if (IsSymbol(tok, '}')) return p->EndContext(this);
		if (IsIdent(tok, "mesh")) {
			Token path;
			if (!ExpectFileName(p, &path)) return Parser::RESULT_FATAL;
			// Meshes keep the order written, and a level may name several.
			m_lod.meshNames.push_back(ResolveDefinitionPath(m_dir, path.ToString()));
			return Parser::RESULT_OK;
		}
		Log::Warning("{} unexpected token '{}' while parsing LOD definition.", p->MakeLocation(), tok.text);
		return Parser::RESULT_ERROR;
	}

	bool BlockParser::Parse(const std::string &text, const std::string &name, const std::string &dir, ModelDefinition &def,
		std::string *where)
	{
		// The parser lives in its own scope and works on text's memory, so its location must be
		// fetched before the closing brace.
		int result;
		{
			Parser parser(text.data(), text.size());
			parser.SetFileName(name);
			parser.SetCommentChar('#');
			parser.PushContext(new TopLevelCtx(def, dir));
			result = parser.Parse();
			if (result != Parser::RESULT_OK && where) *where = parser.MakeLocation();
		}
		// This looks at the last level as written, so it must run before SortLods reorders them. A
		// file whose final lod block is empty is refused even when earlier levels have meshes.
		if (def.lodDefs.empty() || def.lodDefs.back().meshNames.empty()) {
			Log::Warning("{}: no meshes defined!", name);
			return false;
		}
		if (def.matDefs.empty()) {
			Log::Warning("{}: no materials defined!", name);
			// The loader refuses a definition without materials, and its fallback by index needs
			// at least one entry.
			def.matDefs.emplace_back("Default");
		}
		SortLods(def);
		// A parse that failed partway returns false even though the checks above passed.
		return result == Parser::RESULT_OK;
	}

	bool BlockParser::Parse(const FileSystem::FileData &file, ModelDefinition &def)
	{
		std::string dir, name;
		// The file's own directory becomes the base for the relative paths inside it.
		SplitPath(file.GetInfo().GetPath(), dir, name);
		return Parse(std::string(file.AsStringView()), name, dir, def);
	}

} // namespace SceneGraph
