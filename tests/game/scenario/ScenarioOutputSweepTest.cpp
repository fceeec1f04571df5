// The sweep of the scenarios' output folders: a second run (another test program on the same
// build, a developer beside CI) leaves the frames of runs that have just ended, and removes only
// the older folders of ended runs beyond the newest few of their scenario.

#include "ScenarioOutputSweep.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

	namespace fs = std::filesystem;

	// The folder names left in root.
	std::set<std::string> Left(const std::string &root)
	{
		std::set<std::string> names;
		for (const auto &entry : fs::directory_iterator(root))
			names.insert(entry.path().filename().string());
		return names;
	}

	// The id of a process that has ended (a child that exits at once, waited for).
	long EndedPid()
	{
		const pid_t child = fork();
		if (child == 0)
			_exit(0);
		int status = 0;
		waitpid(child, &status, 0);
		return long(child);
	}

} // namespace

// Five ended runs of one scenario, made a minute apart, one old folder of a run still going, and
// what the sweep must not touch: the newest three ended runs stay with the running one.
TEST(ScenarioOutputSweep, KeepsTheNewestEndedRunsAndRunningOnes)
{
	TestSupport::TempDir root;
	const auto now = fs::file_time_type::clock::now();
	const auto make = [&](const std::string &name, int minutesAgo) {
		root.MakeDir(name);
		root.Write(name + "/01-frame.png", "png");
		fs::last_write_time(root / name, now - std::chrono::minutes(minutesAgo));
	};
	for (int i = 1; i <= 5; ++i)
		make("Flight." + std::to_string(100 + i), 10 * (6 - i)); // 105 is the newest
	make("Flight.200", 600); // still running
	make("Flightpath.1", 900);
	make("Other.7", 900);
	make("Flight.x1", 900);
	root.Write("Flight.9", "a file, not a run's folder");

	const auto running = [](long pid) { return pid == 200; };
	EXPECT_EQ(Scenario::SweepOutput(root.Path(), "Flight", 3, running), 2);
	EXPECT_EQ(Left(root.Path()),
		(std::set<std::string> { "Flight.103", "Flight.104", "Flight.105", "Flight.200", "Flightpath.1", "Other.7", "Flight.x1", "Flight.9" }));
	EXPECT_TRUE(root.Exists("Flight.105/01-frame.png"));

	// A second sweep finds nothing more to remove; keeping none removes every ended run.
	EXPECT_EQ(Scenario::SweepOutput(root.Path(), "Flight", 3, running), 0);
	EXPECT_EQ(Scenario::SweepOutput(root.Path(), "Flight", 0, running), 3);
	EXPECT_EQ(Left(root.Path()), (std::set<std::string> { "Flight.200", "Flightpath.1", "Other.7", "Flight.x1", "Flight.9" }));
}

// As the scenarios call it, with the processes' own state: the folder of a run that has just
// ended is still there after the next run's sweep, and so is this process's own.
TEST(ScenarioOutputSweep, TheFramesOfARunThatJustEndedStay)
{
	TestSupport::TempDir root;
	const std::string ended = "Start." + std::to_string(EndedPid());
	const std::string own = "Start." + std::to_string(long(getpid()));
	EXPECT_FALSE(Scenario::ProcessRunning(std::stol(ended.substr(6))));
	EXPECT_TRUE(Scenario::ProcessRunning(long(getpid())));
	root.Write(ended + "/01-menu.png", "png");
	root.Write(own + "/01-menu.png", "png");
	EXPECT_EQ(Scenario::SweepOutput(root.Path(), "Start"), 0);
	EXPECT_TRUE(root.Exists(ended + "/01-menu.png"));
	EXPECT_TRUE(root.Exists(own + "/01-menu.png"));
}
