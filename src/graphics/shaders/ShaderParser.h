#pragma once
// The grammar of shader definition files, as a context of the token-stream parser:
//
//   Shader name                                   must come first
//   Vertex "path"   Fragment "path"               GLSL sources below "shaders/opengl"
//   Texture sampler2D|samplerCube|sampler2DArray name [name = id] [binding = n]
//   Buffer name [binding = n]
//   PushConstant int|float|vec3|vec4|mat3|mat4 name [binding = n]
//
// The optional parts are looked for only on the statement's own line. Bindings not given are
// counted on from the last one; push-constant bindings never go back and never repeat.

#include "graphics/Parser.h"
#include "graphics/shaders/ShaderDef.h"

namespace Graphics::ShaderParser {

	class ParserContext : public Config::Parser::Context {
	public:
		explicit ParserContext(ShaderDef *def) :
			m_def(def) {}

		int Parse(Config::Parser *parser, const Config::Token &token) override;

	private:
		int ParseTexture(Config::Parser *parser);
		int ParseBuffer(Config::Parser *parser);
		int ParsePushConstant(Config::Parser *parser);

		ShaderDef *m_def;
		int32_t m_nextTextureBinding = 0;
		int32_t m_nextBufferBinding = 0;
		uint32_t m_nextPushConstantBinding = 0;
	};

} // namespace Graphics::ShaderParser
