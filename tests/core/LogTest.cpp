/*
 * Checks where a log message goes and in what form (console, log file, listeners, message boxes)
 * and how a fatal error ends the process. Log::GetLog() is one logger shared by the whole process,
 * so tests that open its file, silence its console or exit do so through RunInChild, then judge
 * the exit code, the captured output or the file left in a TempDir. Tests that stay in this
 * process have to undo what they change on shared state, such as listeners, thresholds and
 * handlers, or later tests would see it.
 */
#include "core/Log.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

#include <regex>
#include <stdexcept>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include <unistd.h>

namespace {

	using Log::Severity;
	using TestSupport::RunInChild;

	// With the variable set, a message box becomes a "title: text" line on stderr, which lets a
	// child run unattended and puts the box text where the parent can compare it.
	TestSupport::ProcessOptions NoBoxes()
	{
		TestSupport::ProcessOptions options;
		options.env["KESTRIX_NO_MESSAGEBOX"] = "1";
		return options;
	}

	// Opens log files inside the given folder, as the file system does inside the user folder.
	void OpenLogsIn(const std::string &dir)
	{
		// dir is captured by value because the opener is kept and called after this function has
		// returned. A name in a folder that does not exist makes fopen return null, which the
		// failure test uses.
		Log::SetLogFileOpener("LogTest", [dir](const std::string &name) { return std::fopen((dir + "/" + name).c_str(), "w"); });
	}

	struct Box {
		Log::MessageBoxIcon icon;
		std::string title, text;
	};

	// Records message boxes for the life of the object; boxes are shown even under ctest.
	class BoxRecorder {
	public:
		BoxRecorder() :
			m_env("KESTRIX_NO_MESSAGEBOX", std::nullopt)
		{
			Log::SetMessageBoxHandler("LogTest", [this](Log::MessageBoxIcon icon, const std::string &title, const std::string &text) {
				boxes.push_back({ icon, title, text });
			});
		}
		// The handler holds a pointer to this object, so it is cleared before the members go away.
		~BoxRecorder() { Log::SetMessageBoxHandler("", {}); }
		std::vector<Box> boxes;

	private:
		TestSupport::ScopedEnv m_env;
	};

} // namespace

TEST(Log, ConsoleRoutesBySeverityWithPrefixAndTrimmedText)
{
	const auto r = RunInChild([] {
		Log::Info("hello {}", 1);
		Log::Warning("careful");
		Log::Error("broken");
		Log::Debug("not on the console");
		Log::Verbose("nor this");
		Log::GetLog().LogLevel(Severity::Info, "text\n\n \t");
		Log::GetLog().LogLevel(Severity::Info, "keeps\v");
		Log::GetLog().LogLevel(Severity::Info, " \n");
		return 0;
	},
		NoBoxes());
	EXPECT_EQ(r.exitCode, 0);
	// Info goes to stdout, Warning and Error to stderr. Trailing newlines, spaces and tabs are cut
	// but a vertical tab stays, and a message of white space alone still prints its prefix.
	EXPECT_EQ(r.out, "Info: hello 1\nInfo: text\nInfo: keeps\v\nInfo: \n");
	// The Error line is followed by its box, which becomes a line on stderr here.
	EXPECT_EQ(r.err, "Warning: careful\nError: broken\nKestrix Warning: broken\n");
}

TEST(Log, FileLinesCarryTimeOfDayAndPaddedPrefix)
{
	TestSupport::TempDir dir;
	const auto r = RunInChild([&] {
		OpenLogsIn(dir.Path());
		if (!Log::GetLog().SetLogFile("out.txt"))
			return 2;
		Log::GetLog().consoleThreshold = Severity::Fatal;
		Log::Warning("w");
		Log::Info("i");
		Log::Debug("d");
		// By default the file takes Debug but not Verbose, so this line must be missing, while the
		// next Verbose one, after the threshold has changed, appears.
		Log::Verbose("dropped");
		Log::GetLog().fileThreshold = Severity::Verbose;
		Log::Verbose("v");
		Log::GetLog().LogLevel(Severity::Info, "two\n\n \t");
		return 0;
	},
		NoBoxes());
	ASSERT_EQ(r.exitCode, 0) << r.err;
	const auto text = dir.Read("out.txt");
	ASSERT_TRUE(text);
	const std::string stamp = R"(\[\d\d:\d\d:\d\d\.\d{6}\] )";
	// Prefixes are padded to ten characters, "Info:" with five spaces and "Warning:" with two, so
	// the messages line up. regex_match has to cover the whole file, so an extra line fails too.
	const std::regex expected(stamp + "Warning:  w\n" + stamp + "Info:     i\n" + stamp + "Debug:    d\n" +
		stamp + "Verbose:  v\n" + stamp + "Info:     two\n");
	EXPECT_TRUE(std::regex_match(*text, expected)) << *text;
}

TEST(Log, WriteLogStampsFileWithTheGivenUtcTime)
{
	TestSupport::TempDir dir;
	const auto r = RunInChild([&] {
		OpenLogsIn(dir.Path());
		Log::GetLog().SetLogFile("t.txt");
		Log::GetLog().WriteLog(DateTime(2020, 5, 6, 7, 8, 9, 42), Severity::Debug, "ends\n");
		return 0;
	});
	EXPECT_EQ(dir.Read("t.txt").value_or(""), "[07:08:09.000042] Debug:    ends\n");
}

TEST(Log, ListenersHearEverySeverityIncludingVerbose)
{
	std::vector<std::tuple<Severity, std::string>> heard;
	DateTime stamped;
	sigc::connection conn = Log::GetLog().listeners.connect([&](DateTime time, Severity s, std::string_view text) {
		heard.emplace_back(s, std::string(text));
		stamped = time;
	});
	const DateTime before = DateTime::Now();
	Log::Verbose("v {}", 2);
	Log::Debug("d  ");
	conn.disconnect();
	Log::Debug("after");
	const std::vector<std::tuple<Severity, std::string>> expected = { { Severity::Verbose, "v 2" }, { Severity::Debug, "d" } };
	EXPECT_EQ(heard, expected);
	EXPECT_GE(stamped, before);
	EXPECT_LE(stamped, DateTime::Now());
}

TEST(Log, SeverityOutsideTheTableThrowsBeforeAnySink)
{
	int calls = 0;
	sigc::connection conn = Log::GetLog().listeners.connect([&](DateTime, Severity, std::string_view) { ++calls; });
	EXPECT_THROW(Log::GetLog().WriteLog(DateTime(), static_cast<Severity>(5), "x"), std::out_of_range);
	conn.disconnect();
	EXPECT_EQ(calls, 0);
}

TEST(Log, MessageBoxesPerSeverityAndForm)
{
	// An Error is boxed by the logger under the title "Kestrix Warning". LogPrintf also boxes a
	// Warning, with a lower-case "warning" in the title, although Log::Warning at the default
	// threshold shows none. Hence five calls and two boxes.
	BoxRecorder rec;
	Log::Warning("no box");
	Log::Info("no box");
	Log::Error("err {}", 1);
	Log::LogPrintf(Severity::Warning, "%s=%d %.2f", std::string("x"), 5, 3.14159);
	Log::LogPrintf(Severity::Info, "%s", "no box");
	ASSERT_EQ(rec.boxes.size(), 2u);
	EXPECT_EQ(rec.boxes[0].icon, Log::MessageBoxIcon::Error);
	EXPECT_EQ(rec.boxes[0].title, "Kestrix Warning");
	EXPECT_EQ(rec.boxes[0].text, "err 1");
	EXPECT_EQ(rec.boxes[1].icon, Log::MessageBoxIcon::Warning);
	EXPECT_EQ(rec.boxes[1].title, "Kestrix warning");
	EXPECT_EQ(rec.boxes[1].text, "x=5 3.14");

	// A raised threshold boxes warnings through the sink too, with the warning icon.
	Log::GetLog().msgboxThreshold = Severity::Warning;
	Log::Warning("now boxed");
	// The threshold belongs to the shared logger, so it goes back to Error before a failed
	// assertion could leave the test.
	Log::GetLog().msgboxThreshold = Severity::Error;
	ASSERT_EQ(rec.boxes.size(), 3u);
	EXPECT_EQ(rec.boxes[2].icon, Log::MessageBoxIcon::Warning);
	EXPECT_EQ(rec.boxes[2].title, "Kestrix Warning");
}

TEST(Log, NoMessageBoxVariableOverridesTheHandler)
{
	const auto r = RunInChild([] {
		int shown = 0;
		Log::SetMessageBoxHandler("LogTest", [&](Log::MessageBoxIcon, const std::string &, const std::string &) { ++shown; });
		Log::ShowMessageBox(Log::MessageBoxIcon::Information, "Title", "body");
		// The count becomes the exit code, so 0 shows that the handler was not called.
		return shown;
	},
		NoBoxes());
	EXPECT_EQ(r.exitCode, 0);
	EXPECT_EQ(r.err, "Title: body\n");
}

TEST(Log, PrintfFormTakesTypedArguments)
{
	std::vector<std::string> heard;
	sigc::connection conn = Log::GetLog().listeners.connect([&](DateTime, Severity, std::string_view text) { heard.emplace_back(text); });
	const std::string name = "ship";
	const size_t count = 12;
	Log::LogPrintf(Severity::Verbose, "%s has %u parts", name, count);
	// 2.25 lies exactly between 2.2 and 2.3 and rounds to the even digit, giving 2.2, which is
	// then padded to width 5. %-4d pads the 7 on the right.
	Log::LogPrintf(Severity::Verbose, "[%5.1f|%-4d|%x|%c|%s]", 2.25, 7, 255u, 'k', std::string_view("view"));
	Log::LogPrintf(Severity::Verbose, "100%% done\n");
	conn.disconnect();
	const std::vector<std::string> expected = { "ship has 12 parts", "[  2.2|7   |ff|k|view]", "100% done" };
	EXPECT_EQ(heard, expected);
}

TEST(Log, PrintfFormWithBadPatternStillLogs)
{
	std::string heard;
	sigc::connection conn = Log::GetLog().listeners.connect([&](DateTime, Severity, std::string_view text) { heard = text; });
	// A pattern that does not fit its argument must not throw out of the logging call, and the
	// pattern itself has to remain visible in what is logged.
	EXPECT_NO_THROW(Log::LogPrintf(Severity::Verbose, "%d", "not a number"));
	conn.disconnect();
	EXPECT_NE(heard.find("%d"), std::string::npos);
}

TEST(Log, SetLogFileFailureKeepsThePreviousFile)
{
	TestSupport::TempDir dir;
	const auto r = RunInChild([&] {
		OpenLogsIn(dir.Path());
		Log::GetLog().SetLogFile("first.txt");
		Log::GetLog().consoleThreshold = Severity::Fatal;
		// The missing folder makes the opener fail. The error is then logged to first.txt, which
		// has to be still open, and its box still reaches stderr although the console is silenced.
		const bool ok = Log::GetLog().SetLogFile("missing/dir/second.txt");
		Log::Info("still here");
		return ok ? 3 : 0;
	},
		NoBoxes());
	EXPECT_EQ(r.exitCode, 0);
	const std::string text = dir.Read("first.txt").value_or("");
	EXPECT_NE(text.find("Error:    Couldn't open log file missing/dir/second.txt for writing\n"), std::string::npos) << text;
	EXPECT_NE(text.find("Info:     still here\n"), std::string::npos) << text;
	EXPECT_NE(r.err.find("Kestrix Warning: Couldn't open log file"), std::string::npos) << r.err;
}

TEST(Log, SetLogFileWithoutOpenerFails)
{
	const auto r = RunInChild([] { return Log::GetLog().SetLogFile("x.txt") ? 1 : 0; }, NoBoxes());
	EXPECT_EQ(r.exitCode, 0);
	EXPECT_NE(r.err.find("Error: Couldn't open log file x.txt for writing"), std::string::npos);
}

TEST(Log, SetLogFileFailureIsLoggedByThatLogger)
{
	BoxRecorder rec;
	Log::SetLogFileOpener("LogTest", [](const std::string &) -> std::FILE * { return nullptr; });
	std::vector<std::string> globalHeard, localHeard;
	sigc::connection global = Log::GetLog().listeners.connect([&](DateTime, Severity, std::string_view text) { globalHeard.emplace_back(text); });
	// A separate logger has its own listeners and thresholds, but the opener and the box handler
	// are shared, so the failure is heard locally while its box still lands in rec.
	Log::Logger local;
	local.consoleThreshold = Severity::Fatal;
	local.listeners.connect([&](DateTime, Severity s, std::string_view text) {
		EXPECT_EQ(s, Severity::Error);
		localHeard.emplace_back(text);
	});
	EXPECT_FALSE(local.SetLogFile("x.txt"));
	global.disconnect();
	Log::SetLogFileOpener("", {});
	EXPECT_EQ(localHeard, std::vector<std::string> { "Couldn't open log file x.txt for writing" });
	EXPECT_TRUE(globalHeard.empty());
	ASSERT_EQ(rec.boxes.size(), 1u);
	EXPECT_EQ(rec.boxes[0].title, "Kestrix Warning");
}

TEST(Log, FatalFormsLogBoxAndExitWithOne)
{
	TestSupport::TempDir dir;
	const auto fatal = RunInChild([&]() -> int {
		OpenLogsIn(dir.Path());
		Log::GetLog().SetLogFile("fatal.txt");
		Log::Fatal("bye {}", 1);
	},
		NoBoxes());
	EXPECT_EQ(fatal.exitCode, 1);
	// One error gives three lines: the console line, the logger's box, and the fatal form's own
	// box. FatalPrintf titles that last box differently.
	EXPECT_EQ(fatal.err, "Fatal: bye 1\nKestrix Warning: bye 1\nFatal Error: bye 1\n");
	EXPECT_NE(dir.Read("fatal.txt").value_or("").find("Fatal:    bye 1\n"), std::string::npos);

	const auto printfFatal = RunInChild([]() -> int { Log::FatalPrintf("code %d", 7); }, NoBoxes());
	EXPECT_EQ(printfFatal.exitCode, 1);
	EXPECT_EQ(printfFatal.err, "Fatal: code 7\nKestrix Warning: code 7\nKestrix error: code 7\n");
}

// A fatal error ends the process once: what runs while it ends (a static object whose
// destructor reports a fault of its own, the box handler, another thread failing at the same
// moment) adds no second fatal message and no second exit, and the first message reaches the
// log file. Each child is given a minute; a hang ends it by the alarm signal instead.
TEST(Log, FatalErrorEndsTheProcessOnce)
{
	struct Case {
		const char *what;
		std::function<void()> run;
	};
	const Case cases[] = {
		{ "a static destructor that is fatal too",
			[] {
				struct Guard {
					~Guard() { Log::FatalPrintf("second %d", 2); }
				};
				// A static local is constructed when control first reaches it, here in the child
				// just before the fatal error, so its destructor runs while that error is ending
				// the process.
				static Guard guard;
				Log::FatalPrintf("first %d", 1);
			} },
		{ "a box handler that is fatal too",
			[] {
				::unsetenv("KESTRIX_NO_MESSAGEBOX");
				Log::SetMessageBoxHandler("LogTest", [](Log::MessageBoxIcon, const std::string &, const std::string &text) {
					if (text.find("first") != std::string::npos)
						Log::Fatal("second {}", 2);
				});
				Log::Fatal("first {}", 1);
			} },
		{ "another thread failing at the same time",
			[] {
				// The thread is not joined. Destroying a joinable std::thread would terminate the
				// process, but Fatal does not return, so this object is not destroyed.
				std::thread other([] {
					for (;;)
						Log::Fatal("second {}", 2);
				});
				Log::Fatal("first {}", 1);
			} },
	};
	for (const Case &c : cases) {
		TestSupport::TempDir dir;
		const auto r = RunInChild(
			[&]() -> int {
				::alarm(60);
				OpenLogsIn(dir.Path());
				Log::GetLog().SetLogFile("fatal.txt");
				c.run();
				return 0;
			},
			NoBoxes());
		EXPECT_EQ(r.exitCode, 1) << c.what << "\n"
								 << r.err;
		// The other thread may be the one that wins; one fatal message either way.
		const std::string file = dir.Read("fatal.txt").value_or("");
		size_t fatals = 0;
		for (size_t at = file.find("Fatal:"); at != std::string::npos; at = file.find("Fatal:", at + 1))
			++fatals;
		EXPECT_EQ(fatals, 1u) << c.what << "\n"
							  << file;
		// Cases are told apart by the word "thread" in their description, so a reworded
		// description must keep that word or avoid it accordingly.
		const bool firstOnly = std::string(c.what).find("thread") == std::string::npos;
		if (firstOnly) {
			EXPECT_NE(file.find("Fatal:    first 1\n"), std::string::npos) << c.what << "\n"
																		   << file;
			EXPECT_EQ(r.err.find("second"), std::string::npos) << c.what << "\n"
															   << r.err;
		}
	}
}

TEST(Log, ConcurrentLoggersNeverInterleaveLines)
{
	TestSupport::TempDir dir;
	// The pattern below accepts one digit and the letters a to d, so more than four threads would
	// need a wider pattern.
	constexpr int kThreads = 4, kLines = 500;
	const auto r = RunInChild([&] {
		OpenLogsIn(dir.Path());
		Log::GetLog().SetLogFile("mt.txt");
		Log::GetLog().consoleThreshold = Severity::Fatal;
		std::vector<std::thread> threads;
		for (int t = 0; t < kThreads; ++t)
			threads.emplace_back([t] {
				for (int i = 0; i < kLines; ++i)
					Log::Debug("thread {} line {} {}", t, i, std::string(40, char('a' + t)));
			});
		for (auto &t : threads)
			t.join();
		return 0;
	});
	ASSERT_EQ(r.exitCode, 0);
	std::istringstream lines(dir.Read("mt.txt").value_or(""));
	// One letter plus 39 repeats of it is the 40-letter filler. Another thread's characters inside
	// a line break the match, and the letter must also fit the thread number: 2 goes with c, for
	// example.
	const std::regex line(R"(\[\d\d:\d\d:\d\d\.\d{6}\] Debug:    thread (\d) line \d+ ([a-d])\2{39})");
	int count = 0;
	for (std::string l; std::getline(lines, l); ++count) {
		std::smatch m;
		ASSERT_TRUE(std::regex_match(l, m, line)) << l;
		EXPECT_EQ(m[2].str()[0], char('a' + std::stoi(m[1].str())));
	}
	// 4 * 500 = 2000 lines, so none may be lost either.
	EXPECT_EQ(count, kThreads * kLines);
}
