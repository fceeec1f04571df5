// The windowed editor under Xvfb: start-up opens the window on "Loading...", which gives way to
// the welcome screen after a second; both are read back from the window.

#include "EditorProcess.h"
#include "EditorRun.h"
#include "editor/CommandLine.h"
#include "editor/EditorFonts.h"
#include "editor/Modal.h"
#include "editor/app/EditorApp.h"
#include "editor/app/EditorWelcomeScreen.h"
#include "editor/app/LoadingPhase.h"
#include "graphics/Renderer.h"
#include "graphics/ScreendumpState.h"
#include "graphics/Screenshot.h"
#include "filesystem/FileSystem.h"
#include "support/ChildScenario.h"
#include "support/TempDir.h"
#include "ui/Instance.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace {

	using Rgb = std::array<int, 3>;

	// A window dump, top row first, 3 bytes per pixel.
	struct Image {
		int width = 0, height = 0;
		std::string rgb;
		Rgb At(int x, int y) const
		{
			const size_t i = (size_t(y) * width + x) * 3;
			return { uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2]) };
		}
	};

	std::string Encode(const Graphics::ScreendumpState &sd)
	{
		std::string out = std::to_string(sd.width) + " " + std::to_string(sd.height) + "\n";
		for (int y = sd.height - 1; y >= 0; --y)
			for (int x = 0; x < sd.width; ++x)
				out.append(reinterpret_cast<const char *>(sd.pixels.get() + size_t(y) * sd.stride + size_t(x) * sd.bpp), 3);
		return out;
	}

	std::optional<Image> Decode(const std::optional<std::string> &bytes)
	{
		if (!bytes)
			return std::nullopt;
		const size_t nl = bytes->find('\n');
		Image img;
		if (nl == std::string::npos || std::sscanf(bytes->c_str(), "%d %d", &img.width, &img.height) != 2)
			return std::nullopt;
		img.rgb = bytes->substr(nl + 1);
		if (img.rgb.size() != size_t(img.width) * img.height * 3)
			return std::nullopt;
		return img;
	}

	int Count(const Image &img, int x0, int y0, int x1, int y1, const std::function<bool(Rgb)> &pred)
	{
		int n = 0;
		for (int y = y0; y < y1; ++y)
			for (int x = x0; x < x1; ++x)
				n += pred(img.At(x, y)) ? 1 : 0;
		return n;
	}

	bool Bright(Rgb p) { return p[0] > 150 && p[1] > 150 && p[2] > 150; }

	// Records one frame of the loading phase (while its text is near full strength) and one of
	// the welcome screen, then quits.
	class ShotEditor : public Editor::EditorApp {
	public:
		Graphics::ScreendumpState loading, welcome;
		int loadingFrames = 0, welcomeFrames = 0;
		size_t maxPending = 0; // icon sheets being rasterised at once, at most
		double loadingEndTime = -1.0; // application time of the last loading frame

	protected:
		void PostUpdate() override
		{
			Editor::EditorApp::PostUpdate();
			Graphics::Renderer *r = GetRenderer();
			Lifecycle *active = GetActiveLifecycle();
			if (dynamic_cast<Editor::LoadingPhase *>(active)) {
				++loadingFrames;
				loadingEndTime = GetTotalTime();
				// The text fades out within 0.4 s of the start: take the first frame where it is strong.
				if (!loading.pixels && Editor::LoadingPhase::TextAlpha(GetTotalTime()) > 0.6f) {
					r->FlushCommandBuffers();
					r->Screendump(loading);
				}
			} else if (dynamic_cast<Editor::EditorWelcomeScreen *>(active)) {
				// The large icons are rasterised on the workers: take the frame once they are in.
				const size_t pending = GetGUI()->GetNumPendingRasterizations();
				maxPending = std::max(maxPending, pending);
				++welcomeFrames;
				if (welcomeFrames >= 3 && pending == 0 && !GetGUI()->AreFontsDirty()) {
					r->FlushCommandBuffers();
					r->Screendump(welcome);
					RequestQuit();
				} else if (welcomeFrames > 1000) {
					RequestQuit();
				}
			}
		}
	};

	// Runs in a fresh process whose user folder and data folder come from the environment and
	// working folder the test gives it; leaves the two frames as "loading.rgb" and "welcome.rgb"
	// in the user folder, and prints the window size and the loading phase's last frame time.
	TestSupport::Scenario editorFrames("editor-frames", [] {
		ShotEditor app;
		return RunEditorApp(app, { "editor" }, [&] {
			std::printf("loading frames %d\n", app.loadingFrames);
			std::printf("rasterising %zu\n", app.maxPending);
			SDL_Rect display {};
			SDL_GetDisplayBounds(0, &display);
			std::printf("display %d %d\n", display.w, display.h);
			std::printf("window %d %d loading-end %f\n", app.GetRenderer()->GetWindowWidth(),
				app.GetRenderer()->GetWindowHeight(), app.loadingEndTime);
			if (app.loading.pixels) {
				Graphics::WriteScreenshot(app.loading, "loading.png");
				FileSystem::userFiles.WriteFileAtomic("loading.rgb", Encode(app.loading));
			}
			if (app.welcome.pixels) {
				Graphics::WriteScreenshot(app.welcome, "welcome.png");
				FileSystem::userFiles.WriteFileAtomic("welcome.rgb", Encode(app.welcome));
			}
		});
	});

	class QuestionModal : public Editor::Modal {
	public:
		explicit QuestionModal(Editor::EditorApp *app) :
			Editor::Modal(app, "Unsaved changes", false) {}
		float fontSize = 0.0f; // of the font the contents are drawn in

	protected:
		void DrawContents() override
		{
			fontSize = ImGui::GetFontSize();
			ImGui::TextUnformatted("DISCARD ALL CHANGES?");
			ImGui::TextUnformatted("########################");
		}
	};

	// Pushes a modal once the welcome screen shows and records the frame after it settled.
	class ModalEditor : public Editor::EditorApp {
	public:
		Graphics::ScreendumpState before, after;
		RefCountedPtr<QuestionModal> modal;
		int welcomeFrames = 0;

	protected:
		void PostUpdate() override
		{
			Editor::EditorApp::PostUpdate();
			if (!dynamic_cast<Editor::EditorWelcomeScreen *>(GetActiveLifecycle()))
				return;
			Graphics::Renderer *r = GetRenderer();
			++welcomeFrames;
			if (welcomeFrames == 3) {
				r->FlushCommandBuffers();
				r->Screendump(before);
				modal.Reset(new QuestionModal(this));
				PushModal(modal);
			} else if (welcomeFrames == 8) {
				r->FlushCommandBuffers();
				r->Screendump(after);
				modal->Close();
			} else if (welcomeFrames == 10) {
				RequestQuit();
			}
		}
	};

	TestSupport::Scenario editorModal("editor-modal", [] {
		ModalEditor app;
		const CommandLine cmd(std::vector<std::string> { "editor" });
		app.Initialize(cmd);
		app.Startup();
		if (!app.GetRenderer() || !app.HandleCommandLine(cmd))
			return 1;
		app.Run();
		ImFont *font16 = Editor::GetFont("orvalline", 16);
		std::printf("modal font %g lookup %g left %zu\n", app.modal ? app.modal->fontSize : -1.0f,
			font16 ? font16->FontSize : -1.0f, app.GetModals().Size());
		if (app.before.pixels)
			FileSystem::userFiles.WriteFileAtomic("before.rgb", Encode(app.before));
		if (app.after.pixels) {
			Graphics::WriteScreenshot(app.after, "modal.png");
			FileSystem::userFiles.WriteFileAtomic("after.rgb", Encode(app.after));
		}
		app.Shutdown();
		return 0;
	});

} // namespace

TEST(EditorAppGL, ShowsLoadingThenTheWelcomeScreen)
{
	TestSupport::TempDir home;
	const TestSupport::ProcessOptions options = EditorProcessOptions(home.Path());
	const TestSupport::ProcessResult r = TestSupport::RunScenario("editor-frames", options);
	ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
	int w = 0, h = 0;
	double loadingEnd = -1.0;
	ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.rfind("window "), "window %d %d loading-end %lf", &w, &h, &loadingEnd), 3) << r.out;

	// The configuration's window size, held to a smaller screen, and its defaults written to the
	// user folder.
	int displayW = 0, displayH = 0;
	ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.rfind("display "), "display %d %d", &displayW, &displayH), 2) << r.out;
	EXPECT_EQ(w, std::min(1600, displayW));
	EXPECT_EQ(h, std::min(900, displayH));
	EXPECT_NE(home.Read("kestrix/editor.ini").value_or("").find("AntiAliasingMode=4"), std::string::npos);
	EXPECT_GE(loadingEnd, 1.0) << "the loading phase shows for at least a second";
	size_t rasterising = 0;
	ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.rfind("rasterising "), "rasterising %zu", &rasterising), 1) << r.out;
	EXPECT_GE(rasterising, 1u) << "the 128-pixel icons were rasterised on the task graph";
	// Fonts baked while their icon sheets are still being rasterised wait for them quietly.
	EXPECT_NE(r.out.find("Loaded KxGui fonts"), std::string::npos) << r.out;
	EXPECT_EQ((r.out + r.err).find("No SVG data"), std::string::npos) << r.out << r.err;

	const std::optional<Image> loading = Decode(home.Read("kestrix/loading.rgb"));
	const std::optional<Image> welcome = Decode(home.Read("kestrix/welcome.rgb"));
	ASSERT_TRUE(loading) << "no loading frame with visible text";
	ASSERT_TRUE(welcome) << "the welcome screen never showed";
	ASSERT_EQ(loading->width, w);
	ASSERT_EQ(welcome->width, w);

	// "Loading...": bright text in a box around the window's centre on black, nothing elsewhere.
	const int cx = w / 2, cy = h / 2;
	EXPECT_GT(Count(*loading, cx - 50, cy - 12, cx + 50, cy + 12, Bright), 30);
	EXPECT_EQ(Count(*loading, 0, 0, w, cy - 30, Bright), 0);
	EXPECT_EQ(Count(*loading, 0, cy + 30, w, h, Bright), 0);
	EXPECT_EQ(loading->At(5, 5), (Rgb { 0, 0, 0 }));

	// The welcome screen: a window over everything (not black in the corner), nothing at the
	// centre column between the two buttons, and a label below each button.
	const Rgb corner = welcome->At(5, 5);
	EXPECT_GT(corner[0] + corner[1] + corner[2], 10);
	EXPECT_EQ(welcome->At(w - 5, h - 5), corner);
	EXPECT_EQ(Count(*welcome, cx - 3, 0, cx + 3, h, Bright), 0) << "the gap between the buttons";
	EXPECT_GT(Count(*welcome, cx - 160, cy + 40, cx - 8, cy + 90, Bright), 20);
	EXPECT_GT(Count(*welcome, cx + 8, cy + 40, cx + 160, cy + 90, Bright), 20);
	// The icons above the labels (a cube on the left, a star with its orbit on the right).
	EXPECT_GT(Count(*welcome, cx - 120, cy - 50, cx - 30, cy + 40, Bright), 500);
	EXPECT_GT(Count(*welcome, cx + 30, cy - 50, cx + 120, cy + 40, Bright), 500);
	// Each button's outline differs from the background near its left edge; the band above the
	// buttons is plain background.
	auto differs = [&](Rgb p) { return p != corner; };
	EXPECT_GT(Count(*welcome, cx - 150, cy - 60, cx - 120, cy + 60, differs), 60);
	EXPECT_EQ(Count(*welcome, 0, 0, w, cy - 120, differs), 0);
}

// A windowed start (video, input with its joysticks, the UI) leaves an existing editor.ini as the
// user wrote it: comments, empty keys and the order of keys, without the defaults it lacks.
TEST(EditorAppGL, AWindowedStartLeavesTheSettingsFileAsWritten)
{
	TestSupport::TempDir home;
	const std::string text = "# my editor\nVSync=0\nLang=\n\n; window\nScrWidth=1600\nScrHeight=900\n";
	home.Write("kestrix/editor.ini", text);
	const TestSupport::ProcessResult r = TestSupport::RunScenario("editor-frames", EditorProcessOptions(home.Path()));
	ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
	ASSERT_TRUE(home.Exists("kestrix/welcome.rgb")) << "the welcome screen never showed\n"
													<< r.out << r.err;
	EXPECT_EQ(home.Read("kestrix/editor.ini").value_or(""), text);
}

TEST(EditorAppGL, AModalIsDrawnOverTheModeInItsFontAndDroppedOnceClosed)
{
	TestSupport::TempDir home;
	const TestSupport::ProcessOptions options = EditorProcessOptions(home.Path());
	const TestSupport::ProcessResult r = TestSupport::RunScenario("editor-modal", options);
	ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
	float modalFont = 0, lookupFont = 0;
	size_t left = 99;
	ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.rfind("modal font"), "modal font %f lookup %f left %zu", &modalFont, &lookupFont, &left), 3) << r.out;
	// The contents are drawn in the UI font "orvalline" at 14, the editor's look-up bakes sizes
	// on request, and the closed modal is gone from the stack.
	EXPECT_EQ(modalFont, 14.0f);
	EXPECT_EQ(lookupFont, 16.0f);
	EXPECT_EQ(left, 0u);

	const std::optional<Image> before = Decode(home.Read("kestrix/before.rgb"));
	const std::optional<Image> after = Decode(home.Read("kestrix/after.rgb"));
	ASSERT_TRUE(before && after);
	const int w = after->width, h = after->height, cx = w / 2, cy = h / 2;
	// Before: the gap between the two buttons is plain background. After: the dialog sits in the
	// middle, its bright text over the gap, and the dimmed background differs in the corner.
	EXPECT_EQ(Count(*before, cx - 3, cy - 20, cx + 3, cy + 20, Bright), 0);
	EXPECT_GT(Count(*after, cx - 100, cy - 30, cx + 100, cy + 30, Bright), 100);
	EXPECT_NE(after->At(5, 5), before->At(5, 5));
	EXPECT_EQ(Count(*after, 0, 0, w, cy - 100, Bright), 0) << "nothing bright far above the dialog";
}
