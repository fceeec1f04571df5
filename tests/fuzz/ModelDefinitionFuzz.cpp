// libFuzzer target: arbitrary bytes as a model definition, read by both readers: the block format
// (files that begin with "version 2") and the line format (every other file). Each input goes
// through both, whatever it begins with, so that one corpus serves the two grammars.
//
//   fuzz_model_definition -max_len=4096 corpus/
//
// Every input must end in success or in the readers' own errors (ParseError, and
// std::invalid_argument for a path that climbs above the data tree), with no overrun, no undefined
// arithmetic and no endless loop. A definition read successfully has meshes in its most detailed
// level, levels ordered by a positive, finite pixel size, and no file name cut short by a NUL.

#include "core/Log.h"
#include "scenegraph/loader/BlockParser.h"
#include "scenegraph/loader/LineParser.h"
#include "scenegraph/loader/LoadingError.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

	bool GoodPath(const std::string &path) { return !path.empty() && path.find('\0') == std::string::npos; }

	void CheckDefinition(const SceneGraph::ModelDefinition &def)
	{
		if (def.lodDefs.empty() || def.lodDefs.back().meshNames.empty() || def.matDefs.empty()) std::abort();
		float previous = 0.f;
		for (const SceneGraph::LodDefinition &lod : def.lodDefs) {
			if (!std::isfinite(lod.pixelSize) || lod.pixelSize <= 0.f || lod.pixelSize < previous) std::abort();
			previous = lod.pixelSize;
			for (const std::string &mesh : lod.meshNames)
				if (!GoodPath(mesh)) std::abort();
		}
		for (const std::string &path : def.collisionDefs)
			if (!GoodPath(path)) std::abort();
		for (const SceneGraph::MaterialDefinition &mat : def.matDefs) {
			if (mat.shininess < 0.f || mat.shininess > 128.f || mat.opacity < 0.f || mat.opacity > 100.f) std::abort();
			for (const auto &texture : mat.textures)
				if (!GoodPath(texture.second)) std::abort();
		}
	}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// Bad statements warn; a line per run would drown the fuzzer's own output.
	static const bool quiet = [] {
		Log::GetLog().consoleThreshold = Log::Severity::Fatal;
		Log::GetLog().fileThreshold = Log::Severity::Fatal;
		return true;
	}();
	(void)quiet;

	const std::string text(reinterpret_cast<const char *>(data), size);
	try {
		SceneGraph::ModelDefinition def;
		if (SceneGraph::BlockParser::Parse(text, "fuzz.model", "models/fuzz", def)) CheckDefinition(def);
	} catch (const std::invalid_argument &) {
	}
	try {
		SceneGraph::ModelDefinition def;
		SceneGraph::LineParser(text, "models/fuzz").Parse(def);
		CheckDefinition(def);
	} catch (const SceneGraph::ParseError &) {
	} catch (const std::invalid_argument &) {
	}
	return 0;
}
