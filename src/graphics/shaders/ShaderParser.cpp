/*
 * Turns the statements of a shader definition into ShaderDef entries and gives each resource a
 * binding number. Parse looks at the word that opens a statement and either stores a name or
 * source path itself or leaves the rest to ParseTexture, ParseBuffer or ParsePushConstant. These
 * keep one running counter per resource kind, and an assigned number moves the counter to the one
 * after it, so statement order affects the result. Malformed resource statements return
 * RESULT_FATAL, while a bad Shader, Vertex or Fragment line or an unknown word returns
 * RESULT_ERROR.
 */
#include "graphics/shaders/ShaderParser.h"

#include "core/Log.h"
#include "graphics/Texture.h"

#include <cmath>
#include <optional>

namespace Graphics::ShaderParser {

	using Config::Parser;
	using Config::Token;
	using Config::TokenType;

	namespace {
		// "= <number>" after an attribute word, truncated toward zero. A number outside the
		// 32-bit range (which no binding can be) is refused rather than converted.
		std::optional<int32_t> ReadBinding(Parser *parser)
		{
			Token number;
			if (!parser->Read('=') || !parser->Expect(TokenType::Number, &number)) return std::nullopt;
			// 3.9 becomes 3 and -1.5 becomes -1.
			const float v = std::trunc(number.number);
			// Written as a negated test so that NaN is refused too. As a float, 2147483647 rounds
			// up to 2147483648, so the strict comparison keeps the cast below within int32_t.
			if (!(v > -2147483648.0f && v < 2147483647.0f)) {
				Log::Warning("{} Binding {} is out of range\n", parser->MakeLocation(), number.text);
				return std::nullopt;
			}
			return int32_t(v);
		}

		// A null result means the index is free.
		const ShaderDef::PushConstant *FindPushConstant(const ShaderDef &def, int32_t binding)
		{
			for (const ShaderDef::PushConstant &p : def.pushConstants)
				if (p.binding == binding) return &p;
			return nullptr;
		}

		std::optional<uint8_t> PushConstantTypeFromName(std::string_view name)
		{
			static const std::string_view names[] = { "int", "float", "vec3", "vec4", "mat3", "mat4" };
			// The position plus one is the enum value: vec3 at 2 gives PUSH_CONSTANT_VEC3, 3. The
			// list must keep the enum's order.
			for (size_t i = 0; i < 6; ++i)
				if (name == names[i]) return uint8_t(i + 1);
			return std::nullopt;
		}
	} // namespace

	int ParserContext::Parse(Parser *parser, const Token &token)
	{
		const bool isIdentifier = token.type == TokenType::Identifier;
		// An empty name means no statement has set one yet. Storing the marker keeps the warning
		// from repeating, and the statement is still handled below; a later Shader directive
		// replaces the marker.
		if (m_def->name.empty() && !(isIdentifier && token.text == "Shader")) {
			Log::Warning("{} Expected Shader \"<name>\" directive as first statement in file.", parser->MakeLocation());
			m_def->name = "<unknown>";
		}

		if (isIdentifier && token.text == "Shader") {
			Token name;
			if (!parser->Expect(TokenType::Identifier, &name)) return Parser::RESULT_ERROR;
			m_def->name = name.ToString();
			return Parser::RESULT_OK;
		}
		if (isIdentifier && (token.text == "Vertex" || token.text == "Fragment")) {
			Token path;
			if (!parser->Expect(TokenType::String, &path)) return Parser::RESULT_ERROR;
			(token.text == "Vertex" ? m_def->vertexPath : m_def->fragmentPath) = path.ToString();
			return Parser::RESULT_OK;
		}
		if (isIdentifier && token.text == "Texture") return ParseTexture(parser);
		if (isIdentifier && token.text == "Buffer") return ParseBuffer(parser);
		if (isIdentifier && token.text == "PushConstant") return ParsePushConstant(parser);

		Log::Warning("{} Expected one of 'Shader', 'Texture', 'Buffer', 'PushConstant', 'Fragment', 'Vertex'; got '{}'\n",
			parser->MakeLocation(), token.text);
		return Parser::RESULT_ERROR;
	}

	int ParserContext::ParseTexture(Parser *parser)
	{
		Token type, name;
		if (!parser->Expect(TokenType::Identifier, &type) || !parser->Expect(TokenType::Identifier, &name))
			return Parser::RESULT_FATAL;

		ShaderDef::TextureBinding binding;
		if (type.text == "sampler2D")
			binding.type = TEXTURE_2D;
		else if (type.text == "samplerCube")
			binding.type = TEXTURE_CUBE_MAP;
		else if (type.text == "sampler2DArray")
			binding.type = TEXTURE_2D_ARRAY;
		else {
			Log::Warning("{} Expected one of 'sampler2D, sampler2DArray, samplerCube', got '{}'\n", parser->MakeLocation(), type.text);
			return Parser::RESULT_FATAL;
		}
		binding.name = name.ToString();

		bool bound = false;
		// Attributes may come in either order; a repeated one overwrites the earlier value.
		while (parser->HasMoreOnLine()) {
			Token attr;
			if (!parser->Expect(TokenType::Identifier, &attr)) return Parser::RESULT_FATAL;
			if (attr.text == "name") {
				Token value;
				if (!parser->Read('=') || !parser->Expect(TokenType::Identifier, &value)) return Parser::RESULT_FATAL;
				binding.nameAttr = value.ToString();
			} else if (attr.text == "binding") {
				const std::optional<int32_t> b = ReadBinding(parser);
				if (!b) return Parser::RESULT_FATAL;
				// After binding = 4 the next texture without a binding gets 5.
				binding.binding = *b;
				m_nextTextureBinding = int32_t(uint32_t(*b) + 1u); // wraps instead of overflowing
				bound = true;
			} else {
				Log::Warning("{} Unexpected attribute {} in texture binding.", parser->MakeLocation(), attr.text);
				return Parser::RESULT_FATAL;
			}
		}
		// A flag is needed because -1 can be given explicitly, so the value alone cannot show
		// whether a binding was read.
		if (!bound) {
			binding.binding = m_nextTextureBinding;
			m_nextTextureBinding = int32_t(uint32_t(m_nextTextureBinding) + 1u);
		}
		m_def->textures.push_back(std::move(binding));
		return Parser::RESULT_OK;
	}

	int ParserContext::ParseBuffer(Parser *parser)
	{
		Token name;
		if (!parser->Expect(TokenType::Identifier, &name)) return Parser::RESULT_FATAL;
		ShaderDef::BufferBinding binding;
		binding.name = name.ToString();
		// Anything left on the line has to be a binding; without one the buffer takes the
		// counter's number. A given 5 makes the next default 6.
		if (parser->HasMoreOnLine()) {
			if (!parser->ReadKeyword("binding")) return Parser::RESULT_FATAL;
			const std::optional<int32_t> b = ReadBinding(parser);
			if (!b) return Parser::RESULT_FATAL;
			binding.binding = *b;
			m_nextBufferBinding = int32_t(uint32_t(*b) + 1u);
		} else {
			binding.binding = m_nextBufferBinding;
			m_nextBufferBinding = int32_t(uint32_t(m_nextBufferBinding) + 1u);
		}
		m_def->buffers.push_back(std::move(binding));
		return Parser::RESULT_OK;
	}

	int ParserContext::ParsePushConstant(Parser *parser)
	{
		Token type, name;
		if (!parser->Expect(TokenType::Identifier, &type)) return Parser::RESULT_FATAL;
		const std::optional<uint8_t> code = PushConstantTypeFromName(type.text);
		if (!code) {
			Log::Warning("{} Expected one of 'int', 'float', 'vec3', 'vec4', 'mat3', 'mat4'; got '{}'\n", parser->MakeLocation(), type.text);
			return Parser::RESULT_FATAL;
		}
		if (!parser->Expect(TokenType::Identifier, &name)) return Parser::RESULT_FATAL;

		ShaderDef::PushConstant constant;
		constant.type = *code;
		constant.name = name.ToString();
		int32_t c = int32_t(m_nextPushConstantBinding);
		if (parser->HasMoreOnLine()) {
			if (!parser->ReadKeyword("binding")) return Parser::RESULT_FATAL;
			const std::optional<int32_t> b = ReadBinding(parser);
			if (!b) return Parser::RESULT_FATAL;
			c = *b;
			// Compared as unsigned, so -1 counts as 4294967295 and passes, after which the counter
			// wraps to 0. With the counter at 4, a given 2 is replaced by 4.
			if (uint32_t(c) < m_nextPushConstantBinding) {
				Log::Warning("{} PushConstant binding '{}' index {} is before next-free index {}. Assigning that index.\n",
					parser->MakeLocation(), constant.name, c, m_nextPushConstantBinding);
				c = int32_t(m_nextPushConstantBinding);
			}
			for (const ShaderDef::PushConstant &other : m_def->pushConstants) {
				if (other.binding == c) {
					Log::Warning("{} PushConstant binding '{}' index {} is already taken by constant '{}'. Assigning index {}.\n",
						parser->MakeLocation(), constant.name, c, other.name, m_nextPushConstantBinding);
					c = int32_t(m_nextPushConstantBinding);
				}
			}
		}
		// Negative bindings can wrap the counter back onto one already handed out (given or
		// counted); step on until the index is free, so that no two constants share one.
		for (const ShaderDef::PushConstant *taken = FindPushConstant(*m_def, c); taken; taken = FindPushConstant(*m_def, c)) {
			// The unsigned addition avoids signed overflow at the top of the range. With 0 and -1
			// taken and the counter back at 0, a third constant moves from 0 to 1.
			const int32_t next = int32_t(uint32_t(c) + 1u);
			Log::Warning("{} PushConstant binding '{}' index {} is already taken by constant '{}'. Assigning index {}.\n",
				parser->MakeLocation(), constant.name, c, taken->name, next);
			c = next;
		}
		// Set from the final index, after any replacement, so the next constant starts behind this
		// one.
		m_nextPushConstantBinding = uint32_t(c) + 1u;
		constant.binding = c;
		m_def->pushConstants.push_back(std::move(constant));
		return Parser::RESULT_OK;
	}

} // namespace Graphics::ShaderParser
