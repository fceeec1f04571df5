// Which lifecycle the editor queues for a command line, without a window: the working modes come
// from the factories registered on the application.
#include "editor/app/EditorApp.h"

#include "editor/CommandLine.h"
#include "editor/app/EditorDraw.h"
#include "editor/app/EditorWelcomeScreen.h"
#include "filesystem/FileSystem.h"
#include "support/ImGuiHeadless.h"
#include "support/LogCapture.h"
#include "support/ChildScenario.h"
#include "support/TempDir.h"
#include "EditorProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace Editor;
using Mode = StartOptions::Mode;

namespace {

	// Stands in for a working mode: it keeps the mode and the options its factory was handed, so a
	// test can read back what the command line or a button turned into, with nothing drawn.
	class FakeMode : public Application::Lifecycle {
	public:
		FakeMode(Mode mode, const StartOptions &options) :
			mode(mode), options(options) {}
		Mode mode;
		StartOptions options;

	protected:
		void Update(float) override {}
	};

	// An application whose queued lifecycle a test can start by hand, through the StartLifecycle
	// made public here, instead of entering the run loop.
	class TestApp : public EditorApp {
	public:
		using EditorApp::StartLifecycle;

		void RegisterFakes()
		{
			// Both factories outlive this loop, so each lambda holds its mode by value; a
			// reference to the loop variable would dangle by the time the factory is called.
			for (Mode mode : { Mode::ModelViewer, Mode::SystemEditor })
				RegisterModeFactory(mode, [mode](EditorApp *, const StartOptions &options) {
					return RefCountedPtr<Application::Lifecycle>(new FakeMode(mode, options));
				});
		}

		// Runs the command line and returns the lifecycle it queued (null when none).
		Application::Lifecycle *Start(std::vector<std::string> tokens, bool expectRun = true)
		{
			// The first token stands for the program's name, as in argv. The vector is a copy, so
			// the caller's table keeps its tokens for later messages.
			tokens.insert(tokens.begin(), "editor");
			const CommandLine cmd(tokens);
			Initialize(cmd);
			// EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
			// returns a value.
			EXPECT_EQ(HandleCommandLine(cmd), expectRun);
			return StartLifecycle() ? GetActiveLifecycle() : nullptr;
		}
	};

} // namespace

TEST(EditorMode, TheCommandLineChoosesTheRegisteredMode)
{
	// Only the separate flag picks a mode: "-mv" gives the model viewer, while "-mv=cobra" and
	// "--system=a.json" end on the welcome screen. When "-mv" and "--system" are both given, the
	// model viewer is expected.
	struct Case {
		std::vector<std::string> tokens;
		bool welcome; // else a mode made by its factory
		Mode mode; // of that mode
		std::string modeName; // names the profile frame
		std::string model;
	} cases[] = {
		{ {}, true, Mode::WelcomeScreen, "", "" },
		{ { "-mv" }, false, Mode::ModelViewer, "ModelViewer", "" },
		{ { "-mv", "--modelviewer=cobra mk3" }, false, Mode::ModelViewer, "ModelViewer", "cobra" },
		{ { "-mv=cobra" }, true, Mode::WelcomeScreen, "", "" },
		{ { "-mv", "--system", "custom.json" }, false, Mode::ModelViewer, "ModelViewer", "" },
		{ { "--system" }, false, Mode::SystemEditor, "SystemEditor", "" },
		{ { "--system=a.json" }, true, Mode::WelcomeScreen, "", "" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(::testing::PrintToString(c.tokens));
		// A new app for each case, so no queued lifecycle, mode name or exit status carries over.
		TestApp app;
		app.RegisterFakes();
		Application::Lifecycle *active = app.Start(c.tokens);
		ASSERT_NE(active, nullptr);
		EXPECT_EQ(app.GetExitStatus(), 0);
		EXPECT_EQ(app.GetModeName(), c.modeName);
		if (c.welcome) {
			EXPECT_NE(dynamic_cast<EditorWelcomeScreen *>(active), nullptr);
			// The welcome screen is the real class and has no stored options, so the checks on the
			// fake don't apply.
			continue;
		}
		FakeMode *mode = dynamic_cast<FakeMode *>(active);
		ASSERT_NE(mode, nullptr);
		EXPECT_EQ(mode->mode, c.mode);
		EXPECT_EQ(mode->options.modelName, c.model);
	}
}

namespace {

	struct SystemFileCase {
		std::vector<std::string> tokens;
		std::string file; // handed to the factory, below the data folder ("" : none)
		bool refused;
		bool notFound = false; // named with the folder it was looked for in
	};
	const SystemFileCase kSystemFileCases[] = {
		{ { "--system", "systems/harbour.json" }, "systems/harbour.json", false },
		{ { "systems/harbour.json", "--system", "b.json" }, "systems/harbour.json", false },
		{ { "--system" }, "", false },
		{ { "--system", "/etc/passwd" }, "", true },
		{ { "--system", "../../outside.json" }, "", true },
		// The path as typed in the checkout, one "data" too many.
		{ { "--system", "data/systems/harbour.json" }, "", false, true },
		{ { "--system", "systems/none.json" }, "", false, true },
	};

	// The data folder is chosen once per process: the cases run in one whose data folder holds a
	// system file, and print what each was handed and said.
	TestSupport::Scenario systemFileScenario("system-file-below-data", [] {
		// Prints one line for each case in table order; the parent pairs lines with cases by
		// position alone, so a case must not be skipped here.
		for (const SystemFileCase &c : kSystemFileCases) {
			TestSupport::LogCapture log;
			TestApp app;
			app.RegisterFakes();
			FakeMode *mode = dynamic_cast<FakeMode *>(app.Start(c.tokens));
			// The path as typed, for the cases that begin with "--system"; where the file comes
			// first this holds the flag instead, which is harmless because that case expects no
			// such message.
			const std::string typed = c.tokens.size() > 1 ? c.tokens[1] : std::string();
			const std::string data = FileSystem::GetDataDir();
			// A file that was refused or not found still leaves mode=1 with an empty file name,
			// while "-" would mean that no fake mode started. The second count matches the whole
			// message, so the typed path, the data folder and the joined path must all be right.
			std::printf("mode=%d file=%s refused=%d notfound=%d\n", mode && mode->mode == Mode::SystemEditor ? 1 : 0,
				mode ? mode->options.systemFile.c_str() : "-", log.Count("is not below the data folder"),
				log.Count("The system file " + typed + " was not found in the data folder " + data + " (looked for " + data + "/" + typed + ";"));
		}
		return 0;
	});

} // namespace

TEST(EditorMode, TheSystemFileIsJoinedBelowTheDataFolderOrRefused)
{
	TestSupport::TempDir home, work;
	// The child runs with this folder as its working folder, which makes the "data" below it the
	// data folder; harbour.json is the one system file that exists there.
	work.Write("data/systems/harbour.json", "{}");
	const TestSupport::ProcessResult r = TestSupport::RunScenario("system-file-below-data", EditorProcessOptions(home.Path(), work.Path()));
	ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
	std::istringstream lines(r.out);
	std::string line;
	for (const SystemFileCase &c : kSystemFileCases) {
		SCOPED_TRACE(::testing::PrintToString(c.tokens));
		// Skips whatever else the child printed, such as the test framework's own output, up to
		// the next report.
		while (std::getline(lines, line) && line.rfind("mode=", 0) != 0) {
		}
		// The factory gets the joined path: "systems/harbour.json" becomes the work folder
		// followed by "/data/systems/harbour.json". An empty name stays empty and is not joined.
		const std::string file = c.file.empty() ? std::string() : work.Path() + "/data/" + c.file;
		EXPECT_EQ(line, "mode=1 file=" + file + " refused=" + (c.refused ? "1" : "0") + " notfound=" + (c.notFound ? "1" : "0")) << r.out;
	}
}

TEST(EditorMode, AModeWithoutAFactoryFallsBackToTheWelcomeScreen)
{
	for (const char *flag : { "-mv", "--system" }) {
		SCOPED_TRACE(flag);
		TestSupport::LogCapture log;
		TestApp app;
		Application::Lifecycle *active = app.Start({ flag });
		EXPECT_NE(dynamic_cast<EditorWelcomeScreen *>(active), nullptr);
		EXPECT_EQ(app.GetModeName(), "");
		EXPECT_EQ(app.GetExitStatus(), 0);
		const char *name = std::string(flag) == "-mv" ? "ModelViewer" : "SystemEditor";
		EXPECT_EQ(log.Count(std::string("The mode ") + name + " is not part of this editor"), 1) << name;
	}

	// A factory that makes nothing is reported the same way.
	TestSupport::LogCapture log;
	TestApp app;
	// Unlike the loop above, a factory is registered here but returns null, so HasModeFactory is
	// true and the message says the mode could not be started.
	app.RegisterModeFactory(Mode::ModelViewer, [](EditorApp *, const StartOptions &) { return RefCountedPtr<Application::Lifecycle>(); });
	EXPECT_TRUE(app.HasModeFactory(Mode::ModelViewer));
	EXPECT_NE(dynamic_cast<EditorWelcomeScreen *>(app.Start({ "-mv" })), nullptr);
	EXPECT_EQ(log.Count("The mode ModelViewer could not be started"), 1);
}

TEST(EditorMode, ADumpRunRefusesAModeThatNeedsAWindow)
{
	for (const std::vector<std::string> &tokens : { std::vector<std::string> { "--system", "--dump", "0", "0", "0", "0" },
			 std::vector<std::string> { "-mv", "--dump" } }) {
		SCOPED_TRACE(::testing::PrintToString(tokens));
		TestSupport::LogCapture log;
		TestApp app;
		// With the factories present, the refusal can only come from the dump run and not from a
		// missing mode.
		app.RegisterFakes();
		// HandleCommandLine must return false and queue nothing, so Start gives null.
		EXPECT_EQ(app.Start(tokens, false), nullptr);
		EXPECT_TRUE(app.IsDumpRun());
		EXPECT_EQ(app.GetExitStatus(), 1);
		EXPECT_EQ(log.Count("needs a window"), 1);
	}
}

namespace {

	// Makes the protected frame update callable, so a test can draw the screen without the
	// application's loop.
	class Welcome : public EditorWelcomeScreen {
	public:
		using EditorWelcomeScreen::EditorWelcomeScreen;
		void Draw() { Update(1.0f / 60.0f); }
	};

	// Clicks the centre of the left (model viewer) or right (system editor) button.
	void ClickButton(ImGuiHeadless &ui, Welcome &screen, bool right)
	{
		float x = 0.0f, y = 0.0f;
		ui.Frame([&] {
			const ImVec2 button = Draw::LargeIconButtonSize("Model Viewer", EditorWelcomeScreen::kIconSize);
			const ImVec2 display = ImGui::GetIO().DisplaySize;
			const float gap = ImGui::GetStyle().ItemSpacing.x;
			// The two buttons are taken to be equally wide and centred as a pair, so each centre
			// lies half a button and half a gap from the middle. With a display 800 wide, buttons
			// of 200 and a gap of 8, the centres are at 296 and 504.
			x = display.x * 0.5f + (right ? 1.0f : -1.0f) * (gap + button.x) * 0.5f;
			y = display.y * 0.5f;
			screen.Draw();
		});
		// The position was worked out during the frame before, and the click draws the same screen
		// again, so the layout under the pointer is unchanged.
		ui.Click(x, y, [&] { screen.Draw(); });
	}

} // namespace

TEST(EditorMode, TheWelcomeScreenStartsTheModeItsButtonNames)
{
	for (bool right : { false, true }) {
		SCOPED_TRACE(right ? "System Editor" : "Model Viewer");
		ImGuiHeadless ui;
		TestApp app;
		app.RegisterFakes();
		RefCountedPtr<Welcome> screen(new Welcome(&app));
		ClickButton(ui, *screen, right);
		EXPECT_TRUE(screen->IsEndRequested());
		// The button's label, with its space, becomes the mode name here, whereas the command line
		// gives "ModelViewer" or "SystemEditor".
		EXPECT_EQ(app.GetModeName(), right ? "System Editor" : "Model Viewer");
		// The click only queues the mode; it becomes the active lifecycle once StartLifecycle has
		// run.
		ASSERT_TRUE(app.StartLifecycle());
		FakeMode *mode = dynamic_cast<FakeMode *>(app.GetActiveLifecycle());
		ASSERT_NE(mode, nullptr);
		EXPECT_EQ(mode->mode, right ? Mode::SystemEditor : Mode::ModelViewer);
		EXPECT_EQ(mode->options.systemFile, "");
		EXPECT_EQ(mode->options.modelName, "");
	}

	// Without the mode the screen stays up, and says why.
	ImGuiHeadless ui;
	TestSupport::LogCapture log;
	TestApp app;
	RefCountedPtr<Welcome> screen(new Welcome(&app));
	ClickButton(ui, *screen, true);
	EXPECT_FALSE(screen->IsEndRequested());
	// Nothing was queued by the failed click, so there is no lifecycle to start.
	EXPECT_FALSE(app.StartLifecycle());
	EXPECT_EQ(log.Count("The mode SystemEditor is not part of this editor"), 1);
}
