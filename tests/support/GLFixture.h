#pragma once
// One hidden window with the OpenGL renderer for every GL test of the program (a context per
// test would cost more than the tests), over the checkout's game data.

#include "TestData.h"
#include "core/Color.h"
#include "graphics/ScreendumpState.h"
#include "graphics/opengl/RendererOGL.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

namespace GLTest {

	constexpr int WIDTH = 64;
	constexpr int HEIGHT = 48;

	// Starts SDL's video on the display. The virtual X server can refuse a connection while it is
	// busy (seen once in a full parallel run); SDL then falls back to its offscreen driver, where
	// OpenGL cannot start, so the display is tried a few times first.
	inline void InitVideo()
	{
		for (int attempt = 0; attempt < 5; ++attempt) {
			if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 &&
				(!std::getenv("DISPLAY") || std::string(SDL_GetCurrentVideoDriver()) == "x11"))
				return;
			SDL_QuitSubSystem(SDL_INIT_VIDEO);
			SDL_Delay(200);
		}
		SDL_InitSubSystem(SDL_INIT_VIDEO); // whatever SDL finds; the renderer reports what fails
	}

	inline Graphics::RendererOGL *GetRenderer()
	{
		static GraphicsTest::GameData *data = new GraphicsTest::GameData();
		static Graphics::RendererOGL *renderer = [] {
			InitVideo();
			Graphics::Settings s;
			s.hidden = true;
			s.width = WIDTH;
			s.height = HEIGHT;
			s.title = "GL tests";
			return static_cast<Graphics::RendererOGL *>(Graphics::CreateWindowAndContext(s));
		}();
		// Another test of the program may have made a window of its own (an application's)
		// since: its context is then the current one, and this renderer would draw into it.
		static SDL_GLContext context = SDL_GL_GetCurrentContext();
		if (renderer && SDL_GL_GetCurrentContext() != context)
			SDL_GL_MakeCurrent(renderer->GetSDLWindow(), context);
		(void)data;
		return renderer;
	}

	// Closes the frame so that the next test starts from a reset state cache.
	inline void FinishFrame(Graphics::RendererOGL *r)
	{
		r->EndFrame();
		r->SwapBuffers();
	}

	// The RGB pixel at (x, y) from the bottom-left of a dump.
	inline std::array<int, 3> PixelAt(const Graphics::ScreendumpState &sd, int x, int y)
	{
		const uint8_t *p = sd.pixels.get() + size_t(y) * sd.stride + size_t(x) * 3;
		return { p[0], p[1], p[2] };
	}

	inline std::array<int, 3> RGB(int r, int g, int b) { return { r, g, b }; }

	// How many pixels of a whole-window dump are not black.
	inline int Lit(const Graphics::ScreendumpState &sd)
	{
		int n = 0;
		for (int y = 0; y < HEIGHT; ++y)
			for (int x = 0; x < WIDTH; ++x)
				n += PixelAt(sd, x, y) != RGB(0, 0, 0);
		return n;
	}

} // namespace GLTest
