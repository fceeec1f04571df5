#pragma once
// Window dumps for the editor's drawing tests: the frame just drawn, read back as RGB rows from
// the top, and the few measures the tests take of it.

#include "graphics/Renderer.h"
#include "graphics/ScreendumpState.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace EditorTest {

	using Rgb = std::array<int, 3>;

	// A window dump, top row first.
	struct Image {
		int width = 0, height = 0;
		std::vector<uint8_t> rgb;
		Rgb At(int x, int y) const
		{
			const size_t i = (size_t(y) * width + x) * 3;
			return { rgb[i], rgb[i + 1], rgb[i + 2] };
		}
	};

	// A rectangle of window pixels, x1 and y1 excluded.
	struct Rect {
		int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
	};

	// The frame the renderer just drew (the dump's rows run from the bottom).
	inline Image Grab(Graphics::Renderer *r)
	{
		r->FlushCommandBuffers();
		Graphics::ScreendumpState sd;
		Image img;
		if (!r->Screendump(sd))
			return img;
		img.width = sd.width;
		img.height = sd.height;
		img.rgb.resize(size_t(sd.width) * sd.height * 3);
		for (int y = 0; y < sd.height; ++y)
			for (int x = 0; x < sd.width; ++x)
				for (int c = 0; c < 3; ++c)
					img.rgb[(size_t(y) * sd.width + x) * 3 + c] = sd.pixels[size_t(sd.height - 1 - y) * sd.stride + size_t(x) * sd.bpp + c];
		return img;
	}

	// Writes the image as <folder>/<name>.png when the environment variable names a folder, for
	// looking at a test's frames by eye; does nothing otherwise.
	inline void SaveForEye(const Image &img, const char *folderVariable, const std::string &name)
	{
		const char *dir = std::getenv(folderVariable);
		if (!dir || img.rgb.empty())
			return;
		if (SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t *>(img.rgb.data()), img.width, img.height, 24,
				img.width * 3, SDL_PIXELFORMAT_RGB24)) {
			IMG_SavePNG(s, (std::string(dir) + "/" + name + ".png").c_str());
			SDL_FreeSurface(s);
		}
	}

	// Pixels of the rectangle for which pred holds.
	inline int Count(const Image &img, Rect r, const std::function<bool(Rgb)> &pred)
	{
		int n = 0;
		for (int y = r.y0; y < r.y1; ++y)
			for (int x = r.x0; x < r.x1; ++x)
				n += pred(img.At(x, y)) ? 1 : 0;
		return n;
	}

	// Two colours a viewer tells apart: more than 30 apart over the three channels.
	inline bool Differs(Rgb p, Rgb q) { return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30; }

	// Pixels of the rectangle where two images of the same size differ.
	inline int CountDiffering(const Image &a, const Image &b, Rect r)
	{
		int n = 0;
		for (int y = r.y0; y < r.y1; ++y)
			for (int x = r.x0; x < r.x1; ++x)
				n += Differs(a.At(x, y), b.At(x, y)) ? 1 : 0;
		return n;
	}

} // namespace EditorTest
