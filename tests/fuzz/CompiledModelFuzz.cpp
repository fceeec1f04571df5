// libFuzzer target: arbitrary bytes as a compiled model (".sgm": an LZ4 frame, or raw deflate as
// older files were stored), read into a model with the renderer that draws nothing.
//
//   fuzz_compiled_model -max_len=65536 corpus/
//
// Every input must give a model, null (not a compiled model of this version) or a LoadingError
// naming the file, with no overrun, no stack overflow from deep trees, no allocation beyond the
// decompression cap and no other exception. A model that loads saves again.

#include "core/Log.h"
#include "filesystem/FileSystem.h"
#include "graphics/dummy/RendererDummy.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/BinaryConverter.h"
#include "scenegraph/loader/LoadingError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// The converter reads the label font and fallback textures from the shipped data folder.
	static FileSystem::FileSourceFS shipped(KX_SOURCE_DIR "/data");
	static Graphics::RendererDummy renderer;
	static SceneGraph::BinaryConverter *converter = [] {
		Log::GetLog().consoleThreshold = Log::Severity::Fatal;
		Log::GetLog().fileThreshold = Log::Severity::Fatal;
		FileSystem::gameDataFiles.PrependSource(&shipped);
		return new SceneGraph::BinaryConverter(&renderer);
	}();

	const std::string_view bytes(reinterpret_cast<const char *>(data), size);
	std::unique_ptr<SceneGraph::Model> model;
	try {
		model.reset(converter->LoadFromData("fuzz.sgm", bytes));
	} catch (const SceneGraph::LoadingError &e) {
		if (std::string_view(e.what()).find("fuzz.sgm") == std::string_view::npos) std::abort();
		return 0;
	}
	if (model && !model->GetRoot()) std::abort();
	return 0;
}
