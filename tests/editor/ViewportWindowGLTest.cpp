// A viewport window under Xvfb: its scene reaches the window as an image, its targets follow the
// content area's size, and mouse interaction over the image reaches the window.

#include "support/GuiTestEnv.h"
#include "app/GuiApplication.h"
#include "core/IniConfig.h"
#include "editor/ViewportWindow.h"
#include "graphics/Renderer.h"
#include "graphics/ScreendumpState.h"
#include "graphics/opengl/RendererOGL.h"
#include "ui/Instance.h"

#include <backends/imgui_impl_sdl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <optional>
#include <vector>

namespace {

	constexpr int W = 320, H = 240;

	using Env = GuiTest::Env<GuiApplication>;

	Env &GetEnv() { return GuiTest::SharedEnv<GuiApplication>({ W, H, true, true }, "viewport test"); }

	struct InputCall {
		bool clicked, released;
		ImVec2 pos;
	};

	// Clears its scene to green; an overlay button counts its presses.
	class GreenViewport : public Editor::ViewportWindow {
	public:
		explicit GreenViewport(GuiApplication *app) :
			ViewportWindow(nullptr, app) {}
		std::vector<InputCall> calls;
		int renders = 0, overlayPresses = 0;

		const char *GetWindowName() override { return "Viewport"; }
		bool OnCloseRequested() override { return false; }

	protected:
		void OnUpdate(float) override {}
		void OnRender(Graphics::Renderer *r) override
		{
			++renders;
			r->ClearScreen(Color(0, 200, 0, 255), true);
		}
		void OnHandleInput(bool clicked, bool released, ImVec2 pos) override { calls.push_back({ clicked, released, pos }); }
		void OnDraw() override
		{
			if (ImGui::Button("Overlay"))
				++overlayPresses;
		}
	};

	struct Mouse {
		ImVec2 pos { -1, -1 };
		int button = -1; // held button, -1 for none
	};

	// One frame with the viewport window at (40, 30), size given; returns the main target's
	// pixels when asked.
	std::optional<Graphics::ScreendumpState> Frame(GreenViewport &vp, ImVec2 size, Mouse mouse, bool dump = false)
	{
		Env &env = GetEnv();
		Graphics::Renderer *r = env.app.GetRenderer();
		env.app.BeginFrame();
		// Synthetic mouse state goes in after the platform backend has read the real one.
		ImGui_ImplSDL2_NewFrame();
		ImGuiIO &io = ImGui::GetIO();
		io.MousePos = mouse.pos;
		for (int b = 0; b < 3; ++b)
			io.MouseDown[b] = (b == mouse.button);
		ImGui::NewFrame();
		ImGui::SetNextWindowPos(ImVec2(40, 30), ImGuiCond_Always);
		ImGui::SetNextWindowSize(size, ImGuiCond_Always);
		vp.Update(1.0f / 60.0f);
		env.app.GetGUI()->Render();
		r->FlushCommandBuffers();
		std::optional<Graphics::ScreendumpState> sd;
		if (dump) {
			sd.emplace();
			EXPECT_TRUE(r->Screendump(*sd));
		}
		env.app.EndFrame();
		return sd;
	}

	std::array<int, 3> Pixel(const Graphics::ScreendumpState &sd, int x, int yFromTop)
	{
		const int y = sd.height - 1 - yFromTop;
		const uint8_t *p = sd.pixels.get() + size_t(y) * sd.stride + size_t(x) * sd.bpp;
		return { p[0], p[1], p[2] };
	}

} // namespace

TEST(ViewportWindowGL, SceneIsShownAndTargetsFollowTheContentSize)
{
	GreenViewport vp(&GetEnv().app);
	Frame(vp, ImVec2(200, 150), {});
	auto sd = Frame(vp, ImVec2(200, 150), {}, true);
	ASSERT_TRUE(sd);
	ASSERT_NE(vp.GetSceneTarget(), nullptr);
	EXPECT_EQ(vp.renders, 2);
	// Well inside the content area (below the title bar): the scene's green.
	const auto inside = Pixel(*sd, 140, 130);
	EXPECT_LT(inside[0], 40);
	EXPECT_GT(inside[1], 170);
	EXPECT_LT(inside[2], 40);
	// Outside the window: the main target's own clear colour, not green.
	EXPECT_LT(Pixel(*sd, 300, 220)[1], 100);

	const int w = vp.GetViewportWidth(), h = vp.GetViewportHeight();
	EXPECT_EQ(vp.GetSceneTarget()->GetDesc().width, w);
	EXPECT_EQ(vp.GetResolveTarget()->GetDesc().height, h);
	EXPECT_EQ(vp.GetResolveTarget()->GetDesc().numSamples, 0);

	// An unchanged size keeps the targets; one pixel more recreates both, once.
	const Graphics::RenderTarget *scene = vp.GetSceneTarget(), *resolve = vp.GetResolveTarget();
	Frame(vp, ImVec2(200, 150), {});
	EXPECT_EQ(vp.GetSceneTarget(), scene);
	EXPECT_EQ(vp.GetResolveTarget(), resolve);
	Frame(vp, ImVec2(201, 150), {});
	EXPECT_EQ(vp.GetViewportWidth(), w + 1);
	EXPECT_EQ(vp.GetSceneTarget()->GetDesc().width, w + 1);
	const Graphics::RenderTarget *grown = vp.GetSceneTarget();
	Frame(vp, ImVec2(201, 150), {});
	EXPECT_EQ(vp.GetSceneTarget(), grown);
}

TEST(ViewportWindowGL, MouseOverTheImageReachesTheWindow)
{
	GreenViewport vp(&GetEnv().app);
	const ImVec2 size(200, 150);
	Frame(vp, size, {});
	Frame(vp, size, {});
	ASSERT_GT(vp.GetViewportWidth(), 0);

	// Hovering reports input without a click, and leaves the mouse and keyboard to the scene.
	vp.calls.clear();
	Frame(vp, size, { ImVec2(140, 120), -1 });
	Frame(vp, size, { ImVec2(140, 120), -1 });
	ASSERT_FALSE(vp.calls.empty());
	EXPECT_FALSE(vp.calls.back().clicked);
	EXPECT_TRUE(vp.IsHovered());
	EXPECT_FALSE(ImGui::GetIO().WantCaptureMouse);

	// The right and the middle button click too (the press comes on the frame the button goes down).
	for (int button : { 1, 2, 0 }) {
		vp.calls.clear();
		Frame(vp, size, { ImVec2(140, 120), button });
		ASSERT_FALSE(vp.calls.empty()) << "button " << button;
		EXPECT_TRUE(vp.calls.back().clicked) << "button " << button;
		EXPECT_TRUE(vp.IsHeld());
		Frame(vp, size, { ImVec2(140, 120), -1 });
	}

	// A drag begun on the image and released outside it reports the release once, clamped.
	vp.calls.clear();
	Frame(vp, size, { ImVec2(140, 120), 0 });
	Frame(vp, size, { ImVec2(310, 235), 0 });
	Frame(vp, size, { ImVec2(310, 235), -1 });
	Frame(vp, size, { ImVec2(310, 235), -1 });
	int releases = 0;
	for (const InputCall &c : vp.calls)
		releases += c.released ? 1 : 0;
	EXPECT_EQ(releases, 1);
	ASSERT_GE(vp.calls.size(), 3u);
	EXPECT_TRUE(vp.calls[2].released);
	EXPECT_FLOAT_EQ(vp.calls[2].pos.x, float(vp.GetViewportWidth()));
	EXPECT_FLOAT_EQ(vp.calls[2].pos.y, float(vp.GetViewportHeight()));
}
