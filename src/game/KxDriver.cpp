/*
 * Turns command-line arguments into one run of the game. Parsing stops at the first bad argument
 * and hands back its message; Start then answers help or the error itself, and only a clean parse
 * reaches Kx::RunApplication.
 */
#include "game/KxDriver.h"

#include "game/Kx.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
	bool IsKeyChar(char c)
	{
		return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
	}

	// "-x" and "--x" both name option x.
	std::string OptionName(const std::string &token)
	{
		// The longer prefix goes first, since "--x" also begins with "-". A token without a dash
		// gives "", which matches no option.
		if (token.rfind("--", 0) == 0)
			return token.substr(2);
		if (token.rfind("-", 0) == 0)
			return token.substr(1);
		return "";
	}

	// The seconds of "--fixed-frame-time": from a millisecond to a second. Less than a
	// millisecond or more than a second a frame is no test of the game a player has.
	bool ParseFrameTime(const std::string &text, double &seconds)
	{
		if (text.empty())
			return false;
		char *end = nullptr;
		const double value = std::strtod(text.c_str(), &end);
		// The number must fill the whole text, so "0.5s" is refused. NaN would slip through both
		// range comparisons; isfinite stops it.
		if (end != text.c_str() + text.size() || !std::isfinite(value) || value < 0.001 || value > 1.0)
			return false;
		seconds = value;
		return true;
	}
} // namespace

KxDriver::Arguments KxDriver::ParseArguments(const std::vector<std::string> &args)
{
	Arguments out;
	for (size_t i = 0; i < args.size(); ++i) {
		const std::string &token = args[i];
		const std::string option = OptionName(token);
		if (option == "startup-only") {
			out.startupOnly = true;
			continue;
		}
		if (option == "fixed-frame-time" || option.rfind("fixed-frame-time=", 0) == 0) {
			// "--fixed-frame-time=S" or "--fixed-frame-time S"
			const bool joined = option.size() > 16;
			// The bare name has 16 characters, so anything longer has its "=" at index 16 and its
			// value from 17. An empty value after "=" is refused by ParseFrameTime.
			if (!joined && i + 1 >= args.size()) {
				out.error = "\"" + token + "\" wants the seconds of a frame";
				return out;
			}
			// The separate form consumes the next token whatever it is: "--fixed-frame-time
			// --help" complains about "--help".
			const std::string value = joined ? option.substr(17) : args[++i];
			if (!ParseFrameTime(value, out.fixedFrameTime)) {
				out.error = "\"" + value + "\" is no frame time: seconds from 0.001 to 1 (0.0166667 for 60 frames a second)";
				return out;
			}
			continue;
		}
		if (option == "help" || option == "h") {
			out.help = true;
			continue;
		}
		// Only the first "=" splits: "A=b=c" sets A to "b=c", and "A=" sets it empty. A dash is no
		// key character, so a mistyped "--foo=1" is reported as unknown.
		const size_t eq = token.find('=');
		bool key = eq != std::string::npos && eq > 0;
		for (size_t i = 0; key && i < eq; ++i)
			key = IsKeyChar(token[i]);
		if (!key) {
			out.error = "unknown argument \"" + token + "\"";
			return out;
		}
		// A key given twice keeps its last value.
		out.options[token.substr(0, eq)] = token.substr(eq + 1);
	}
	return out;
}

std::string KxDriver::Usage(const std::string &program)
{
	return "usage: " + program +
		" [--startup-only] [--fixed-frame-time=SECONDS] [Key=Value]...\n"
		"  Key=Value                   sets that key of config.ini over the file (ScrWidth=1280, EnableCockpit=1); the\n"
		"                              game's next save of its settings writes it to the file\n"
		"  --startup-only              runs the loading screen alone, then quits\n"
		"  --fixed-frame-time=SECONDS  test mode: each frame advances the game by SECONDS (0.0166667: 60 frames a\n"
		"                              second), however long it took; the game then plays alike on any machine\n";
}

int KxDriver::Start(const std::string &program, const std::vector<std::string> &args, const std::function<void()> &eachFrame)
{
	const Arguments arguments = ParseArguments(args);
	// Help wins over an error found after it, but an earlier bad argument ends the parse before
	// help is seen.
	if (arguments.help) {
		std::fputs(Usage(program).c_str(), stdout);
		return 0;
	}
	if (!arguments.error.empty()) {
		std::fprintf(stderr, "%s: %s\n%s", program.c_str(), arguments.error.c_str(), Usage(program).c_str());
		return 2;
	}
	// Returns only with status 1, after an exception; a run that ends normally exits the process
	// inside.
	return Kx::RunApplication(arguments.options, arguments.startupOnly, eachFrame, arguments.fixedFrameTime);
}
