// Loading each model of data/models from its definition (parse, mesh import and conversion)
// against loading its compiled form (the bytes of its ".sgm" file), side by side.

#include "filesystem/FileSystem.h"
#include "graphics/dummy/RendererDummy.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/BinaryConverter.h"
#include "scenegraph/loader/Loader.h"
#include "scenegraph/loader/Lz4Frame.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

	// The one renderer is built on the first call and lives until the program exits, so every
	// loader and converter here shares it.
	Graphics::RendererDummy *Renderer()
	{
		static Graphics::RendererDummy renderer;
		return &renderer;
	}

	// Building the loader and freeing the model both happen inside the timed loop, so they count
	// as part of each load.
	void LoadFromDefinition(benchmark::State &state, std::string name)
	{
		for (auto _ : state) {
			SceneGraph::Loader loader(Renderer(), false, false);
			std::unique_ptr<SceneGraph::Model> m(loader.LoadModel(name));
			benchmark::DoNotOptimize(m.get());
		}
		state.SetItemsProcessed(state.iterations());
	}

	// Everything before the loop is untimed setup: the model is loaded from its definition once,
	// then serialised and compressed in memory. The loop therefore reads no compiled file from
	// disk.
	void LoadCompiled(benchmark::State &state, std::string name)
	{
		SceneGraph::Loader loader(Renderer(), false, false);
		std::unique_ptr<SceneGraph::Model> original(loader.LoadModel(name));
		SceneGraph::BinaryConverter writer(Renderer());
		const std::string body = writer.SaveToBytes(original.get());
		const std::string file = lz4::CompressFrame(body.data(), body.size(), 6);
		for (auto _ : state) {
			SceneGraph::BinaryConverter bc(Renderer());
			std::unique_ptr<SceneGraph::Model> m(bc.LoadFromData(name + ".sgm", file));
			benchmark::DoNotOptimize(m.get());
		}
		state.SetItemsProcessed(state.iterations());
	}

} // namespace

int main(int argc, char **argv)
{
	// Static because the source is registered by address and has to outlive main's later loads.
	static FileSystem::FileSourceFS data(std::string(KX_SOURCE_DIR) + "/data");
	FileSystem::gameDataFiles.PrependSource(&data);
	std::vector<std::string> names;
	for (FileSystem::FileEnumerator files(FileSystem::gameDataFiles, "models", FileSystem::FileEnumerator::Recurse); !files.Finished(); files.Next()) {
		const std::string file = files.Current().GetName();
		// The size test keeps the subtraction from wrapping on short names and drops a bare
		// ".model"; "ship.model" (10 characters) yields "ship".
		if (file.size() > 6 && file.compare(file.size() - 6, 6, ".model") == 0) names.push_back(file.substr(0, file.size() - 6));
	}
	for (const std::string &name : names) {
		// Warm the texture cache and the label font once, so both sides measure loads alone.
		SceneGraph::Loader warm(Renderer(), false, false);
		delete warm.LoadModel(name);
		benchmark::RegisterBenchmark(("BM_LoadFromDefinition/" + name).c_str(), LoadFromDefinition, name)->Unit(benchmark::kMicrosecond);
		benchmark::RegisterBenchmark(("BM_LoadCompiled/" + name).c_str(), LoadCompiled, name)->Unit(benchmark::kMicrosecond);
	}
	// Flags are parsed after the loop above, so a benchmark filter limits what is timed, but every
	// model found is still loaded once.
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
