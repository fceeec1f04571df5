#pragma once
// What every galaxy test needs once per process: the project's data folder in the game data
// (English core texts, the density map), the enumeration names, and "galaxy.ini" in a scratch
// folder instead of the user's.

#include "core/EnumNameTable.h"
#include "filesystem/FileSystem.h"
#include "galaxy/GalaxyConfig.h"
#include "lang/Lang.h"
#include "support/TempDir.h"

#include <unistd.h>

namespace GalaxyTest {
	// The scratch user folder that "galaxy.ini" is read from and written to. Removed at exit only
	// by the process that made it: children forked by tests exit through the same destructors.
	inline TestSupport::TempDir &UserDir()
	{
		struct Owned {
			pid_t owner = getpid();
			TestSupport::TempDir *dir = new TestSupport::TempDir;
			~Owned()
			{
				if (getpid() == owner)
					delete dir;
			}
		};
		static Owned owned;
		return *owned.dir;
	}

	inline void EnsureEnv()
	{
		static bool done = [] {
			// Trusted, as the installed data folder is: its builder scripts of custom systems run.
			static FileSystem::FileSourceFS data(std::string(KX_SOURCE_DIR) + "/data", true);
			FileSystem::gameDataFiles.AppendSource(&data);
			static FileSystem::FileSourceFS user(UserDir().Path());
			GalaxyConfig::SetFileSource(&user);
			// Reading the configuration once writes "galaxy.ini" with its defaults, as the first
			// stages made would, so a test run alone finds it too.
			GalaxyConfig defaults;
			EnumNameTable::Init();
			Lang::MakeCore(Lang::GetResource("core", "en"));
			return true;
		}();
		(void)done;
	}
} // namespace GalaxyTest

#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/SectorGenerator.h"
#include "galaxy/StarSystemGenerator.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace GalaxyTest {
	// The shared test galaxies read their faction scripts from a folder that holds none, so the
	// project's factions (their home sectors held live, their claims) do not enter tests of caches
	// and generation; faction tests give their own folder.
	inline constexpr const char *NoFactions = "factions-none-in-tests";

	// A galaxy of its own (not the program's current one) with the sector stages of the legacy
	// generator, over the project's density map or over a map given as bytes.
	inline RefCountedPtr<GalaxyGenerator> MakeGenerator(int32_t version = 1)
	{
		RefCountedPtr<GalaxyGenerator> gen(new GalaxyGenerator("legacy", version));
		gen->AddSectorStage(new SectorCustomSystemsGenerator(4))
			->AddSectorStage(new SectorRandomSystemsGenerator)
			->AddSectorStage(new SectorOverrideSystemsGenerator)
			->AddSectorStage(new SectorPersistenceGenerator(version));
		return gen;
	}

	// The sector stages and the star-system stages of the legacy generator.
	inline RefCountedPtr<GalaxyGenerator> MakeFullGenerator(int32_t version = 1)
	{
		return GalaxyGenerator::MakeLegacy(version);
	}

	inline RefCountedPtr<Galaxy> MakeGalaxy(bool init = true)
	{
		EnsureEnv();
		RefCountedPtr<Galaxy> galaxy(new DensityMapGalaxy(MakeGenerator(), "galaxy_dense.bmp", NoFactions, "systems",
			50000.0f, 25000.0f, 0.0f));
		if (init)
			galaxy->Init();
		return galaxy;
	}

	// Over the project's density map, with the star-system stages as well.
	inline RefCountedPtr<Galaxy> MakeFullGalaxy()
	{
		EnsureEnv();
		RefCountedPtr<Galaxy> galaxy(new DensityMapGalaxy(MakeFullGenerator(), "galaxy_dense.bmp", NoFactions,
			"systems", 50000.0f, 25000.0f, 0.0f));
		galaxy->Init();
		return galaxy;
	}

	inline RefCountedPtr<Galaxy> MakeGalaxy(std::vector<uint8_t> map, int32_t w, int32_t h)
	{
		EnsureEnv();
		RefCountedPtr<Galaxy> galaxy(new DensityMapGalaxy(MakeGenerator(), std::move(map), w, h, NoFactions,
			"systems", 50000.0f, 25000.0f, 0.0f));
		galaxy->Init();
		return galaxy;
	}

	// What fn writes to a C stream.
	template <typename Fn>
	std::string Capture(Fn fn)
	{
		char *text = nullptr;
		size_t size = 0;
		FILE *f = open_memstream(&text, &size);
		fn(f);
		fclose(f);
		std::string out(text, size);
		free(text);
		return out;
	}
} // namespace GalaxyTest

#include "core/JobQueue.h"
#include "core/TaskGraph.h"
#include "core/TaskGraphJobQueueImpl.h"

#include <functional>
#include <memory>

namespace GalaxyTest {
	// A task graph with worker threads whose job queue new cache slaves order their jobs on, for
	// the life of the object.
	class Workers {
	public:
		explicit Workers(int count) :
			m_graph(std::make_unique<TaskGraph>())
		{
			m_graph->SetWorkerThreads(count);
			GalaxyJobs::SetAsyncJobQueue(m_graph->GetJobQueue());
		}
		~Workers()
		{
			GalaxyJobs::SetAsyncJobQueue(nullptr);
			m_graph.reset();
		}
		JobQueue *Queue() const { return m_graph->GetJobQueue(); }
		// Runs the job pump until done() holds.
		void PumpUntil(const std::function<bool()> &done)
		{
			while (!done()) {
				Queue()->FinishJobs();
				std::this_thread::yield();
			}
		}

	private:
		std::unique_ptr<TaskGraph> m_graph;
	};
} // namespace GalaxyTest
