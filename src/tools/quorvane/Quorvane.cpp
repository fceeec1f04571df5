/*
 * Compiles model definitions found through the mounted game data into binary models, one by name
 * or all of them in a batch. Main parses the mode, finds the definitions and only then brings up a
 * Compiler, so a wrong name or an empty folder costs no SDL or renderer start. Compiler::Init has
 * to succeed before RunIsolated, which forks a child that inherits the ready renderer and calls
 * Run there; the child's exit status is all that comes back to the parent. The file sources of
 * FileSystem are shared state: a batch over a folder adds that folder to gameDataFiles before
 * searching, so that lookup, loading and the choice of output folder all see it.
 */
#include "tools/quorvane/Quorvane.h"

#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/files/GameConfig.h"
#include "filesystem/FileSystem.h"
#include "filesystem/ModLoader.h"
#include "graphics/Graphics.h"
#include "graphics/Renderer.h"
#include "graphics/dummy/RendererDummy.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/BinaryConverter.h"
#include "scenegraph/loader/Loader.h"

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace Quorvane {

	namespace {

		// The usage names the folders of this run: where models are found and written.
		std::string Usage()
		{
			// Placeholder {0} below is this folder, where the modes without "inplace" write; {1}
			// and {2} are the two folders read by default.
			const std::string user = FileSystem::JoinPath(FileSystem::GetUserDir(), SceneGraph::SGM_SAVE_DIR);
			const std::string data = FileSystem::JoinPath(FileSystem::GetDataDir(), "models");
			const std::string userData = FileSystem::JoinPath(FileSystem::userDataSource.GetRoot(), "models");
			return fmt::format(
				"usage: quorvane [mode] [options...]\n"
				"available modes:\n"
				"    -compile          [-c ...]          compile one model into {0}\n"
				"    -compile inplace  [-c ... inplace]  compile one model beside its source\n"
				"    -batch            [-b]              batch mode output into {0}\n"
				"    -batch inplace    [-b inplace]      batch mode output into the source folder\n"
				"    -batch <folder>   [-b <folder>]     also compile <folder>/models, each model beside its source\n"
				"    -version          [-v]              show version\n"
				"    -help             [-h,-?]           this help\n"
				"models are read from {1} and {2}",
				user, data, userData);
		}

		// The host folder a definition's compiled model goes into when written beside its source.
		std::string SourceRoot(const std::string &defPath)
		{
			// gameDataFiles joins several sources, so the lookup tells which one supplied this
			// definition. The cast gives null when that source is not a plain host folder, and the
			// data folder is taken instead.
			auto *fs = dynamic_cast<FileSystem::FileSourceFS *>(FileSystem::gameDataFiles.Lookup(defPath).GetSource());
			return fs ? fs->GetRoot() : FileSystem::GetDataDir();
		}

		struct Compiler {
			std::unique_ptr<GameConfig> config;
			std::unique_ptr<Graphics::Renderer> renderer;
			FileSystem::FileSourceFS extraDataFiles { "." };

			bool Init()
			{
				// Comes first because the window size and the sample count below are read from it.
				config = std::make_unique<GameConfig>();
				Log::GetLog().SetLogFile("quorvane.log");
				std::error_code ec;
				std::filesystem::create_directories(FileSystem::GetUserDir(), ec);
				// Zero starts no SDL subsystem; no video or audio device is needed to compile.
				if (SDL_Init(0) < 0) {
					Log::Fatal("SDL initialization failed: {}\n", SDL_GetError());
					return false;
				}
				ModLoader::Init();
				// The renderer type has to be registered before Graphics::Init is asked for it
				// further down.
				Graphics::RendererDummy::RegisterRenderer();
				Graphics::Settings s;
				s.rendererType = Graphics::RENDERER_DUMMY;
				s.width = config->Int("", "ScrWidth", 0);
				s.height = config->Int("", "ScrHeight", 0);
				s.requestedSamples = config->Int("", "AntiAliasingMode", 0);
				s.hidden = true;
				s.useTextureCompression = true;
				s.useAnisotropicFiltering = true;
				s.iconFile = "icons/badge.png";
				s.title = "quorvane";
				renderer.reset(Graphics::Init(s));
				// A null renderer makes Init fail, and Main then returns 1 before any model is
				// tried.
				return renderer != nullptr;
			}

			// True when the model was compiled and written. In place, the model goes below
			// dataDir (the data folder when empty).
			bool Run(const std::string &name, const std::string &defPath, bool inPlace, const std::string &dataDir = std::string())
			{
				const auto start = std::chrono::steady_clock::now();
				Log::Info("\n---\nStarting compiler for ({})\n", name);
				// Loading can fail in two ways that are reported apart: an exception, which
				// returns at once, and a null model, which is reported below and still reaches the
				// timing line.
				std::unique_ptr<SceneGraph::Model> model;
				try {
					SceneGraph::Loader loader(renderer.get(), true, false);
					model.reset(loader.LoadModel(name, "models"));
					for (const std::string &line : loader.GetLogs()) Log::Info("{}\n", line);
				} catch (const std::exception &e) {
					std::fprintf(stderr, "quorvane: model '%s' failed to load: %s\n", name.c_str(), e.what());
					return false;
				}
				bool ok = false;
				if (!model) {
					std::fprintf(stderr, "quorvane: model '%s' could not be built (see the log)\n", name.c_str());
				} else {
					// Declared outside the try block so that the handlers can name the path.
					std::string savePath;
					try {
						// Six is the length of ".model": "models/ships/foo.model" becomes
						// "models/ships/foo". The caller must pass a path with that ending, as
						// FindDefinitions does.
						savePath = FileSystem::NormalisePath(defPath.substr(0, defPath.size() - 6));
						SceneGraph::BinaryConverter bc(renderer.get());
						if (!dataDir.empty()) bc.SetDataDir(dataDir);
						bc.Save(name, savePath, model.get(), inPlace);
						std::printf("quorvane: model '%s' written to %s\n", name.c_str(), bc.GetLastSavedPath().c_str());
						ok = true;
					} catch (const SceneGraph::CouldNotOpenFileException &) {
						std::fprintf(stderr, "quorvane: model '%s': could not open the output file for %s\n", name.c_str(), savePath.c_str());
					} catch (const SceneGraph::CouldNotWriteToFileException &) {
						std::fprintf(stderr, "quorvane: model '%s': could not write the output file for %s\n", name.c_str(), savePath.c_str());
					} catch (const std::exception &e) {
						std::fprintf(stderr, "quorvane: model '%s' failed to compile: %s\n", name.c_str(), e.what());
					}
				}
				const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
				Log::Info("Compiling \"{}\" took: {:.2f}ms\n", name, ms);
				return ok;
			}

			// Run in a child process of its own: the mesh importer can crash on hostile files
			// (nodes that instance themselves, very deep chains), and one model must not end
			// a batch. The child's crash is this model's failure, reported as such.
			bool RunIsolated(const std::string &name, const std::string &defPath, bool inPlace, const std::string &dataDir)
			{
				// fork copies unwritten stdio buffers, so text still pending here would be printed
				// by both parent and child.
				std::fflush(nullptr);
				// The child works on a copy of the compiler's memory, so nothing a model does to
				// the renderer or the loader's state reaches the next model.
				const pid_t child = ::fork();
				if (child < 0) return Run(name, defPath, inPlace, dataDir); // no process to spare
				if (child == 0) {
					const bool ok = Run(name, defPath, inPlace, dataDir);
					// _exit does not flush stdio, so the messages Run printed are written out
					// first. It also skips destructors and exit handlers, which leaves the
					// shutdown of SDL and graphics to the parent.
					std::fflush(nullptr);
					::_exit(ok ? 0 : 1);
				}
				int status = 0;
				// A signal delivered to the parent can interrupt the wait; EINTR repeats it, and
				// another error counts the model as failed.
				while (::waitpid(child, &status, 0) < 0)
					if (errno != EINTR) return false;
				if (WIFSIGNALED(status)) {
					std::fprintf(stderr, "quorvane: model '%s' crashed the compiler (signal %d)\n", name.c_str(), WTERMSIG(status));
					return false;
				}
				// Success needs both a normal exit and status 0, the value the child gives when
				// Run returned true.
				return WIFEXITED(status) && WEXITSTATUS(status) == 0;
			}

			~Compiler()
			{
				// The renderer goes before the graphics system that made it; left to member
				// destruction it would outlive Uninit. The check after it covers an Init that
				// failed before graphics were up.
				renderer.reset();
				if (Graphics::IsInitialised()) Graphics::Uninit();
				SDL_Quit();
			}
		};

	} // namespace

	// Matching is exact and case-sensitive after one leading character is removed: "/c" and "-c"
	// both compile, while "--help" leaves "-help" and is UNKNOWN, as is a lone "-".
	Mode ParseMode(const std::string &arg)
	{
		if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) return Mode::UNKNOWN;
		const std::string m = arg.substr(1);
		if (m == "c" || m == "compile") return Mode::COMPILE;
		if (m == "b" || m == "batch") return Mode::BATCH;
		if (m == "v" || m == "version") return Mode::VERSION;
		if (m == "h" || m == "help" || m == "?") return Mode::HELP;
		return Mode::UNKNOWN;
	}

	bool IsInPlace(const std::string &arg)
	{
		return arg == "inplace" || arg == "true";
	}

	std::vector<std::pair<std::string, std::string>> FindDefinitions()
	{
		std::vector<std::pair<std::string, std::string>> out;
		for (FileSystem::FileEnumerator files(FileSystem::gameDataFiles, "models", FileSystem::FileEnumerator::Recurse);
			 !files.Finished(); files.Next()) {
			const FileSystem::FileInfo &info = files.Current();
			// The ending is matched without regard to case, so "Foo.MODEL" is a definition too,
			// and its name is "Foo".
			if (!info.IsFile() || info.GetPath().size() <= 5 || !EndsWithNoCase(info.GetPath(), ".model")) continue;
			const std::string fileName = info.GetName();
			// For "models/ships/foo.model" the pair is ("foo", "models/ships/foo.model"); the
			// folder is not part of the name, so two folders can yield the same name.
			out.emplace_back(fileName.substr(0, fileName.size() - 6), info.GetPath());
		}
		return out;
	}

	std::string FindDefinition(const std::string &name)
	{
		// Walks the whole "models" tree on each call. When several definitions share the name, the
		// first in enumeration order wins.
		for (const auto &entry : FindDefinitions())
			if (entry.first == name) return entry.second;
		return std::string();
	}

	int Main(int argc, char **argv)
	{
		const Mode mode = argc < 2 ? Mode::NONE : ParseMode(argv[1]);
		// Models are read from the data folder; a batch over a folder of its own may do without.
		const bool extraFolder = mode == Mode::BATCH && argc > 2 && argv[2][0] != '\0' && !IsInPlace(argv[2]);
		// Checked before FileSystem::Init so that a missing data folder ends in a clear message.
		// Help, version and usage errors go on without one.
		if ((mode == Mode::COMPILE || mode == Mode::BATCH) && !extraFolder && !FileSystem::HasDataDir()) {
			std::fprintf(stderr, "quorvane: %s\n", FileSystem::DescribeDataDirSearch().c_str());
			return 1;
		}
		FileSystem::Init();
		std::error_code ec;
		std::filesystem::create_directories(FileSystem::GetUserDir(), ec);

		switch (mode) {
		case Mode::NONE:
			std::puts("quorvane: no arguments passed\n");
			std::puts(Usage().c_str());
			return 2;
		case Mode::UNKNOWN:
			std::printf("quorvane: unknown mode %s\n", argv[1]);
			std::puts(Usage().c_str());
			return 2;
		case Mode::VERSION:
			std::printf("quorvane %s\n", "20260203");
			return 0;
		case Mode::HELP:
			std::puts(Usage().c_str());
			return 0;
		case Mode::COMPILE: {
			if (argc < 3 || argv[2][0] == '\0') {
				std::fprintf(stderr, "quorvane: no model name given\n");
				return 2;
			}
			const std::string name = argv[2];
			const bool inPlace = argc > 3 && IsInPlace(argv[3]);
			const std::string defPath = FindDefinition(name);
			// An empty path is FindDefinition's answer for an unknown name.
			if (defPath.empty()) {
				// A model is named by its definition's file name without ".model", wherever it lies
				// below "models": a path or a suffix names no model.
				const std::string searched = fmt::format("{} and {}", FileSystem::JoinPath(FileSystem::GetDataDir(), "models"),
					FileSystem::JoinPath(FileSystem::userDataSource.GetRoot(), "models"));
				// Detects input such as "ships/foo.model", for which the message suggests "foo".
				const bool pathed = name.find('/') != std::string::npos || EndsWithNoCase(name, ".model");
				std::string bare = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
				if (EndsWithNoCase(bare, ".model")) bare.resize(bare.size() - 6);
				// A name such as "ships/" leaves nothing after the slash, so there is no
				// suggestion to make and the plain message is used.
				if (pathed && !bare.empty())
					std::fprintf(stderr,
						"quorvane: model '%s' not found: a model is named, not pathed (for example '%s'); looked for %s.model below %s\n",
						name.c_str(), bare.c_str(), bare.c_str(), searched.c_str());
				else
					std::fprintf(stderr, "quorvane: model '%s' not found: looked for %s.model below %s\n", name.c_str(), name.c_str(),
						searched.c_str());
				return 1;
			}
			Compiler compiler;
			if (!compiler.Init()) return 1;
			return compiler.RunIsolated(name, defPath, inPlace, std::string()) ? 0 : 1;
		}
		case Mode::BATCH: {
			bool inPlace = false;
			std::unique_ptr<FileSystem::FileSourceFS> extra;
			std::vector<std::string> searched = { FileSystem::JoinPath(FileSystem::userDataSource.GetRoot(), "models"),
				FileSystem::JoinPath(FileSystem::GetDataDir(), "models") };
			if (argc > 2 && argv[2][0] != '\0') {
				// Both "inplace" and a folder argument write beside the source; only a batch
				// without an argument writes to the user folder.
				inPlace = true;
				if (!IsInPlace(argv[2])) {
					std::error_code dirError;
					// The overload with an error code does not throw; a path that does not exist
					// simply yields false.
					if (!std::filesystem::is_directory(argv[2], dirError)) {
						std::fprintf(stderr, "quorvane: %s is not a folder\n", argv[2]);
						return 2;
					}
					extra = std::make_unique<FileSystem::FileSourceFS>(argv[2]);
					// Has to come before FindDefinitions, which sees only mounted sources. The
					// folder is appended, so its models join those of the usual folders instead of
					// replacing them.
					FileSystem::gameDataFiles.AppendSource(extra.get());
					searched.push_back(FileSystem::JoinPath(extra->GetRoot(), "models"));
				}
			}
			const auto defs = FindDefinitions();
			if (defs.empty()) {
				std::string list;
				for (const std::string &dir : searched) list += (list.empty() ? "" : ", ") + dir;
				std::fprintf(stderr, "quorvane: no model definitions (.model) found in %s\n", list.c_str());
				if (extra) FileSystem::gameDataFiles.RemoveSource(extra.get());
				return 1;
			}
			Compiler compiler;
			std::vector<std::string> failed;
			if (!compiler.Init()) return 1;
			for (const auto &def : defs) {
				// Beside its own source: a model found in the folder is written into that folder.
				const std::string dataDir = inPlace ? SourceRoot(def.second) : std::string();
				// A failure is only noted, so the remaining models are still compiled and the
				// names are listed together at the end.
				if (!compiler.RunIsolated(def.first, def.second, inPlace, dataDir)) failed.push_back(def.first);
			}
			// Unregistered while extra still owns the source, since the object is destroyed on
			// return.
			if (extra) FileSystem::gameDataFiles.RemoveSource(extra.get());
			if (!failed.empty()) {
				std::string list;
				for (const std::string &n : failed) list += (list.empty() ? "" : ", ") + n;
				std::fprintf(stderr, "quorvane: %zu of %zu models failed: %s\n", failed.size(), defs.size(), list.c_str());
				return 1;
			}
			std::printf("quorvane: %zu models compiled\n", defs.size());
			return 0;
		}
		}
		return 0;
	}

} // namespace Quorvane
