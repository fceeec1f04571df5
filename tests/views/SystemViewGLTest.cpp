// The system map view drawn for real: the current system with the player's orbit and the
// planned one in their colours, and another system over the sky alone (no stars of this
// neighbourhood behind it), the background's own settings kept.

#include "SystemViewSupport.h"
#include "support/GuiTestEnv.h"
#include "app/GuiApplication.h"
#include "galaxy/background/Container.h"
#include "galaxy/background/GameServices.h"
#include "galaxy/systemmap/SystemMapViewport.h"
#include "graphics/Renderer.h"
#include "graphics/ScreendumpState.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

using namespace SystemViewTest;

namespace {
	constexpr int W = 320, H = 240;

	using Env = GuiTest::Env<GuiApplication>;
	Env &GetEnv() { return GuiTest::SharedEnv<GuiApplication>({ W, H, false, false }, "system view test"); }

	using Pixel = std::array<int, 3>;

	Pixel At(const Graphics::ScreendumpState &sd, int x, int y)
	{
		const uint8_t *p = sd.pixels.get() + size_t(sd.height - 1 - y) * sd.stride + size_t(x) * sd.bpp;
		return { p[0], p[1], p[2] };
	}

	int Count(const Graphics::ScreendumpState &sd, const std::function<bool(const Pixel &)> &pred)
	{
		int n = 0;
		for (int y = 0; y < H; ++y)
			for (int x = 0; x < W; ++x)
				n += pred(At(sd, x, y)) ? 1 : 0;
		return n;
	}

	bool IsGreen(const Pixel &p) { return p[1] > 120 && p[0] < 40 && p[2] < 40; }
	bool IsBlue(const Pixel &p) { return p[2] > 120 && p[0] < 40 && p[1] < 40; }
	bool IsBright(const Pixel &p) { return p[0] > 45 && p[1] > 45; }

	class SystemViewGL : public Fixture {
	protected:
		void SetUp() override
		{
			r = GetEnv().app.GetRenderer();
			Background::GameServices::Get().amountOfBackgroundStars.Fill("test", [] { return 0.04f; });
			Fixture::SetUp();
			// The world's background, drawn with the window's renderer.
			context.renderer = r;
			space->RefreshBackground();
			ASSERT_NE(space->GetBackground(), nullptr);
		}
		void TearDown() override
		{
			Fixture::TearDown();
			Background::GameServices::Get().amountOfBackgroundStars.Clear();
		}

		Graphics::ScreendumpState Frame(SystemView &view)
		{
			r->SetRenderTarget(nullptr);
			r->SetViewport(Graphics::ViewportExtents(0, 0, W, H));
			r->ClearScreen(Color(255, 0, 255, 255), true); // the view clears it again
			r->BeginFrame();
			view.Update();
			view.Draw3D();
			r->FlushCommandBuffers();
			Graphics::ScreendumpState sd;
			EXPECT_TRUE(r->Screendump(sd));
			r->EndFrame();
			r->SwapBuffers();
			return sd;
		}

		Graphics::Renderer *r = nullptr;
	};
} // namespace

TEST_F(SystemViewGL, TheCurrentSystemIsDrawnWithThePlayersAndThePlannersOrbits)
{
	SystemView view(&game, r, nullptr);
	SystemMapViewport *map = view.GetViewport();
	// The system's own orbits and bodies in red; the player's green, the plan's blue.
	map->colors[SystemMapViewport::SYSTEMBODY_ORBIT] = Color(255, 0, 0, 255);
	map->colors[SystemMapViewport::SYSTEMBODY] = Color(255, 0, 0, 255);
	map->colors[SystemMapViewport::PLAYER_ORBIT] = Color(0, 255, 0, 255);
	map->colors[SystemMapViewport::PLANNER_ORBIT] = Color(0, 0, 255, 255);
	const uint32_t flags = space->GetBackground()->GetDrawFlags();

	Graphics::ScreendumpState sd = Frame(view);
	ASSERT_TRUE(view.IsViewingCurrentSystem());
	ASSERT_EQ(sd.width, W);
	// Cleared to black first: no magenta is left.
	EXPECT_EQ(Count(sd, [](const Pixel &p) { return p[0] > 200 && p[2] > 200 && p[1] < 50; }), 0);
	const int green = Count(sd, IsGreen);
	EXPECT_GT(green, 100) << "the player's orbit, 1 AU across the middle of the view";
	EXPECT_EQ(Count(sd, IsBlue), 0) << "nothing planned yet";
	// The stars of this neighbourhood stand behind the current system.
	EXPECT_GT(Count(sd, IsBright), 0);
	EXPECT_EQ(space->GetBackground()->GetDrawFlags(), flags);

	// A burn that raises the orbit: the planned orbit shows outside the player's.
	planner.AddDv(TransferPlanner::kPrograde, 5000.0);
	sd = Frame(view);
	EXPECT_GT(Count(sd, IsBlue), 100);
	EXPECT_GT(Count(sd, IsGreen), 50);
	// The raised orbit reaches farther out than the player's: two lines, not one.
	auto reach = [&sd](const std::function<bool(const Pixel &)> &pred) {
		double far = 0.0;
		for (int y = 0; y < H; ++y)
			for (int x = 0; x < W; ++x)
				if (pred(At(sd, x, y)))
					far = std::max(far, std::hypot(x - W / 2.0, y - H / 2.0));
		return far;
	};
	EXPECT_GT(reach(IsBlue), reach(IsGreen) + 5.0);
}

TEST_F(SystemViewGL, AnotherSystemIsDrawnOverTheSkyboxAlone)
{
	SystemView view(&game, r, nullptr);
	SystemMapViewport *map = view.GetViewport();
	map->colors[SystemMapViewport::PLAYER_ORBIT] = Color(0, 255, 0, 255);
	const uint32_t flags = space->GetBackground()->GetDrawFlags();
	ASSERT_TRUE(flags & Background::Container::DRAW_STARS);

	game.selected = other->GetPath();
	const Graphics::ScreendumpState sd = Frame(view);
	ASSERT_FALSE(view.IsViewingCurrentSystem());
	// The sky's dark blue behind the map, no stars and no player's orbit.
	EXPECT_EQ(Count(sd, IsBright), 0);
	EXPECT_GT(Count(sd, [](const Pixel &p) { return p[2] > p[0] && p[2] >= 8; }), W * H / 2);
	EXPECT_EQ(Count(sd, IsGreen), 0);
	// The world's background keeps its own flags.
	EXPECT_EQ(space->GetBackground()->GetDrawFlags(), flags);

	// Back to the current system: the stars again.
	game.selected = system->GetPath();
	EXPECT_GT(Count(Frame(view), IsBright), 0);
}
