/*
 * Checks which user and data folders the process picks under different environments, where the log
 * file ends up, how user data is layered over game data, and how directories are copied. The
 * folder, log and init tests work in two halves: a scenario prints key=value lines in a child
 * process, and the parent picks single values out of that output with ReportLine. Probe joins the
 * halves by starting the named scenario with a chosen environment and working directory. Each such
 * test checks the exit code first, since the report means little after a failed run. The copy test
 * needs no fresh process and runs directly on two file sources in a temporary folder.
 */
#include "filesystem/FileSystem.h"

#include "core/Log.h"
#include "support/ChildScenario.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <pwd.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace FileSystem;
using TestSupport::ProcessOptions;
using TestSupport::ProcessResult;
using TestSupport::TempDir;

// The folders are fixed before main, so each environment needs a fresh process: the tests run
// this program again as one of these scenarios, which only reports (or logs) and exits.
namespace {

	const TestSupport::Scenario s_folders("folders", [] {
		// Init() is not called here, so the report shows what the getters and the global sources
		// answer without it.
		std::printf("user=%s\ndata=%s\nuserFiles=%s\nuserData=%s\ngameData=%s\n", GetUserDir().c_str(),
			GetDataDir().c_str(), userFiles.GetRoot().c_str(), userDataSource.GetRoot().c_str(),
			gameDataSource.GetRoot().c_str());
		std::string candidates;
		// Every entry, the last included, ends in ';', so a reader can cut at the first ';' even
		// when there is only one candidate.
		for (const std::string &c : GetDataDirCandidates()) candidates += c + ";";
		std::printf("candidates=%s\nfound=%d\nsearch=%s\n", candidates.c_str(), int(HasDataDir()), DescribeDataDirSearch().c_str());
		return 0;
	});

	const TestSupport::Scenario s_log("log", [] {
		Init();
		const bool escaped = Log::GetLog().SetLogFile("../escape.txt");
		const bool opened = Log::GetLog().SetLogFile("probe.txt");
		Log::Info("hello");
		// The trailing blank characters are there to be trimmed: the log must hold "careful" and a
		// single line end.
		Log::Warning("careful\n\n \t");
		Log::Verbose("not for the file");
		// Both flags share one line, so looking up "escaped" returns "0 opened=1" and one
		// comparison checks both.
		std::printf("escaped=%d opened=%d\n", escaped, opened);
		return 0;
	});

	const TestSupport::Scenario s_init("init", [] {
		Init();
		for (const char *path : { "both", "game-only" }) {
			RefCountedPtr<FileData> data = gameDataFiles.ReadFile(path);
			std::printf("%s=%s %s\n", path, data ? std::string(data->AsStringView()).c_str() : "<none>",
				data && data->GetInfo().GetSource()->IsTrusted() ? "trusted" : "untrusted");
		}
		return 0;
	});

	std::string RealPath(const std::string &path)
	{
		char buf[PATH_MAX];
		// Resolves symbolic links, because the child reports its working directory in resolved
		// form while a temporary path may run through a link. A path that cannot be resolved comes
		// back unchanged.
		return realpath(path.c_str(), buf) ? std::string(buf) : path;
	}

	// Runs the probe under env (everything not named is inherited) and returns its report.
	ProcessResult Probe(const std::string &mode, std::map<std::string, std::optional<std::string>> env, const std::string &cwd = "/")
	{
		ProcessOptions options;
		options.env = std::move(env);
		options.workingDir = cwd;
		return TestSupport::RunScenario(mode, options);
	}

	std::string ReportLine(const ProcessResult &result, const std::string &key)
	{
		// Takes the first match anywhere in the output, not just at a line start, so a key must
		// not be the tail of an earlier one. "data" works because "userData=" differs in case.
		const size_t at = result.out.find(key + "=");
		if (at == std::string::npos)
			return "<no " + key + " in: " + result.out + result.err + ">";
		const size_t start = at + key.size() + 1;
		// If no line end follows, find gives npos and the huge count makes substr run to the end
		// of the output.
		return result.out.substr(start, result.out.find('\n', start) - start);
	}

	std::string AccountHome()
	{
		// Reads the account database rather than HOME, which gives the expected value for the
		// cases where HOME is unset or empty.
		const passwd *pw = getpwuid(getuid());
		return pw ? pw->pw_dir : "";
	}

	bool IsDir(const std::string &path)
	{
		struct stat st;
		return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
	}

} // namespace

TEST(Folders, UserFolderRules)
{
	TempDir dir;
	dir.MakeDir("with/.kestrix");
	dir.MakeDir("without");
	const std::string with = dir / "with", without = dir / "without";
	const std::string account = AccountHome();
	// Depends on the machine running the test: the real account may or may not have a .kestrix
	// folder.
	const std::string accountUser = IsDir(account + "/.kestrix") ? account + "/.kestrix" : account + "/.local/share/kestrix";
	using Env = std::map<std::string, std::optional<std::string>>;

	// An existing .kestrix under HOME beats XDG_DATA_HOME. A trailing slash is dropped from HOME
	// but kept from XDG_DATA_HOME, so "/x/" gives "/x//kestrix". An empty XDG_DATA_HOME counts as
	// unset.
	struct Case {
		Env env;
		std::string user;
	} cases[] = {
		{ { { "HOME", with }, { "XDG_DATA_HOME", "/x" } }, with + "/.kestrix" },
		{ { { "HOME", with + "/" }, { "XDG_DATA_HOME", std::nullopt } }, with + "/.kestrix" },
		{ { { "HOME", without }, { "XDG_DATA_HOME", "/x" } }, "/x/kestrix" },
		{ { { "HOME", without }, { "XDG_DATA_HOME", "/x/" } }, "/x//kestrix" },
		{ { { "HOME", without }, { "XDG_DATA_HOME", "" } }, without + "/.local/share/kestrix" },
		{ { { "HOME", without }, { "XDG_DATA_HOME", std::nullopt } }, without + "/.local/share/kestrix" },
		// Without HOME the account's home directory stands in.
		{ { { "HOME", std::nullopt }, { "XDG_DATA_HOME", std::nullopt } }, accountUser },
		{ { { "HOME", "" }, { "XDG_DATA_HOME", std::nullopt } }, accountUser },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.user);
		const ProcessResult result = Probe("folders", c.env);
		ASSERT_EQ(result.exitCode, 0) << result.err;
		EXPECT_EQ(ReportLine(result, "user"), c.user);
		EXPECT_EQ(ReportLine(result, "userFiles"), c.user);
		EXPECT_EQ(ReportLine(result, "userData"), c.user + "/data");
	}
}

TEST(Folders, DataFolderRules)
{
	TempDir dir;
	const std::string cwd = RealPath(dir.Path());
	// The test program does not run from a "bin" folder: the install prefix's folder comes first.
	const ProcessResult unset = Probe("folders", { { "KESTRIX_LOCAL_DATA_ONLY", std::nullopt } }, dir.Path());
	ASSERT_EQ(unset.exitCode, 0) << unset.err;
	const std::string candidates = ReportLine(unset, "candidates");
	const size_t semi = candidates.find(';');
	ASSERT_NE(semi, std::string::npos) << candidates;
	// The install prefix varies between builds, so only the ending of this first entry is checked;
	// the next comparison then proves there are exactly two entries.
	const std::string installed = candidates.substr(0, semi);
	EXPECT_TRUE(installed.ends_with("/share/kestrix/data")) << installed;
	EXPECT_EQ(candidates, installed + ";" + cwd + "/data;");
	const std::string chosen = IsDir(installed) ? installed : cwd + "/data";

	// The order of the rows matters: the "data" folder made by the second stays for the third, so
	// the row that expects nothing to be found must run first.
	struct Case {
		std::optional<std::string> localOnly;
		bool makeData; // a "data" folder in the working directory
		std::string data;
		std::string candidates;
	} cases[] = {
		{ "", false, cwd + "/data", cwd + "/data;" }, // set, even to nothing, forces the working directory's folder
		{ "1", true, cwd + "/data", cwd + "/data;" },
		{ std::nullopt, true, chosen, candidates },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.localOnly.value_or("<unset>"));
		if (c.makeData) dir.MakeDir("data");
		const ProcessResult result = Probe("folders", { { "KESTRIX_LOCAL_DATA_ONLY", c.localOnly } }, dir.Path());
		ASSERT_EQ(result.exitCode, 0) << result.err;
		EXPECT_EQ(ReportLine(result, "data"), c.data);
		EXPECT_EQ(ReportLine(result, "gameData"), c.data);
		EXPECT_EQ(ReportLine(result, "candidates"), c.candidates);
		// The condition groups as (makeData || data == installed). The first row has neither, so
		// it expects "0".
		EXPECT_EQ(ReportLine(result, "found"), c.makeData || c.data == installed ? "1" : "0");
	}
	// Nothing found: one line naming every place looked at.
	const ProcessResult none = Probe("folders", { { "KESTRIX_LOCAL_DATA_ONLY", "1" } }, cwd + "/data");
	// This probe started inside the "data" folder made by the loop, which has no "data" of its
	// own, hence the doubled data/data in the message.
	ASSERT_EQ(none.exitCode, 0) << none.err;
	EXPECT_EQ(ReportLine(none, "found"), "0");
	EXPECT_EQ(ReportLine(none, "search"), "no data folder found (looked for " + cwd + "/data/data)");
}

TEST(Folders, LogFileLandsInTheUserFolder)
{
	TempDir dir;
	const ProcessResult result = Probe("log", { { "HOME", dir.Path() }, { "XDG_DATA_HOME", std::nullopt } });
	ASSERT_EQ(result.exitCode, 0) << result.err;
	EXPECT_EQ(ReportLine(result, "escaped"), "0 opened=1");
	EXPECT_NE(result.err.find("Couldn't open log file ../escape.txt for writing"), std::string::npos) << result.err;

	const std::optional<std::string> log = dir.Read(".local/share/kestrix/probe.txt");
	ASSERT_TRUE(log) << "no log file in the user folder";
	const std::regex expected(R"(\[\d\d:\d\d:\d\d\.\d{6}\] Info:     hello\n)"
							  R"(\[\d\d:\d\d:\d\d\.\d{6}\] Warning:  careful\n)");
	// regex_match must cover the whole file, so a verbose line or leftover blank lines would fail
	// it.
	EXPECT_TRUE(std::regex_match(*log, expected)) << *log;
	// This is where "../escape.txt" would land if resolved from the user folder
	// .local/share/kestrix.
	EXPECT_FALSE(dir.Exists(".local/share/escape.txt"));
}

TEST(FileSystem, InitStacksUserDataOverGameData)
{
	TempDir dir;
	// The .kestrix folder makes home/.kestrix the user folder whatever XDG_DATA_HOME is inherited.
	// "both" exists in each layer to show which one wins, "game-only" to show the fall-through.
	dir.Write("home/.kestrix/data/both", "user");
	dir.Write("work/data/both", "game");
	dir.Write("work/data/game-only", "game");
	const ProcessResult result = Probe("init", { { "HOME", dir / "home" }, { "KESTRIX_LOCAL_DATA_ONLY", "1" } }, dir / "work");
	ASSERT_EQ(result.exitCode, 0) << result.err;
	EXPECT_EQ(ReportLine(result, "both"), "user untrusted");
	EXPECT_EQ(ReportLine(result, "game-only"), "game trusted");
}

TEST(FileSystem, CopyDirectory)
{
	TempDir dir;
	dir.Write("from/a.txt", "a");
	dir.Write("from/sub/b.txt", "b");
	dir.MakeDir("from/empty");
	dir.Write("to/copy/a.txt", "user's own a");
	dir.MakeDir("to/copy/sub");
	FileSourceFS from(dir / "from"), to(dir / "to");

	// With the last argument true, files already present are kept, yet the existing "sub" folder
	// is still filled.
	ASSERT_TRUE(CopyDirectory(from, "", to, "copy", true));
	EXPECT_EQ(dir.Read("to/copy/a.txt"), "user's own a"); // kept
	EXPECT_EQ(dir.Read("to/copy/sub/b.txt"), "b");
	EXPECT_TRUE(to.Lookup("copy/empty").IsDirectory());

	ASSERT_TRUE(CopyDirectory(from, "", to, "copy", false));
	EXPECT_EQ(dir.Read("to/copy/a.txt"), "a"); // written again

	// Neither a plain file as the source nor a destination folder that doesn't exist is accepted.
	EXPECT_FALSE(CopyDirectory(from, "a.txt", to, "copy", false));
	EXPECT_FALSE(CopyDirectory(from, "", to, "missing", false));

	// An entry that cannot be written (a folder stands in its way) is logged and skipped; the
	// rest is still copied.
	dir.MakeDir("to/blocked/a.txt");
	// Has to be in place before the copy, so that the message about the blocked entry is counted.
	TestSupport::LogCapture log;
	ASSERT_TRUE(CopyDirectory(from, "", to, "blocked", false));
	EXPECT_EQ(log.Count("CopyDirectory: couldn't write '" + (dir / "to/blocked/a.txt") + "'"), 1);
	EXPECT_TRUE(to.Lookup("blocked/a.txt").IsDirectory());
	EXPECT_EQ(dir.Read("to/blocked/sub/b.txt"), "b");
	std::vector<FileInfo> left;
	ASSERT_TRUE(to.ReadDirectory("blocked", left));
	EXPECT_EQ(left.size(), 3u) << "a temporary file was left behind"; // a.txt, empty, sub
}
