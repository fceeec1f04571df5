/*
 * Runs FileDialog against a fake "zenity" script instead of a real chooser, so no window is needed
 * and the outcome is fixed. FakeChooser must exist before the dialog, because it changes PATH for
 * the process that the dialog starts. RunToEnd then polls until that process has ended, and the
 * tests compare the result, the recorded arguments and the log.
 */
#include "editor/FileDialog.h"

#include "../support/LogCapture.h"
#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using Editor::FileDialog;
using namespace TestSupport;

namespace {

	// A folder holding a fake "zenity" that records its arguments (one a line) and then runs body,
	// put first on PATH for the life of the object.
	struct FakeChooser {
		TempDir dir;
		std::optional<ScopedEnv> path;

		explicit FakeChooser(const std::string &body)
		{
			std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + dir / "args" + "\"\n" + body + "\n";
			std::string file = dir.Write("bin/zenity", script);
			// Without the execute bit the script could not be run as a program.
			chmod(file.c_str(), 0755);
			const char *old = getenv("PATH");
			// The old PATH stays behind the fake folder, so the script still finds commands such
			// as sleep.
			path.emplace("PATH", dir / "bin" + ":" + (old ? old : "/usr/bin:/bin"));
		}
		std::string Args() const { return dir.Read("args").value_or("<none>"); }
	};

	void RunToEnd(FileDialog &dialog)
	{
		// Bounded, not timed: the fake chooser ends at once.
		for (int i = 0; i < 10000 && !dialog.Poll(); i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		ASSERT_TRUE(dialog.IsFinished());
	}

} // namespace

TEST(FileDialog, OpenPassesArgumentsVerbatimAndReturnsTheChosenFile)
{
	FakeChooser fake("echo '/data/systems/my sol.json'");
	LogCapture log;
	// A title that a shell would expand must arrive as it is.
	FileDialog dialog(FileDialog::Kind::Open, "Open $(touch pwned) File", "/data/systems",
		{ { "All System Definition Files", "*.lua *.json" }, { "JSON System Definition (.json)", "*.json" } });
	RunToEnd(dialog);
	EXPECT_EQ(dialog.GetResult(), std::vector<std::string>({ "/data/systems/my sol.json" }));
	EXPECT_EQ(fake.Args(),
		"--file-selection\n"
		"--title=Open $(touch pwned) File\n"
		"--filename=/data/systems/\n"
		"--file-filter=All System Definition Files | *.lua *.json\n"
		"--file-filter=JSON System Definition (.json) | *.json\n");
	EXPECT_FALSE(fake.dir.Exists("bin/pwned"));
	EXPECT_EQ(log.Count("File dialog"), 0);
}

TEST(FileDialog, SaveAsksBeforeOverwriting)
{
	FakeChooser fake("echo /tmp/out.json");
	FileDialog dialog(FileDialog::Kind::Save, "Save Custom System File", "", { { "JSON System Definition (.json)", "*.json" } });
	RunToEnd(dialog);
	EXPECT_EQ(dialog.GetResult(), std::vector<std::string>({ "/tmp/out.json" }));
	// An empty folder leaves out the --filename argument.
	EXPECT_EQ(fake.Args(), "--file-selection\n--title=Save Custom System File\n--save\n--confirm-overwrite\n"
						   "--file-filter=JSON System Definition (.json) | *.json\n");
}

TEST(FileDialog, CancelFailureAndMissingChooserChooseNothing)
{
	// A printed path counts only with exit status 0, so half.json is dropped. Status 1 means
	// cancelled, and status 0 without output means that nothing was chosen. A chooser killed by a
	// signal has no exit status and is logged as -1.
	struct Case {
		const char *body;
		const char *logged;
	} cases[] = {
		{ "exit 1", "cancelled" },
		{ "echo /x/half.json; exit 1", "cancelled" },
		{ "exit 0", "no file chosen" },
		{ "echo 'Gtk warning' >&2; exit 5", "failed (status 5)" },
		{ "kill -9 $$", "failed (status -1)" },
	};
	for (const Case &c : cases) {
		FakeChooser fake(c.body);
		LogCapture log;
		FileDialog dialog(FileDialog::Kind::Open, "Open", "", {});
		RunToEnd(dialog);
		EXPECT_TRUE(dialog.GetResult().empty()) << c.body;
		EXPECT_EQ(log.Count(c.logged), 1) << c.body;
	}

	TempDir empty;
	// PATH holds nothing but an empty folder, so the search fails and the very first Poll already
	// reports the end.
	ScopedEnv path("PATH", empty.Path());
	LogCapture log;
	FileDialog dialog(FileDialog::Kind::Open, "Open", "", {});
	EXPECT_TRUE(dialog.Poll());
	EXPECT_TRUE(dialog.GetResult().empty());
	EXPECT_EQ(log.Count("\"zenity\" was not found"), 1);
}

TEST(FileDialog, PollDoesNotWaitForARunningChooserAndDestructionEndsIt)
{
	// With exec, sleep replaces the shell, so the process that the dialog ends is the sleeping one
	// itself and no child is left over.
	FakeChooser fake("exec sleep 30");
	LogCapture log;
	{
		// The inner scope destroys the dialog while the chooser still runs. The log is read
		// afterwards and must hold no message about it.
		FileDialog dialog(FileDialog::Kind::Open, "Open", "", {});
		EXPECT_FALSE(dialog.Poll());
		EXPECT_FALSE(dialog.IsFinished());
		EXPECT_TRUE(dialog.GetResult().empty());
	}
	EXPECT_EQ(log.Count("File dialog"), 0);
}
