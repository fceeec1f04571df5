// The game program's start function run whole, as a player starts it from the command line: what
// its command line's overrides leave in the user's settings, and how a fatal script error ends it.
// Each run is a child process (this program again, one disabled child test) with a scratch user
// folder, in the project's folder where the game finds its data.

#include "core/files/GameConfig.h"
#include "game/GameLoop.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "game/KxDriver.h"
#include "filesystem/FileSystem.h"
#include "lua/LuaManager.h"
#include "KxGameChild.h"
#include "support/GraphicsDriver.h"
#include "support/LuaTestState.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

	TestSupport::ProcessResult RunChild(const std::string &test, const std::string &home, const std::string &trigger = "")
	{
		return KxGameChild::RunChild("KxDriverGL", test, home, { { "KX_TEST_TRIGGER", trigger } });
	}

	std::string ReadText(const std::string &path)
	{
		std::ifstream in(path, std::ios::binary);
		return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	}

	size_t Occurrences(const std::string &text, const std::string &part)
	{
		size_t n = 0;
		for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
			++n;
		return n;
	}

	bool AtMainMenu() { return Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); }

	// Calls a function of the module Engine from the engine's side, as the options page's
	// handlers reach it; "" or the error.
	std::string CallEngine(const char *function, const std::function<int(lua_State *)> &pushArgs)
	{
		lua_State *l = Lua::manager->GetLuaState();
		const int top = lua_gettop(l);
		luaL_getsubtable(l, LUA_REGISTRYINDEX, "CoreImports");
		lua_getfield(l, -1, "Engine");
		lua_getfield(l, -1, function);
		const int n = pushArgs(l);
		std::string out;
		if (lua_pcall(l, n, 0, 0) != LUA_OK)
			out = lua_tostring(l, -1) ? lua_tostring(l, -1) : "?";
		lua_settop(l, top);
		return out;
	}

	const char *const kOverrides[] = { "ScrWidth=640", "ScrHeight=400", "DisableSound=1", "AnyUnknownKey=1" };

	// What a file the game saved holds after a run with the overrides: each of their values.
	void ExpectOverrides(const std::string &text, const std::string &what)
	{
		for (const char *line : { "ScrWidth=640\n", "ScrHeight=400\n", "DisableSound=1\n", "AnyUnknownKey=1\n", "VSync=0\n" })
			EXPECT_NE(text.find(line), std::string::npos) << what << ": " << line << text;
	}

} // namespace

// Started with overrides: at the main menu the settings file (made by the start-up when there was
// none) is copied aside; then an option is changed and saved as the options page does, and the
// game is quit.
TEST(KxDriverGL, DISABLED_OverridesChild)
{
	TestSupport::PinGraphicsDriver();
	bool done = false;
	std::vector<std::string> args(std::begin(kOverrides), std::end(kOverrides));
	args.insert(args.end(), { "AntiAliasingMode=0", "VSync=0" });
	const int code = KxDriver::Start("kestrix", args, [&done] {
		if (done || !AtMainMenu())
			return;
		done = true;
		const std::string user = FileSystem::userFiles.GetRoot();
		std::error_code ec;
		std::filesystem::copy_file(user + "/config.ini", user + "/config-at-menu.ini", ec);
		std::printf("in force: %d %s\n", Kx::config->Int("", "ScrWidth", 0), Kx::config->String("", "AnyUnknownKey").c_str());
		std::printf("set: %s\n", CallEngine("SetDisplaySpeedLines", [](lua_State *l) { lua_pushboolean(l, 1); return 1; }).c_str());
		std::printf("save: %s\n", CallEngine("SaveSettings", [](lua_State *) { return 0; }).c_str());
		std::fflush(stdout);
		Kx::RequestQuit();
	});
	std::fflush(stdout);
	std::_Exit(code == 0 ? 3 : code); // the driver ends the process itself after a game
}

// The overrides of the command line win for the run and become part of "config.ini" at its next
// save, whichever save that is: the start-up's first file when there was none, else the options'
// save after another change. A file with no change to save is left alone at start-up.
TEST(KxDriverGL, CommandLineOverridesAreWrittenAtTheNextSave)
{
	for (const bool existing : { false, true }) {
		const std::string what = existing ? "over an existing file" : "with no file";
		TestSupport::TempDir home;
		const std::string user = home.Path() + "/share/kestrix";
		if (existing)
			home.Write("share/kestrix/config.ini", "ScrWidth=1024\nVSync=1\n\n[Custom]\nmine=kept\n");
		const TestSupport::ProcessResult r = RunChild("DISABLED_OverridesChild", home.Path());
		const std::string all = r.out + r.err;
		EXPECT_EQ(r.exitCode, 0) << what << "\n"
								 << all;
		EXPECT_NE(r.out.find("in force: 640 1\n"), std::string::npos) << what << "\n"
																	  << all;
		EXPECT_NE(r.out.find("set: \nsave: \n"), std::string::npos) << what << "\n"
																	<< all;

		const std::string atMenu = ReadText(user + "/config-at-menu.ini");
		const std::string saved = ReadText(user + "/config.ini");
		if (existing) {
			EXPECT_EQ(atMenu, "ScrWidth=1024\nVSync=1\n\n[Custom]\nmine=kept\n") << "the start-up had nothing to save";
			EXPECT_NE(saved.find("mine=kept\n"), std::string::npos) << saved;
		} else {
			EXPECT_NE(atMenu.find("ScrHeight=400\n"), std::string::npos) << "the start-up made the file\n"
																		 << atMenu;
			ExpectOverrides(atMenu, what + ", made by the start-up");
		}
		EXPECT_NE(saved.find("SpeedLines=1\n"), std::string::npos) << "the change was saved\n"
																   << saved;
		ExpectOverrides(saved, what + ", saved by the options");
	}
}

// A script error where the game ends the program (a timer's function, a handler of the UI): the
// run is ended by the error's own fatal message and nothing else, with status 1. The child is
// given two minutes (by the alarm signal) to end; a hang shows as being killed by it.
TEST(KxDriverGL, DISABLED_FatalScriptChild)
{
	TestSupport::PinGraphicsDriver();
	const std::string trigger = std::getenv("KX_TEST_TRIGGER") ? std::getenv("KX_TEST_TRIGGER") : "";
	int stage = 0;
	int framesAfter = 0;
	const int code = KxDriver::Start("kestrix", { "ScrWidth=480", "ScrHeight=360", "DisableSound=1", "AntiAliasingMode=0", "VSync=0" },
		[&] {
			lua_State *l = Lua::manager ? Lua::manager->GetLuaState() : nullptr;
			if (stage == 0 && AtMainMenu()) {
				stage = 1;
				::alarm(120);
				std::string error;
				if (trigger == "ui")
					error = LuaEval(l, "require('KxGui').handlers.mainMenu = function() error('a UI handler raised') end");
				else
					error = LuaEval(l, "local Game, SystemPath = require 'Game', require 'SystemPath' "
									   "Game.StartGame(SystemPath.New(-17, 23, 2, 0, 1), 0, 'kanara')");
				std::printf("armed: %s\n", error.c_str());
				std::fflush(stdout);
			} else if (stage == 1 && trigger != "ui" && Kx::game && dynamic_cast<GameLoop *>(Kx::app->GetActiveLifecycle())) {
				stage = 2;
				const std::string error = LuaEval(l, "local Game, Timer = require 'Game', require 'Timer' "
													 "Timer:CallAt(Game.time + 0.05, function() error('a timer raised') end)");
				std::printf("timer: %s\n", error.c_str());
				std::fflush(stdout);
			} else if (stage > 0 && ++framesAfter > 3000) {
				std::printf("the error never ended the run\n");
				std::fflush(stdout);
				Kx::RequestQuit();
			}
		});
	std::fflush(stdout);
	std::_Exit(code == 0 ? 3 : code);
}

TEST(KxDriverGL, FatalScriptErrorEndsTheRunOnceWithStatusOne)
{
	struct Case {
		const char *trigger;
		const char *message;
	};
	for (const Case &c : { Case { "timer", "a timer raised" }, Case { "ui", "a UI handler raised" } }) {
		TestSupport::TempDir home;
		const std::string user = home.Path() + "/share/kestrix";
		const TestSupport::ProcessResult r = RunChild("DISABLED_FatalScriptChild", home.Path(), c.trigger);
		const std::string all = r.out + r.err;
		EXPECT_EQ(r.exitCode, 1) << c.trigger << "\n"
								 << all;
		EXPECT_NE(r.out.find("armed: \n"), std::string::npos) << c.trigger << "\n"
															  << all;
		if (std::string(c.trigger) == "timer") {
			EXPECT_NE(r.out.find("timer: \n"), std::string::npos) << all;
		}
		EXPECT_EQ(Occurrences(r.err, "Fatal: "), 1u) << c.trigger << "\n"
													 << all;
		EXPECT_NE(r.err.find("Fatal: "), std::string::npos) << all;
		if (const size_t at = r.err.find("Fatal: "); at != std::string::npos) {
			EXPECT_NE(r.err.find(c.message, at), std::string::npos) << c.trigger << "\n"
																	<< all;
		}
		EXPECT_EQ(all.find("Frame instance deletion"), std::string::npos) << c.trigger << "\n"
																		  << all;
		// The first message reached the log file too.
		const std::string log = ReadText(user + "/output.txt");
		EXPECT_EQ(Occurrences(log, "Fatal:"), 1u) << c.trigger << "\n"
												  << log;
		EXPECT_NE(log.find(c.message), std::string::npos) << c.trigger;
	}
}
