// The screenshot shortcut on a real window: the frame drawn is written as a PNG under
// "screenshots" in the (fresh) user folder, or the failure is logged and nothing written.

#include "GameFlowFixture.h"

#include "core/IniConfig.h"
#include "filesystem/FileSystem.h"
#include "graphics/dummy/RendererDummy.h"
#include "input/InputManager.h"
#include "support/FreshUserFolder.h"
#include "support/GLFixture.h"
#include "support/LogCapture.h"

#include <SDL_image.h>
#include <SDL_keycode.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

	[[maybe_unused]] const bool kFresh = TestSupport::RunInFreshUserFolder();

	namespace fs = std::filesystem;

	// The screenshots in the user folder, by name.
	std::vector<fs::path> Screenshots()
	{
		std::vector<fs::path> found;
		std::error_code ec;
		for (const auto &entry : fs::directory_iterator(FileSystem::userFiles.GetRoot() + "/screenshots", ec))
			found.push_back(entry.path());
		return found;
	}

	// The application with its frame's end reachable from the test.
	class FrameEndApp : public GameFlowTest::HeadlessApp {
	public:
		using Kx::App::PostUpdate;
	};

	// Lines that say a screenshot was saved.
	int SaidSaved(const TestSupport::LogCapture &log)
	{
		int n = 0;
		for (const std::string &line : log.lines)
			n += line.rfind("Screenshot ", 0) == 0 && line.ends_with(" saved");
		return n;
	}

	// The RGB pixel at (x, y) from the top-left of a PNG.
	std::array<int, 3> PngPixel(const fs::path &file, int x, int y)
	{
		SDL_Surface *png = IMG_Load(file.c_str());
		if (!png)
			return { -1, -1, -1 };
		SDL_Surface *rgb = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_RGB24, 0);
		const uint8_t *p = static_cast<const uint8_t *>(rgb->pixels) + y * rgb->pitch + x * 3;
		const std::array<int, 3> pixel { p[0], p[1], p[2] };
		SDL_FreeSurface(rgb);
		SDL_FreeSurface(png);
		return pixel;
	}

} // namespace

// As the application's frame goes: the target is cleared, the keys are handled, the lifecycle
// draws, PostUpdate runs and the frame is shown. The picture holds what was drawn after the key.
TEST(KxKeysGL, CtrlPrintScreenAndKeypadStarWriteTheFrameDrawnAsAPng)
{
	Graphics::RendererOGL *r = GLTest::GetRenderer();
	ASSERT_NE(r, nullptr);
	IniConfig config;
	Input::Manager input(config, nullptr);
	Kx::renderer = r;
	Kx::input = &input;
	FrameEndApp app;

	SDL_Keysym key {};
	for (SDL_Keycode sym : { SDLK_PRINTSCREEN, SDLK_KP_MULTIPLY }) {
		for (bool ctrl : { false, true }) {
			SCOPED_TRACE(std::string(ctrl ? "Ctrl+" : "") + SDL_GetKeyName(sym));
			TestSupport::LogCapture log;
			r->SetRenderTarget(nullptr);
			r->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
			r->BeginFrame();
			r->ClearScreen(Color(0, 0, 0), true);
			input.keyState[SDLK_RCTRL] = ctrl ? Input::STATE_PRESSED : Input::STATE_UP;
			key.sym = sym;
			app.HandleKeyPress(&key);
			input.keyState[SDLK_RCTRL] = Input::STATE_UP;
			EXPECT_EQ(app.IsScreenshotRequested(), ctrl);
			// The frame: one colour of no default.
			r->ClearScreen(Color(230, 120, 20), true);
			app.PostUpdate();
			GLTest::FinishFrame(r);
			EXPECT_FALSE(app.IsScreenshotRequested()) << "one picture a request";

			const std::vector<fs::path> shots = Screenshots();
			if (!ctrl) {
				EXPECT_TRUE(shots.empty()) << "without Ctrl the key is no shortcut";
				continue;
			}
			ASSERT_EQ(shots.size(), 1u);
			const std::string name = shots[0].filename().string();
			EXPECT_EQ(name.rfind("screenshot-", 0), 0u) << name;
			EXPECT_EQ(name.size(), std::string("screenshot-20260101-120000.png").size()) << name;
			EXPECT_EQ(PngPixel(shots[0], 3, 3), GLTest::RGB(230, 120, 20));
			EXPECT_EQ(PngPixel(shots[0], GLTest::WIDTH - 3, GLTest::HEIGHT - 3), GLTest::RGB(230, 120, 20));
			EXPECT_EQ(log.Count("Screenshot screenshots/" + name + " saved"), 1);
			fs::remove(shots[0]);
		}
	}
	Kx::input = nullptr;
	Kx::renderer = nullptr;
}

// A picture that cannot be had or written: the failure is logged, nothing is said saved, no file
// is left and the game goes on.
TEST(KxKeysGL, AScreenshotThatCannotBeHadOrWrittenIsLoggedAsAFailure)
{
	Graphics::RendererDummy dummy;
	const std::string screenshots = FileSystem::userFiles.GetRoot() + "/screenshots";
	const struct {
		const char *what;
		Graphics::Renderer *renderer;
		bool folderTaken; // "screenshots" is a plain file
		const char *logged; // "not saved" and why, or "could not be saved" and why
	} cases[] = {
		{ "no renderer", nullptr, false, "not saved: the renderer gave no picture" },
		{ "a renderer that gives no picture", &dummy, false, "not saved: the renderer gave no picture" },
		{ "the folder cannot be made", GLTest::GetRenderer(), true, "not saved" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		fs::remove_all(screenshots);
		if (c.folderTaken)
			std::ofstream(screenshots) << "not a folder";
		Kx::renderer = c.renderer;
		TestSupport::LogCapture log;
		EXPECT_FALSE(Kx::App::TakeScreenshot());
		EXPECT_EQ(SaidSaved(log), 0) << "nothing is said saved";
		EXPECT_EQ(log.Count(c.logged), 1) << "the failure is logged";
		EXPECT_TRUE(Screenshots().empty());
		if (c.folderTaken) {
			EXPECT_TRUE(fs::is_regular_file(screenshots));
			fs::remove(screenshots);
		}
	}
	Kx::renderer = nullptr;
}

TEST(KxKeys, ScreenshotNamesCarryTheLocalDateAndTime)
{
	const char *tz = std::getenv("TZ");
	const std::string saved = tz ? tz : "";
	setenv("TZ", "UTC", 1);
	tzset();
	EXPECT_EQ(Kx::App::ScreenshotName(0), "screenshot-19700101-000000.png");
	EXPECT_EQ(Kx::App::ScreenshotName(1765800005), "screenshot-20251215-120005.png");
	if (tz)
		setenv("TZ", saved.c_str(), 1);
	else
		unsetenv("TZ");
	tzset();
}
