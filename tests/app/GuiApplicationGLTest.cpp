// A windowed application under Xvfb: one frame of 3-D drawables and a UI window, read back
// from the main render target; resizing; and the routing of synthetic events.

#include "support/GuiTestEnv.h"
#include "app/GuiApplication.h"
#include "core/IniConfig.h"
#include "graphics/Material.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/RenderTarget.h"
#include "graphics/Renderer.h"
#include "graphics/ScreendumpState.h"
#include "graphics/drawables/Axes3D.h"
#include "graphics/drawables/Disk.h"
#include "graphics/drawables/Grid3D.h"
#include "graphics/opengl/RendererOGL.h"
#include "input/InputManager.h"
#include "scenegraph/TextLabel3D.h"
#include "support/ChildScenario.h"
#include "support/LogCapture.h"
#include "ui/Instance.h"
#include "ui/RendererBackend.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

	constexpr int W = 320, H = 240;

	class TestApp : public GuiApplication {
	public:
		TestApp() :
			GuiApplication("GUI test") {}
		int focusChanges = 0;

	protected:
		void OnFocusChange(bool) override { ++focusChanges; }
	};

	using Env = GuiTest::Env<TestApp>;

	Env &GetEnv() { return GuiTest::SharedEnv<TestApp>({ W, H, true, true }); }

	std::array<int, 3> Pixel(const Graphics::ScreendumpState &sd, int x, int yFromTop)
	{
		const int y = sd.height - 1 - yFromTop;
		const uint8_t *p = sd.pixels.get() + size_t(y) * sd.stride + size_t(x) * sd.bpp;
		return { p[0], p[1], p[2] };
	}

	// Draws one frame with the 3-D drawables in the left half and a UI window in the right.
	Graphics::ScreendumpState DrawScene(Env &env)
	{
		GuiApplication &app = env.app;
		Graphics::Renderer *r = app.GetRenderer();
		static Graphics::Drawables::Grid3D *grid = new Graphics::Drawables::Grid3D(r);
		static Graphics::Drawables::Disk *disk = new Graphics::Drawables::Disk(r, 32, 1.0f);
		static Graphics::Drawables::TextLabel3D *label = new Graphics::Drawables::TextLabel3D(r, "KX");
		static RefCountedPtr<Graphics::Material> diskMat;
		if (!diskMat) {
			Graphics::RenderStateDesc rsd;
			rsd.cullMode = Graphics::CullMode::NONE;
			rsd.primitiveType = Graphics::PrimitiveType::TRIANGLE_FAN;
			diskMat.Reset(r->CreateMaterial("unlit", Graphics::MaterialDescriptor(), rsd, disk->GetVertexFormatDesc()));
			diskMat->diffuse = Color(255, 255, 0, 255);
		}

		app.BeginFrame();
		r->SetPerspectiveProjection(60.0f, float(W) / H, 0.1f, 100.0f);
		// Camera 10 units back, looking down -z; the scene sits left of the centre.
		matrix4x4f view = matrix4x4f::Translation(-2.5f, 0.0f, -10.0f);
		r->SetTransform(view * matrix4x4f::Translation(0.0f, 2.0f, 0.0f));
		disk->Draw(r, diskMat.Get());
		r->SetTransform(view * matrix4x4f::Translation(0.0f, -2.0f, 0.0f) * matrix4x4f::ScaleMatrix(2.0f));
		Graphics::Drawables::GetAxes3DDrawable(r)->Draw(r);
		r->SetTransform(view * matrix4x4f::Translation(0.0f, -3.0f, 0.0f));
		grid->Draw(r, vector2f(3.0f, 3.0f), 1.0f);
		label->Render(r, view * matrix4x4f::Translation(-2.0f, 0.0f, 0.0f) * matrix4x4f::ScaleMatrix(1.0f));

		KxGui::Instance *ui = app.GetGUI();
		ui->NewFrame();
		ImGui::SetNextWindowPos(ImVec2(180, 20), ImGuiCond_Always);
		ImGui::SetNextWindowSize(ImVec2(120, 100), ImGuiCond_Always);
		ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
		ImFont *font = ui->GetFont(KxGui::Instance::DEFAULT_FONT, KxGui::Instance::kDefaultFontSize);
		if (font) ImGui::PushFont(font);
		ImGui::TextUnformatted("Hello");
		// The first icon of the sheet is a filled square: draw it large-ish at a known place.
		ImGui::GetWindowDrawList()->AddText(font, 28.0f, ImVec2(200, 80), IM_COL32(255, 255, 255, 255), "\xEF\x80\x80");
		if (font) ImGui::PopFont();
		ImGui::End();
		ui->Render();

		r->FlushCommandBuffers();
		Graphics::ScreendumpState sd;
		EXPECT_TRUE(r->Screendump(sd));
		app.EndFrame();
		return sd;
	}

	// No configured size: the window takes the display's, and so does the main target (it
	// would otherwise stay 0 by 0 until the first resize event).
	TestSupport::Scenario zeroSize("gui-zero-size", [] {
		GraphicsTest::GameData data;
		IniConfig config;
		TestApp app;
		Graphics::RendererOGL::RegisterRenderer();
		Graphics::Renderer *r = app.StartVideo(config, true, false);
		const Graphics::RenderTargetDesc &desc = app.GetRenderTarget()->GetDesc();
		std::printf("window %dx%d target %dx%d\n", r->GetWindowWidth(), r->GetWindowHeight(), desc.width, desc.height);
		const bool ok = r->GetWindowWidth() > 0 && desc.width == r->GetWindowWidth() && desc.height == r->GetWindowHeight();
		return ok ? 0 : 1;
	});

	// Settings no display or renderer can honour, given by the test in KX_TEST_SETTINGS as
	// "width height samples": the window and the main target are held to what the display and the
	// renderer can do, with one warning for each key that was out of range.
	TestSupport::Scenario outOfRange("gui-out-of-range", [] {
		GraphicsTest::GameData data;
		int width = 0, height = 0, samples = 0;
		const char *given = std::getenv("KX_TEST_SETTINGS");
		if (!given || std::sscanf(given, "%d %d %d", &width, &height, &samples) != 3)
			return 10;
		IniConfig config;
		config.SetInt("", "ScrWidth", width);
		config.SetInt("", "ScrHeight", height);
		config.SetInt("", "AntiAliasingMode", samples);
		TestApp app;
		Graphics::RendererOGL::RegisterRenderer();
		TestSupport::LogCapture log;
		Graphics::Renderer *r = app.StartVideo(config, true, false);
		SDL_Rect display;
		if (SDL_GetDisplayBounds(0, &display) != 0)
			return 11;
		const Graphics::RenderTargetDesc &desc = app.GetRenderTarget()->GetDesc();
		std::printf("display %dx%d window %dx%d target %dx%d samples %d of at most %d\n", display.w, display.h,
			r->GetWindowWidth(), r->GetWindowHeight(), desc.width, desc.height, desc.numSamples, r->GetMaximumNumberAASamples());
		for (const std::string &line : log.lines)
			std::printf("log: %s\n", line.c_str());
		const bool sized = r->GetWindowWidth() > 0 && r->GetWindowWidth() <= display.w && r->GetWindowHeight() > 0 &&
			r->GetWindowHeight() <= display.h && desc.width == r->GetWindowWidth() && desc.height == r->GetWindowHeight();
		const int expectedSamples = samples < 0 ? 0 : std::min(samples, r->GetMaximumNumberAASamples());
		const bool warned = log.Count("Setting ScrWidth = " + std::to_string(width) + " is out of range") == (width > display.w) &&
			log.Count("Setting ScrHeight = " + std::to_string(height) + " is out of range") == (height > display.h) &&
			log.Count("Setting AntiAliasingMode = " + std::to_string(samples) + " is out of range") == 1;
		return sized && desc.numSamples == expectedSamples && app.GetVideoSettings().requestedSamples == expectedSamples && warned ? 0 : 1;
	});

} // namespace

TEST(GuiApplicationGL, SettingsOutOfRangeAreClampedWithOneWarningEach)
{
	for (const char *settings : { "65536 100000 1000", "70000 480 -1", "640 65536 1000" }) {
		SCOPED_TRACE(settings);
		TestSupport::ProcessOptions options;
		options.env["KX_TEST_SETTINGS"] = settings;
		const TestSupport::ProcessResult res = TestSupport::RunScenario("gui-out-of-range", options);
		EXPECT_EQ(res.exitCode, 0) << res.out << res.err;
	}
}

TEST(GuiApplicationGL, ZeroSizeTakesTheWindowsRealSize)
{
	const TestSupport::ProcessResult res = TestSupport::RunScenario("gui-zero-size");
	EXPECT_EQ(res.exitCode, 0) << res.out;
}

TEST(GuiApplicationGL, FrameShowsDrawablesAndUi)
{
	Env &env = GetEnv();
	ASSERT_NE(env.app.GetRenderer(), nullptr);
	ASSERT_NE(env.app.GetRenderTarget(), nullptr);
	EXPECT_EQ(env.app.GetRenderTarget()->GetDesc().width, W);

	DrawScene(env); // the first frame bakes the fonts
	const Graphics::ScreendumpState sd = DrawScene(env);
	ASSERT_EQ(sd.width, W);
	ASSERT_EQ(sd.height, H);

	// The 3-D drawables fill the left half (the UI window is in the right): the yellow disk
	// and the red x axis show there, and nowhere in the UI's half.
	auto count = [&](int x0, int x1, auto pred) {
		int n = 0;
		for (int y = 0; y < H; ++y)
			for (int x = x0; x < x1; ++x)
				n += pred(Pixel(sd, x, y)) ? 1 : 0;
		return n;
	};
	auto yellow = [](const std::array<int, 3> &p) { return p[0] == 255 && p[1] == 255 && p[2] == 0; };
	auto red = [](const std::array<int, 3> &p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; };
	EXPECT_GT(count(0, W / 2, yellow), 50);
	EXPECT_GT(count(0, W / 2, red), 3);
	EXPECT_EQ(count(W / 2, W, yellow), 0);
	// The label ("KX", grey: lit only by its emission) sits left of the axes' column, and the
	// grid, seen nearly edge-on, below them; both are neutral greys.
	auto greyIn = [&](int x0, int x1, int y0, int y1) {
		int n = 0;
		for (int y = y0; y < y1; ++y)
			for (int x = x0; x < x1; ++x) {
				const auto p = Pixel(sd, x, y);
				n += (p[0] == p[1] && p[1] == p[2] && p[0] > 15) ? 1 : 0;
			}
		return n;
	};
	EXPECT_GT(greyIn(30, 100, 100, 140), 20);
	EXPECT_GT(greyIn(70, 150, 170, 200), 20);
	EXPECT_EQ(greyIn(0, 30, 0, H), 0);
	// Corner pixel: the clear colour, black.
	EXPECT_EQ(Pixel(sd, 2, H - 3), (std::array<int, 3> { 0, 0, 0 }));

	// The UI window's background (ImGui's dark colours) fills its rectangle.
	const auto bg = Pixel(sd, 290, 110);
	EXPECT_GT(bg[0] + bg[1] + bg[2], 10);
	EXPECT_LT(bg[0] + bg[1] + bg[2], 200);
	// Text in the UI font: some pixels in the text line are bright.
	int bright = 0;
	for (int y = 24; y < 44; ++y)
		for (int x = 186; x < 240; ++x) {
			const auto p = Pixel(sd, x, y);
			if (p[0] > 150 && p[1] > 150 && p[2] > 150) ++bright;
		}
	EXPECT_GT(bright, 10);
	// The square icon at (200, 80), 28 pixels: its middle is white.
	EXPECT_EQ(Pixel(sd, 214, 94), (std::array<int, 3> { 255, 255, 255 }));
}

TEST(GuiApplicationGL, ResizeRebuildsMainTarget)
{
	Env &env = GetEnv();
	Graphics::Renderer *r = env.app.GetRenderer();
	Graphics::RenderTarget *before = env.app.GetRenderTarget();

	// A resize event with the size unchanged keeps the target.
	SDL_Event ev = {};
	ev.type = SDL_WINDOWEVENT;
	ev.window.event = SDL_WINDOWEVENT_RESIZED;
	ev.window.windowID = SDL_GetWindowID(r->GetSDLWindow());
	env.app.RouteEvent(ev);
	EXPECT_EQ(env.app.GetRenderTarget(), before);

	SDL_SetWindowSize(r->GetSDLWindow(), 400, 300);
	SDL_PumpEvents();
	env.app.RouteEvent(ev);
	ASSERT_EQ(r->GetWindowWidth(), 400);
	EXPECT_EQ(env.app.GetRenderTarget()->GetDesc().width, 400);
	EXPECT_EQ(env.app.GetRenderTarget()->GetDesc().height, 300);

	SDL_SetWindowSize(r->GetSDLWindow(), W, H);
	SDL_PumpEvents();
	env.app.RouteEvent(ev);
	EXPECT_EQ(env.app.GetRenderTarget()->GetDesc().width, W);
}

TEST(GuiApplicationGL, EventsFollowUiCapture)
{
	Env &env = GetEnv();
	Input::Manager *input = env.app.GetInput();
	ImGuiIO &io = ImGui::GetIO();

	SDL_Event key = {};
	key.type = SDL_KEYDOWN;
	key.key.keysym.sym = SDLK_g;
	SDL_Event click = {};
	click.type = SDL_MOUSEBUTTONDOWN;
	click.button.button = SDL_BUTTON_LEFT;

	struct Case {
		bool wantKeyboard, wantMouse, inputCaptures;
		bool keyReachesInput, clickReachesInput;
	};
	const Case cases[] = {
		{ false, false, false, true, true },
		{ true, false, false, false, true },
		{ false, true, false, true, false },
		{ false, true, true, true, true }, // the input system's own mouse capture wins
		{ true, true, false, false, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.wantKeyboard << c.wantMouse << c.inputCaptures);
		input->keyState.clear();
		input->mouseButton = {};
		input->mouseCaptured = c.inputCaptures;
		io.WantCaptureKeyboard = c.wantKeyboard;
		io.WantCaptureMouse = c.wantMouse;
		env.app.RouteEvent(key);
		env.app.RouteEvent(click);
		EXPECT_EQ(input->keyState.count(SDLK_g) != 0, c.keyReachesInput);
		EXPECT_EQ(input->mouseButton[SDL_BUTTON_LEFT] != 0, c.clickReachesInput);
	}
	input->mouseCaptured = false;
	io.WantCaptureKeyboard = false;
	io.WantCaptureMouse = false;

	// A quit event stops the loop and still reaches the UI and input without a crash.
	SDL_Event quit = {};
	quit.type = SDL_QUIT;
	env.app.RouteEvent(quit);
	EXPECT_FALSE(env.app.IsRunning());
}
