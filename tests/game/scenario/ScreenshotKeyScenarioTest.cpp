// The screenshot key as a pilot uses it: Ctrl+PrintScreen on the main menu, Ctrl+keypad * in the
// world view and Ctrl+PrintScreen on the system map each write "screenshots/screenshot-<time>.png"
// in the user folder, holding the frame on the screen: as big as the window, with its colours and
// lit pixels, and matching a read-back of that same frame; the log says it was saved, once.

#include "ScenarioPlay.h"
#include "ScenarioSystemMap.h"

#include "filesystem/FileSystem.h"
#include "game/GameLoop.h"
#include "game/Kx.h"
#include "game/KxApp.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using Scenario::Image;
using Scenario::Play;

namespace {
	namespace fs = std::filesystem;

	// The pictures the screenshot key wrote (the scenario's own frames have other names).
	std::vector<fs::path> KeyShots()
	{
		std::vector<fs::path> found;
		std::error_code ec;
		for (const auto &entry : fs::directory_iterator(FileSystem::userFiles.GetRoot() + "/screenshots", ec))
			if (entry.path().filename().string().rfind("screenshot-", 0) == 0)
				found.push_back(entry.path());
		return found;
	}

	// Lines of the game's log file (in the user folder) about the key's pictures: those that say one
	// was saved (that one, when named), and those that say one was not.
	struct Said {
		int saved = 0, failed = 0;
	};
	Said Logged(const std::string &name = "screenshot-")
	{
		std::ifstream in(FileSystem::userFiles.GetRoot() + "/output.txt");
		Said said;
		for (std::string line; std::getline(in, line);) {
			if (line.find("Screenshot ") == std::string::npos || line.find("screenshot-") == std::string::npos)
				continue;
			said.saved += line.find("Screenshot screenshots/" + name) != std::string::npos && line.ends_with(" saved");
			said.failed += line.find("not saved") != std::string::npos;
		}
		return said;
	}

	// A PNG as an image, rows from the top (empty when it cannot be read).
	Image LoadPng(const fs::path &file)
	{
		Image image;
		SDL_Surface *png = IMG_Load(file.c_str());
		if (!png)
			return image;
		SDL_Surface *rgb = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_RGB24, 0);
		SDL_FreeSurface(png);
		if (!rgb)
			return image;
		image.width = rgb->w;
		image.height = rgb->h;
		image.rgb.resize(size_t(rgb->w) * rgb->h * 3);
		for (int y = 0; y < rgb->h; ++y)
			std::memcpy(&image.rgb[size_t(y) * rgb->w * 3], static_cast<const uint8_t *>(rgb->pixels) + size_t(y) * rgb->pitch,
				size_t(rgb->w) * 3);
		SDL_FreeSurface(rgb);
		return image;
	}

	// Presses the key with Ctrl held; once the picture is written (at the end of the frame that
	// handled the key), checks it against a read-back of that frame and removes it.
	void ShootWith(Play &play, const std::string &where, SDL_Scancode key)
	{
		auto before = std::make_shared<Said>();
		play.Do(where + ": no picture yet", [&play, where, before] {
			play.Check(KeyShots().empty(), where + ": no picture before the key");
			*before = Logged();
		});
		play.KeyDown(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
		play.KeyDown(key, true, KMOD_LCTRL);
		play.Step(
			where + ": the picture is written", [] { return !KeyShots().empty(); },
			[&play, where, before] {
				const Image frame = play.Shot(where + "-read-back");
				const std::vector<fs::path> shots = KeyShots();
				play.Check(shots.size() == 1, where + ": one picture: " + std::to_string(shots.size()));
				const fs::path file = shots.front();
				const std::string name = file.filename().string();
				std::error_code ec;
				fs::copy_file(file, play.GetOutputDir() + "/" + where + "-key.png", fs::copy_options::overwrite_existing, ec);
				const Image shot = LoadPng(file);
				const int w = frame.width, h = frame.height;
				play.Check(w > 0 && shot.width == w && shot.height == h,
					where + ": as big as the frame: " + std::to_string(shot.width) + "x" + std::to_string(shot.height) + " against " +
						std::to_string(w) + "x" + std::to_string(h));
				const int frameLit = int(play.Checked(where + " frame lit pixels", frame.Lit(0, 0, w, h)));
				const int frameColours = int(play.Checked(where + " frame colours", frame.Colours(0, 0, w, h)));
				play.Check(frameLit > w * h / 20 && frameColours >= 8,
					where + ": the frame on the screen shows something: " + std::to_string(frameLit) + " lit pixels, " +
						std::to_string(frameColours) + " colours");
				const int lit = shot.Lit(0, 0, w, h), colours = shot.Colours(0, 0, w, h);
				play.Check(lit >= frameLit * 9 / 10 && colours >= frameColours / 2,
					where + ": the picture shows it too: " + std::to_string(lit) + " lit pixels, " + std::to_string(colours) + " colours");
				const int differing = shot.Differing(frame, 0, 0, w, h);
				play.Check(differing <= w * h / 100, where + ": the picture is the frame: " + std::to_string(differing) + " pixels differ");
				const Said after = Logged();
				play.Check(after.saved == before->saved + 1 && Logged(name).saved >= 1 && after.failed == before->failed,
					where + ": the log says " + name + " was saved, once: " + std::to_string(after.saved - before->saved) +
						" saved, " + std::to_string(after.failed - before->failed) + " not saved");
				fs::remove(file, ec);
			},
			60);
		play.KeyDown(key, false);
		play.KeyDown(SDL_SCANCODE_LCTRL, false);
		play.Frames(2);
	}
} // namespace

TEST(ScenarioChild, DISABLED_ScreenshotKeyWritesTheFrameShown)
{
	Play play("ScreenshotKeyWritesTheFrameShown");
	play.SetDiagnosis([&play] { return "view: " + play.Lua("Game.CurrentView()") + ", pictures: " + std::to_string(KeyShots().size()); });
	play.Step(
		"main menu", [] { return Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); }, {}, 3000);
	play.Frames(30); // the menu drawn whole
	ShootWith(play, "main-menu", SDL_SCANCODE_PRINTSCREEN);

	play.NewGameFromMenu();
	play.Frames(10);
	ShootWith(play, "world-view", SDL_SCANCODE_KP_MULTIPLY);

	play.Key(SDL_SCANCODE_F3);
	play.Step("the system map, at rest", [] { return Scenario::MapAtRest(); });
	ShootWith(play, "system-map", SDL_SCANCODE_PRINTSCREEN);
	play.Run();
}

TEST(Scenario, ScreenshotKeyWritesTheFrameShown)
{
	Scenario::RunScenario("ScreenshotKeyWritesTheFrameShown");
}
