#pragma once
// The game's entry: what the driver program's main runs, and what tests that play the game run
// in a process of their own. It reads the command line, starts the game with Kx::Init, runs the
// application's main loop and ends with Kx::Quit.
//
//   kestrix [--startup-only] [--fixed-frame-time=SECONDS] [Key=Value]...
//
// Each Key=Value overrides that key of "config.ini" (the file is not changed at once, but the
// game's next save of its settings writes the overriding value, as for any other setting);
// "--startup-only" runs the loading screen alone and quits. "--fixed-frame-time" is the test
// mode: every frame advances the game by that many seconds however long it took to draw, and the
// game's random numbers start from a fixed seed, so that a run plays the same on a quiet machine
// and a loaded one (players have the wall clock and the time of day).

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace KxDriver {

	struct Arguments {
		std::map<std::string, std::string> options; // configuration overrides
		bool startupOnly = false;
		bool help = false;
		double fixedFrameTime = 0.0; // seconds a frame; 0: the wall clock
		std::string error; // not empty: the command line is refused, for this reason
	};

	// Reads the arguments after the program name. Option names may take one or two dashes; a
	// configuration override is Key=Value with a key of letters, digits and "_" (the value may be
	// empty). Anything else is an error naming the token.
	Arguments ParseArguments(const std::vector<std::string> &args);

	// The usage text, naming the program.
	std::string Usage(const std::string &program);

	// Runs the game for the arguments after the program name: 2 with the usage on the error
	// stream for a refused command line, 0 after the usage for "--help"; otherwise
	// Kx::RunApplication, which ends the process with 0 after the game, or returns 1 when the
	// start-up or the loop threw (its message on the error stream). eachFrame, when given, runs
	// at the end of every frame of the main loop (tests play the game through it).
	int Start(const std::string &program, const std::vector<std::string> &args,
		const std::function<void()> &eachFrame = {});

} // namespace KxDriver
