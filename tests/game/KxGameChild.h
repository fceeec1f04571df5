#pragma once
// The game as its program runs it, in a child process: Kx::Init with the shipped data and scripts,
// frames until the main menu, a new game started the way the scripts start one, frames of the
// game loop, and the game ended again. The child reports what the test asks for on standard
// output, one line "name: value" each, and the test (in the parent) reads the lines back. Nothing
// is filled by hand: whatever works here works because the program's own start-up made it so.

#include "game/GameLoop.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "lua/LuaManager.h"
#include "support/LuaTestState.h"
#include "support/PrivateDisplay.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <unistd.h>

namespace KxGameChild {

	// A small window, no sound; the rest as the shipped configuration has it.
	inline const std::map<std::string, std::string> &Options()
	{
		static const std::map<std::string, std::string> options = { { "ScrWidth", "320" }, { "ScrHeight", "200" },
			{ "DisableSound", "1" }, { "HeadtrackingPort", "0" } };
		return options;
	}

	inline void Report(const std::string &name, const std::string &value)
	{
		std::fprintf(stdout, "%s: %s\n", name.c_str(), value.c_str());
		std::fflush(stdout);
	}

	// The results of a chunk in the game's own Lua state (LuaEval's form).
	inline std::string Script(const std::string &chunk)
	{
		return LuaEval(Lua::manager->GetLuaState(), chunk);
	}

	// Runs frames of 1/60 s until done() or the limit; false at the limit or when the loop stops.
	inline bool RunFramesUntil(const std::function<bool()> &done, int limit = 2000)
	{
		static double clock = 0.0;
		for (int i = 0; i < limit; ++i) {
			if (done())
				return true;
			clock += 1.0 / 60.0;
			if (!Kx::app->RunFrame(float(1.0 / 60.0), clock))
				return false;
		}
		return done();
	}

	template <typename T>
	bool Active()
	{
		return dynamic_cast<T *>(Kx::app->GetActiveLifecycle()) != nullptr;
	}

	inline void RunFrames(int n)
	{
		int left = n;
		RunFramesUntil([&left] { return left-- <= 0; });
	}

	// The path of a new game in the test sector, as the main menu's scripts give it.
	inline constexpr const char *kStartPath = "SystemPath.New(-17, 23, 2, 0, 1)";

	// Starts a new game through the scripts' Game.StartGame and runs frames until the game loop
	// runs; false (with a report) when it does not.
	inline bool StartGame(const std::string &path = kStartPath, const std::string &ship = "kanara")
	{
		const std::string started = Script("local Game, SystemPath = require 'Game', require 'SystemPath' Game.StartGame(" + path + ", 0, '" + ship + "')");
		if (!started.empty()) {
			Report("start", started);
			return false;
		}
		if (!RunFramesUntil([] { return Active<GameLoop>(); })) {
			Report("start", "the game loop never ran");
			return false;
		}
		RunFrames(3);
		return true;
	}

	// Ends the game through the scripts' Game.EndGame and runs frames until the main menu is back.
	inline bool EndGame()
	{
		Script("local Game = require 'Game' Game.EndGame()");
		return RunFramesUntil([] { return Active<MainMenu>(); });
	}

	// The whole run of a child: start-up to the main menu, then body, then the shut-down. The
	// process ends here with 0, or 2 when the start-up failed.
	[[noreturn]] inline void Run(const std::function<void()> &body)
	{
		int code = 0;
		try {
			Kx::Init(Options(), false);
			Kx::app->SetRunning(true); // as Application::Run does before its first frame
			if (!RunFramesUntil([] { return Active<MainMenu>(); })) {
				std::fprintf(stderr, "the main menu never ran\n");
				code = 2;
			} else {
				body();
			}
		} catch (const std::exception &e) {
			std::fprintf(stderr, "the game failed: %s\n", e.what());
			code = 2;
		}
		std::fflush(stdout);
		std::fflush(stderr);
		// The leak check and the driver's own clean-up at exit are not what these runs test.
		std::_Exit(code);
	}

	// Runs the named child test of suite in a process of its own, in the project's folder (where the
	// game finds its data) with a scratch user folder; env adds to (or unsets from) its environment.
	inline TestSupport::ProcessResult RunChild(const std::string &suite, const std::string &test, const std::string &home,
		const std::map<std::string, std::optional<std::string>> &env = {})
	{
		TestSupport::ProcessOptions options;
		options.env = env;
		options.env["HOME"] = home;
		options.env["XDG_DATA_HOME"] = home + "/share";
		options.env["XDG_CONFIG_HOME"] = home + "/config";
		options.env["KESTRIX_NO_MESSAGEBOX"] = "1";
		options.env["KESTRIX_LOCAL_DATA_ONLY"] = "1";
		options.workingDir = KX_SOURCE_DIR;
		// An undrawn run goes beside the others instead of taking its turn at the shared display
		// (tests/game/CMakeLists.txt): its game gets a display of its own, so that no other
		// game's window or pointer move comes between its pointer and its window.
		const char *undrawn = std::getenv("KX_SCENARIO_UNDRAWN");
		if (undrawn && std::string(undrawn) == "1") {
			const TestSupport::PrivateDisplay display;
			options.env["DISPLAY"] = display.Name();
			return TestSupport::RunOwnTest(suite + "." + test, options);
		}
		return TestSupport::RunOwnTest(suite + "." + test, options);
	}

	// The value a child reported under name ("" with a note when it reported none).
	inline std::string Reported(const std::string &out, const std::string &name)
	{
		const std::string key = name + ": ";
		size_t at = out.rfind("\n" + key);
		if (at == std::string::npos) {
			if (out.compare(0, key.size(), key) != 0)
				return "<not reported>";
			at = 0;
		} else {
			at += 1;
		}
		const size_t end = out.find('\n', at);
		return out.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
	}

} // namespace KxGameChild
