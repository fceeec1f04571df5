/*
 * Tests writing a raw pixel dump as a PNG and loading surfaces from data files. The screenshot
 * tests make a small dump with known pixels and write it in a child process whose user folder is a
 * temporary one; the parent then reads the child's printed result and the files left behind. The
 * surface test runs in this process and looks at reference counts and logged load failures.
 */
#include "graphics/Screenshot.h"
#include "graphics/Surface.h"

#include "support/TestData.h"
#include "support/ChildScenario.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace Graphics;

namespace {
	// Rows are packed without padding, so three pixels of three bytes give a stride of 9. bpp may
	// be at most 4, because that many bytes are copied from a four-entry array.
	ScreendumpState Dump(int w, int h, int bpp)
	{
		ScreendumpState sd;
		sd.width = w;
		sd.height = h;
		sd.bpp = bpp;
		sd.stride = w * bpp;
		sd.pixels.reset(new uint8_t[size_t(sd.stride) * h]);
		// Pixel (x, y) of the dump (row 0 at the bottom) holds x, 10 + y, 20 + x + y and, with
		// four bytes, 99.
		for (int y = 0; y < h; ++y)
			for (int x = 0; x < w; ++x) {
				uint8_t *p = sd.pixels.get() + y * sd.stride + x * bpp;
				const uint8_t values[4] = { uint8_t(x), uint8_t(10 + y), uint8_t(20 + x + y), 99 };
				std::memcpy(p, values, size_t(bpp));
			}
		return sd;
	}

	// Writes the dump under name and prints "saved=<0|1>" and the log lines.
	int Shoot(const char *name, int bpp)
	{
		TestSupport::LogCapture log;
		const bool saved = WriteScreenshot(Dump(3, 2, bpp), name);
		std::printf("saved=%d\n", int(saved));
		for (const std::string &line : log.lines)
			std::printf("log=%s\n", line.c_str());
		// The exit code is 0 even when the save was refused. The outcome travels on stdout, so a
		// nonzero code means that the child itself broke down.
		return 0;
	}

	const TestSupport::Scenario s_shot3("shot-3", [] { return Shoot("three.png", 3); });
	const TestSupport::Scenario s_shot4("shot-4", [] { return Shoot("four.png", 4); });
	const TestSupport::Scenario s_shotEscape("shot-escape", [] { return Shoot("../escape.png", 3); });
	const TestSupport::Scenario s_shotTwo("shot-2", [] { return Shoot("two.png", 2); });

	TestSupport::ProcessResult RunIn(const TestSupport::TempDir &home, const std::string &scenario)
	{
		home.MakeDir("kestrix");
		TestSupport::ProcessOptions options;
		// Both variables point at the temporary folder, so the user folder is found there
		// whichever of them is consulted.
		options.env["HOME"] = home.Path();
		options.env["XDG_DATA_HOME"] = home.Path();
		return TestSupport::RunScenario(scenario, options);
	}
} // namespace

TEST(Screenshot, RowsAreFlippedAndWrittenAsRgb)
{
	for (const char *which : { "3", "4" }) {
		SCOPED_TRACE(which);
		TestSupport::TempDir home;
		const TestSupport::ProcessResult result = RunIn(home, std::string("shot-") + which);
		ASSERT_EQ(result.exitCode, 0) << result.err;
		const std::string file = which[0] == '3' ? "three.png" : "four.png";
		EXPECT_NE(result.out.find("saved=1"), std::string::npos) << result.out;
		EXPECT_NE(result.out.find("log=Screenshot screenshots/" + file + " saved"), std::string::npos) << result.out;

		SDL_Surface *png = IMG_Load((home / ("kestrix/screenshots/" + file)).c_str());
		ASSERT_NE(png, nullptr) << IMG_GetError();
		EXPECT_EQ(png->w, 3);
		EXPECT_EQ(png->h, 2);
		EXPECT_EQ(png->format->BytesPerPixel, 3);
		// Converting to RGB24 fixes the byte order as R, G, B, so the pixels can be compared as
		// bytes.
		SDL_Surface *rgb = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_RGB24, 0);
		const uint8_t *top = static_cast<const uint8_t *>(rgb->pixels);
		const uint8_t *bottom = top + rgb->pitch;
		// The image's first row is the dump's last (y = 1).
		const uint8_t topRight[3] = { 2, 11, 23 };
		// Dump pixel (0, 0) holds 0, 10, 20 and must start the second image row. Pixel (2, 1)
		// holds 2, 11, 20 + 2 + 1 = 23 and lies 2 * 3 = 6 bytes into the first.
		const uint8_t bottomLeft[3] = { 0, 10, 20 };
		EXPECT_EQ(std::memcmp(top + 6, topRight, 3), 0);
		EXPECT_EQ(std::memcmp(bottom, bottomLeft, 3), 0);
		SDL_FreeSurface(rgb);
		SDL_FreeSurface(png);
		EXPECT_FALSE(home.Exists("kestrix/screenshots/" + file + ".tmp"));
	}
}

TEST(Screenshot, RefusedDumpsAreNotReportedAsSaved)
{
	for (const char *scenario : { "shot-escape", "shot-2" }) {
		SCOPED_TRACE(scenario);
		TestSupport::TempDir home;
		const TestSupport::ProcessResult result = RunIn(home, scenario);
		ASSERT_EQ(result.exitCode, 0) << result.err;
		EXPECT_NE(result.out.find("saved=0"), std::string::npos) << result.out;
		// A success line ends in " saved". A refusal must have more text after "not saved", or
		// this search would match it as well.
		EXPECT_EQ(result.out.find(" saved\n"), std::string::npos) << result.out;
		EXPECT_NE(result.out.find("not saved"), std::string::npos) << result.out;
		EXPECT_FALSE(home.Exists("kestrix/escape.png"));
	}
}

TEST(Surface, LoadsThroughTheDataUnionAndCountsReferences)
{
	GraphicsTest::GameData data;
	data.Write("icons/dot.png", GraphicsTest::MakePng(2, 2, 6, std::vector<uint8_t>(16, 7)));
	SDLSurfacePtr a = LoadSurfaceFromFile("icons/dot.png");
	SDLSurfacePtr b = LoadSurfaceFromFile("icons/dot.png");
	ASSERT_TRUE(a);
	ASSERT_TRUE(b);
	// Loading the same file twice gives two separate surfaces, each with its own count.
	EXPECT_NE(a.Get(), b.Get());
	EXPECT_EQ(a->refcount, 1);
	{
		SDLSurfacePtr copy = a;
		EXPECT_EQ(a->refcount, 2);
		// A move hands the reference over: the count stays at 2 and the source pointer becomes
		// empty.
		SDLSurfacePtr moved = std::move(copy);
		EXPECT_EQ(a->refcount, 2);
		EXPECT_FALSE(copy);
	}
	EXPECT_EQ(a->refcount, 1);
	EXPECT_EQ(b->refcount, 1);

	TestSupport::LogCapture log;
	EXPECT_FALSE(LoadSurfaceFromFile("icons/none.png"));
	EXPECT_EQ(log.Count("LoadSurfaceFromFile: icons/none.png: could not read file"), 1);
	// This file can be read but not decoded, so only the start of the message is compared.
	data.Write("icons/bad.png", "\x89PNG garbage");
	EXPECT_FALSE(LoadSurfaceFromFile("icons/bad.png"));
	EXPECT_EQ(log.Count("LoadSurfaceFromFile: icons/bad.png: "), 1);
}
