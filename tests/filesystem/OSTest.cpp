#include "filesystem/OS.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <cfloat>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

TEST(OS, UserLangCode)
{
	struct Case {
		std::optional<std::string> lang;
		std::string code;
	} cases[] = {
		{ std::nullopt, "en" },
		{ "fr_CA.UTF-8", "fr" },
		{ "de_DE.UTF-8", "de" },
		{ "pt", "pt" },
		{ "sr_RS@latin", "sr" },
		// Locales that name no language: English, never a file name made of the locale's text.
		{ "C", "en" },
		{ "C.UTF-8", "en" },
		{ "POSIX", "en" },
		{ "", "en" },
	};
	for (const Case &c : cases) {
		TestSupport::ScopedEnv env("LANG", c.lang);
		EXPECT_EQ(OS::GetUserLangCode(), c.code);
	}
}

TEST(OS, HostFacts)
{
	const long online = sysconf(_SC_NPROCESSORS_ONLN);
	EXPECT_EQ(OS::GetNumCores(), online < 2 ? 1 : online);
	const std::string info = OS::GetOSInfoString();
	EXPECT_EQ(info.rfind("System Name: ", 0), 0u) << info;
	EXPECT_NE(info.find("\nMachine Arch: "), std::string::npos);
	EXPECT_EQ(info.back(), '\n');
	EXPECT_STREQ(OS::GetIconFilename(), "icons/badge.png");
	EXPECT_FALSE(OS::CanBrowseUserFolder());
}

TEST(OS, FloatingPointTraps)
{
	static volatile double zero = 0.0, tiny = DBL_MIN;
	static constexpr int TrapExit = 77;
	struct Case {
		const char *what;
		bool enable;
		double (*compute)();
		int exitCode;
	} cases[] = {
		{ "division by zero, trapped", true, [] { return 1.0 / zero; }, TrapExit },
		{ "overflow, trapped", true, [] { return DBL_MAX * (tiny + 2.0); }, TrapExit },
		{ "underflow, masked", true, [] { return tiny * tiny; }, 0 },
		{ "division by zero after disabling", false, [] { return 1.0 / zero; }, 0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const TestSupport::ProcessResult result = TestSupport::RunInChild([&c] {
			// A handler of our own, so the trap is told apart from any other way of dying (and
			// from sanitizers' reports of the signal).
			struct sigaction onTrap = {};
			onTrap.sa_handler = [](int) { _exit(TrapExit); };
			sigaction(SIGFPE, &onTrap, nullptr);
			// A pending flag from earlier work must not trap at once when traps are switched on.
			volatile double early = 1.0 / zero;
			(void)early;
			OS::EnableFPE();
			if (!c.enable)
				OS::DisableFPE();
			volatile double r = c.compute();
			(void)r;
			return 0;
		});
		EXPECT_EQ(result.exitCode, c.exitCode);
	}
}

TEST(OS, UserFolderBrowserShowsTheUserFolder)
{
	const TestSupport::ProcessResult result = TestSupport::RunInChild(
		[] {
			OS::OpenUserFolderBrowser();
			return 0;
		},
		{ "", { { "KESTRIX_NO_MESSAGEBOX", "1" } } });
	EXPECT_EQ(result.exitCode, 0);
	EXPECT_NE(result.err.find("Kestrix: "), std::string::npos) << result.err;
}
