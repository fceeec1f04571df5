// A quick save must not stall play: saving a large game (CBOR, gzip, temporary file, rename)
// against deflating the same CBOR bytes alone, and loading it (reading, inflating, decoding)
// against inflating alone, with zlib at the same level. The document is a large saved game made
// by drellic_savegen. After the runs a table gives each case's time and its ratio to its
// baseline, with the goals (save at most 1.2 times deflate, load at most 4 times inflate).
//
//     bench_SaveGameBench [--megabytes=N (default 32)] [benchmark options]
//
// Each case runs five times, interleaved with the others in random order, and medians are compared.
//
// The program runs itself again with HOME in a temporary folder, so that the saves go to a user
// folder of their own, removed at the end.

#include "core/GZip.h"
#include "core/JsonUtils.h"
#include "filesystem/FileSystem.h"
#include "game/SaveGameManager.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

	const char *const kHomeMarker = "KX_SAVEGAME_BENCH_HOME";
	const char *const kSaveName = "bench";

	Json s_document;
	std::string s_cbor;
	std::string s_deflated;

	std::string ReadAll(const std::string &path)
	{
		std::ifstream in(path, std::ios::binary);
		return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	}

	// Runs argv without a shell; its exit status.
	int Run(const std::vector<std::string> &args)
	{
		std::vector<char *> argv;
		for (const std::string &arg : args)
			argv.push_back(const_cast<char *>(arg.c_str()));
		argv.push_back(nullptr);
		const pid_t pid = fork();
		if (pid == 0) {
			execv(argv[0], argv.data());
			_exit(127);
		}
		int status = 0;
		if (pid < 0 || waitpid(pid, &status, 0) < 0)
			return -1;
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	void BM_SaveFile(benchmark::State &state)
	{
		for (auto _ : state) {
			// The game builds a fresh document for every save; the copy stands in for that and is
			// not timed. Freeing it after writing is part of the save.
			state.PauseTiming();
			Json document = s_document;
			state.ResumeTiming();
			SaveGameManager::SaveGame(kSaveName, [&](Json &out) { out.swap(document); });
		}
		state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s_cbor.size()));
	}

	void BM_DeflateOnly(benchmark::State &state)
	{
		for (auto _ : state) {
			std::string out;
			gzip::CompressDeflate(reinterpret_cast<const unsigned char *>(s_cbor.data()), s_cbor.size(), out);
			benchmark::DoNotOptimize(out.data());
		}
		state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s_cbor.size()));
	}

	void BM_LoadFile(benchmark::State &state)
	{
		for (auto _ : state) {
			Json document = SaveGameManager::LoadGameToJson(kSaveName);
			// The loaded game lives on; freeing it is not part of loading.
			state.PauseTiming();
			if (!document.is_object())
				state.SkipWithError("the save did not load");
			document = Json();
			state.ResumeTiming();
		}
		state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s_cbor.size()));
	}

	void BM_InflateOnly(benchmark::State &state)
	{
		for (auto _ : state) {
			std::string out = gzip::DecompressDeflate(reinterpret_cast<const unsigned char *>(s_deflated.data()), s_deflated.size());
			benchmark::DoNotOptimize(out.data());
		}
		state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s_cbor.size()));
	}

	BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK(BM_DeflateOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK(BM_InflateOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

	// Prints as usual and keeps each case's real time (the median with repetitions).
	class TimeReporter : public benchmark::ConsoleReporter {
	public:
		void ReportRuns(const std::vector<Run> &runs) override
		{
			ConsoleReporter::ReportRuns(runs);
			for (const Run &run : runs) {
				const std::string name = run.run_name.function_name;
				if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
					medians[name] = run.GetAdjustedRealTime();
				else if (run.run_type == Run::RT_Iteration)
					times[name] = run.GetAdjustedRealTime();
			}
			for (const auto &[name, time] : medians)
				times[name] = time;
		}
		std::map<std::string, double> times, medians;
	};

	// Re-runs this program with HOME in a fresh folder; returns only in that run.
	void RunInOwnHome(char **argv)
	{
		if (std::getenv(kHomeMarker))
			return;
		char home[] = "/tmp/kxsavebench.XXXXXX";
		if (!mkdtemp(home)) {
			std::perror("mkdtemp");
			std::exit(1);
		}
		std::filesystem::create_directories(std::string(home) + "/.kestrix");
		setenv("HOME", home, 1);
		unsetenv("XDG_DATA_HOME");
		setenv(kHomeMarker, home, 1);
		const pid_t pid = fork();
		if (pid == 0) {
			execv("/proc/self/exe", argv);
			_exit(127);
		}
		int status = 1;
		waitpid(pid, &status, 0);
		std::error_code ec;
		std::filesystem::remove_all(home, ec);
		std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
	}

} // namespace

int main(int argc, char **argv)
{
	RunInOwnHome(argv);
	int megabytes = 32;
	std::vector<char *> rest;
	// A save and its baseline run on more than one thread's worth of processors, whose speed on a
	// shared machine drifts from minute to minute: by default each case runs five times, the
	// runs of all cases interleaved in random order, and medians are compared. Options given
	// after these replace them.
	static char repetitions[] = "--benchmark_repetitions=5";
	static char interleaving[] = "--benchmark_enable_random_interleaving=true";
	rest.push_back(argv[0]);
	rest.push_back(repetitions);
	rest.push_back(interleaving);
	for (int i = 1; i < argc; ++i) {
		if (std::strncmp(argv[i], "--megabytes=", 12) == 0)
			megabytes = std::atoi(argv[i] + 12);
		else
			rest.push_back(argv[i]);
	}
	int restCount = int(rest.size());
	benchmark::Initialize(&restCount, rest.data());
	if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
		return 1;

	const std::string work = std::getenv(kHomeMarker);
	const std::string generated = work + "/generated.sav";
	if (Run({ DRELLIC_SAVEGEN_PATH, generated, std::to_string(megabytes), work + "/reference" }) != 0) {
		fmt::print(stderr, "drellic_savegen failed\n");
		return 1;
	}
	const std::string bytes = ReadAll(generated);
	s_document = JsonUtils::LoadJsonSaveData(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), generated);
	if (!s_document.is_object()) {
		fmt::print(stderr, "the generated save did not load\n");
		return 1;
	}
	Json::to_cbor(s_document, s_cbor);
	gzip::CompressDeflate(reinterpret_cast<const unsigned char *>(s_cbor.data()), s_cbor.size(), s_deflated);
	SaveGameManager::Init();
	SaveGameManager::SaveGame(kSaveName, [](Json &out) { out = s_document; });
	fmt::print("document: {} MB of JSON text, {:.1f} MB of CBOR, {:.1f} MB deflated\n", megabytes,
		double(s_cbor.size()) / 1e6, double(s_deflated.size()) / 1e6);

	TimeReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();

	fmt::print("\n{:<14} {:>12} {:<16} {:>12} {:>8} {:>6}\n", "case", "ms", "baseline", "ms", "ratio", "goal");
	const struct {
		const char *work, *baseline;
		double goal;
	} pairs[] = { { "BM_SaveFile", "BM_DeflateOnly", 1.2 }, { "BM_LoadFile", "BM_InflateOnly", 4.0 } };
	for (const auto &pair : pairs) {
		auto work = reporter.times.find(pair.work), base = reporter.times.find(pair.baseline);
		if (work == reporter.times.end() || base == reporter.times.end())
			continue;
		const double ratio = work->second / base->second;
		fmt::print("{:<14} {:>12.1f} {:<16} {:>12.1f} {:>7.2f}x {:>5.1f}x {}\n", pair.work, work->second, pair.baseline,
			base->second, ratio, pair.goal, ratio <= pair.goal ? "met" : "NOT MET");
	}
	return 0;
}
