// The screenshot shortcut on a real window: the frame shown is written as a PNG under
// "screenshots" in the (fresh) user folder.

#include "GameFlowFixture.h"

#include "core/IniConfig.h"
#include "filesystem/FileSystem.h"
#include "input/InputManager.h"
#include "support/FreshUserFolder.h"
#include "support/GLFixture.h"

#include <SDL_image.h>
#include <SDL_keycode.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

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

TEST(KxKeysGL, CtrlPrintScreenAndKeypadStarWriteTheFrameAsAPng)
{
	Graphics::RendererOGL *r = GLTest::GetRenderer();
	ASSERT_NE(r, nullptr);
	IniConfig config;
	Input::Manager input(config, nullptr);
	Kx::renderer = r;
	Kx::input = &input;
	GameFlowTest::HeadlessApp app;

	// The frame shown: one colour of no default.
	r->SetRenderTarget(nullptr);
	r->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
	r->BeginFrame();
	r->ClearScreen(Color(230, 120, 20), true);
	GLTest::FinishFrame(r);

	SDL_Keysym key {};
	key.sym = SDLK_PRINTSCREEN;
	app.HandleKeyPress(&key);
	EXPECT_TRUE(Screenshots().empty()) << "PrintScreen without Ctrl is no shortcut";

	for (SDL_Keycode sym : { SDLK_PRINTSCREEN, SDLK_KP_MULTIPLY }) {
		SCOPED_TRACE(SDL_GetKeyName(sym));
		input.keyState[SDLK_RCTRL] = Input::STATE_PRESSED;
		key.sym = sym;
		app.HandleKeyPress(&key);
		input.keyState[SDLK_RCTRL] = Input::STATE_UP;
		const std::vector<fs::path> shots = Screenshots();
		ASSERT_EQ(shots.size(), 1u);
		const std::string name = shots[0].filename().string();
		EXPECT_EQ(name.rfind("screenshot-", 0), 0u) << name;
		EXPECT_EQ(name.size(), std::string("screenshot-20260101-120000.png").size()) << name;
		EXPECT_EQ(PngPixel(shots[0], 3, 3), GLTest::RGB(230, 120, 20));
		EXPECT_EQ(PngPixel(shots[0], GLTest::WIDTH - 3, GLTest::HEIGHT - 3), GLTest::RGB(230, 120, 20));
		fs::remove(shots[0]);
	}
	Kx::input = nullptr;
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
