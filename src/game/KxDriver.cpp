#include "game/KxDriver.h"

#include "game/Kx.h"

#include <cstdio>

namespace {
	bool IsKeyChar(char c)
	{
		return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
	}

	// "-x" and "--x" both name option x.
	std::string OptionName(const std::string &token)
	{
		if (token.rfind("--", 0) == 0)
			return token.substr(2);
		if (token.rfind("-", 0) == 0)
			return token.substr(1);
		return "";
	}
} // namespace

KxDriver::Arguments KxDriver::ParseArguments(const std::vector<std::string> &args)
{
	Arguments out;
	for (const std::string &token : args) {
		const std::string option = OptionName(token);
		if (option == "startup-only") {
			out.startupOnly = true;
			continue;
		}
		if (option == "help" || option == "h") {
			out.help = true;
			continue;
		}
		const size_t eq = token.find('=');
		bool key = eq != std::string::npos && eq > 0;
		for (size_t i = 0; key && i < eq; ++i)
			key = IsKeyChar(token[i]);
		if (!key) {
			out.error = "unknown argument \"" + token + "\"";
			return out;
		}
		out.options[token.substr(0, eq)] = token.substr(eq + 1);
	}
	return out;
}

std::string KxDriver::Usage(const std::string &program)
{
	return "usage: " + program +
		" [--startup-only] [Key=Value]...\n"
		"  Key=Value       overrides that key of config.ini for this run (ScrWidth=1280, EnableCockpit=1)\n"
		"  --startup-only  runs the loading screen alone, then quits\n";
}

int KxDriver::Start(const std::string &program, const std::vector<std::string> &args, const std::function<void()> &eachFrame)
{
	const Arguments arguments = ParseArguments(args);
	if (arguments.help) {
		std::fputs(Usage(program).c_str(), stdout);
		return 0;
	}
	if (!arguments.error.empty()) {
		std::fprintf(stderr, "%s: %s\n%s", program.c_str(), arguments.error.c_str(), Usage(program).c_str());
		return 2;
	}
	return Kx::RunApplication(arguments.options, arguments.startupOnly, eachFrame);
}
