// libFuzzer target: arbitrary bytes as a shader definition file, read by the token-stream
// parser with the definition grammar.
//
//   fuzz_shader_def -max_len=2048 -dict=shaderdef.dict corpus/
//
// Every input must end in one of the parser's three results, with no overrun (AddressSanitizer),
// no undefined arithmetic on odd numbers (UndefinedBehaviorSanitizer) and no endless loop.

#include "core/Log.h"
#include "graphics/Parser.h"
#include "graphics/shaders/ShaderParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// Bad statements warn; a line per run would drown the fuzzer's own output.
	static const bool quiet = [] {
		Log::GetLog().consoleThreshold = Log::Severity::Fatal;
		Log::GetLog().fileThreshold = Log::Severity::Fatal;
		return true;
	}();
	(void)quiet;

	Graphics::ShaderDef def;
	Config::Parser parser(reinterpret_cast<const char *>(data), size);
	parser.SetFileName("fuzz.shaderdef");
	parser.PushContext(new Graphics::ShaderParser::ParserContext(&def));
	const int result = parser.Parse();
	if (result < Config::Parser::RESULT_ERROR || result > Config::Parser::RESULT_OK) std::abort();

	// Push-constant bindings never repeat.
	for (size_t i = 0; i < def.pushConstants.size(); ++i)
		for (size_t j = i + 1; j < def.pushConstants.size(); ++j)
			if (def.pushConstants[i].binding == def.pushConstants[j].binding) std::abort();
	return 0;
}
