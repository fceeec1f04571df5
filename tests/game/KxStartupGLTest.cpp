#include "core/files/GameConfig.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "game/KxDriver.h"
#include "KxGameChild.h"
#include "support/GraphicsDriver.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

// The application started with the start-up-only flag, as the test driver runs it: the twelve
// timed steps, then the loop ends after the start-up screen and Kx::Quit ends the process with 0.
// The run itself, in a process of its own started by the test below in the project's folder (the
// data folder is found from the working folder once per process).
namespace {
	const std::map<std::string, std::string> kOptions = { { "ScrWidth", "320" }, { "ScrHeight", "200" },
		{ "DisableSound", "1" }, { "DisplayNavTunnel", "1" }, { "SpeedLines", "0" }, { "HudTrails", "7" },
		{ "EnableGPUJobs", "1" } };

	const char *Set(const void *p) { return p ? "set" : "null"; }

	// The services of the start-up, as the child reports them.
	void Report(const char *when)
	{
		std::fprintf(stdout, "%s: renderer %s, input %s, ui %s, config %s, models %s, planner %s, console %s, namegen %s\n",
			when, Set(Kx::renderer), Set(Kx::input), Set(Kx::ui), Set(Kx::config), Set(Kx::modelCache), Set(Kx::planner),
			Set(Kx::luaConsole), Set(Kx::luaNameGen));
		std::fflush(stdout);
	}

	TestSupport::ProcessResult RunChild(const std::string &test, const std::string &home,
		const std::optional<std::string> &lang = std::nullopt)
	{
		std::map<std::string, std::optional<std::string>> env;
		if (lang)
			env["LANG"] = lang;
		return KxGameChild::RunChild("KxStartupGL", test, home, env);
	}
} // namespace

// The application started with the start-up-only flag, as the test driver runs it: the twelve
// timed steps, then the loop ends after the start-up screen and Kx::Quit ends the process with 0.
// The run itself, in a process of its own started by the test below in the project's folder (the
// data folder is found from the working folder once per process).
TEST(KxStartupGL, DISABLED_StartupOnlyRunChild)
{
	int code = 0;
	try {
		Kx::Init(kOptions, true);
		Kx::app->Run();
	} catch (const std::exception &e) {
		std::fprintf(stderr, "start-up failed: %s\n", e.what());
		code = 2;
	}
	if (code == 0) {
		std::fprintf(stdout, "lifecycle left: %s\n", Kx::app->GetActiveLifecycle() ? "yes" : "no");
		Report("after start-up");
		std::fprintf(stdout, "switches: nav tunnel %d, speed lines %d, hud trails %d; gpu jobs %d\n",
			int(Kx::navTunnelDisplayed), int(Kx::speedLinesDisplayed), int(Kx::hudTrailsDisplayed),
			Kx::config->Int("", "EnableGPUJobs", -1));
		std::fflush(stdout);
		TestSupport::KeepGraphicsDriverLoaded();
		Kx::Shutdown();
		Report("after shut-down");
		Kx::Quit();
	}
	std::fflush(stderr);
	std::_Exit(code);
}

// The driver's entry as a program would run it.
TEST(KxStartupGL, DISABLED_DriverChild)
{
	TestSupport::PinGraphicsDriver();
	// The program's own start function, with the options as its command line gives them.
	std::vector<std::string> args = { "--startup-only" };
	for (const auto &[key, value] : kOptions)
		args.push_back(key + "=" + value);
	std::_Exit(KxDriver::Start("kestrix", args));
}

TEST(KxStartupGL, StartupOnlyRunLogsEveryStepAndQuitsCleanly)
{
	TestSupport::TempDir home;
	const TestSupport::ProcessResult r = RunChild("DISABLED_StartupOnlyRunChild", home.Path());
	const std::string all = r.out + r.err;
	ASSERT_EQ(r.exitCode, 0) << all;
	const char *labels[] = { "Sound::Init", "Lua::InitModules()", "GalaxyGenerator::Init()", "FaceParts::Init()",
		"new ModelCache", "Shields::Init", "BaseSphere::Init", "CityOnPlanet::Init", "SpaceStation::Init",
		"NavLights::Init", "Sfx::Init", "PostLoad" };
	const char *percents[] = { "00", "08", "17", "25", "33", "42", "50", "58", "67", "75", "83", "92" };
	size_t at = 0;
	for (int i = 0; i < 12; ++i) {
		const std::string started = "Loading [" + std::string(percents[i]) + "%]: " + labels[i] + " started";
		const std::string took = "Loading [" + std::string(percents[i]) + "%]: " + labels[i] + " took ";
		const size_t s = all.find(started, at);
		ASSERT_NE(s, std::string::npos) << started << "\n"
										<< all;
		const size_t t = all.find(took, s);
		ASSERT_NE(t, std::string::npos) << took;
		at = t;
	}
	EXPECT_NE(all.find("Engine startup took"), std::string::npos);
	EXPECT_LT(all.find("Engine startup took"), all.find("Loading [00%]"));
	EXPECT_NE(all.find("Kestrix loading took"), std::string::npos);
	EXPECT_NE(all.find("lifecycle left: no"), std::string::npos) << all;
	EXPECT_NE(all.find("Kx shutting down."), std::string::npos);
	EXPECT_NE(all.find("after start-up: renderer set, input set, ui set, config set, models set, planner set, "
					   "console set, namegen set"),
		std::string::npos)
		<< all;
	// The display switches from the configuration (non-zero is on); the GL renderer builds the
	// gas-giant shader, so the GPU jobs stay on.
	EXPECT_NE(all.find("switches: nav tunnel 1, speed lines 0, hud trails 1; gpu jobs 1"), std::string::npos) << all;
	EXPECT_EQ(all.find("EnableGPUJobs is DISABLED"), std::string::npos) << all;
	EXPECT_NE(all.find("after shut-down: renderer null, input null, ui null, config null, models null, planner null, "
					   "console null, namegen null"),
		std::string::npos)
		<< all;
}

// No saved-game folder can be made (a file stands in its place): the driver's run ends with the
// reason and a failure status, not with an uncaught exception.
TEST(KxStartupGL, StartupFailureEndsTheDriverWithItsMessage)
{
	TestSupport::TempDir home;
	home.Write("share/kestrix/savefiles", "not a folder");
	const TestSupport::ProcessResult r = RunChild("DISABLED_DriverChild", home.Path());
	const std::string all = r.out + r.err;
	EXPECT_EQ(r.exitCode, 1) << all;
	EXPECT_NE(r.err.find("Kestrix could not run: could not make the saved-game folder \"savefiles\""), std::string::npos)
		<< all;
	EXPECT_EQ(all.find("terminate called"), std::string::npos) << all;
	EXPECT_EQ(all.find("Loading [00%]"), std::string::npos) << "the start-up did not go on";
}

// The driver's normal run: the start-up screen, then Kx::Quit with status 0. Under the locale
// Debian's containers start with, which names no language, in English without a word about it.
TEST(KxStartupGL, DriverRunsTheStartupAndQuitsWithZero)
{
	TestSupport::TempDir home;
	const TestSupport::ProcessResult r = RunChild("DISABLED_DriverChild", home.Path(), "C.UTF-8");
	const std::string all = r.out + r.err;
	EXPECT_EQ(r.exitCode, 0) << all;
	EXPECT_EQ(all.find("couldn't load language resource"), std::string::npos) << all;
	EXPECT_NE(all.find("Loading [92%]: PostLoad took"), std::string::npos) << all;
	EXPECT_NE(all.find("Kx shutting down."), std::string::npos);
}
