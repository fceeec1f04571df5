/*
 * Turns the parsed command line into a StartOptions value without needing the application.
 * FromCommandLine picks one mode, the model viewer ahead of the system editor and both ahead of a
 * dump, and for a dump it calls the three public readers. Numbers go through ReadBounded and names
 * through ReadWord; problems are handed back as text instead of stopping the program.
 */
#include "editor/app/StartOptions.h"

#include "editor/CommandLine.h"

#include <fmt/format.h>

#include <climits>
#include <cstdint>
#include <sstream>

using namespace Editor;

namespace {

	// The leading integer of a token: 0 for text that does not begin with a number; false when it
	// is a number outside [lo, hi] (or too long for 64 bits).
	bool ReadBounded(const std::string &token, int64_t lo, int64_t hi, int64_t &out)
	{
		out = 0;
		std::istringstream in(token);
		long long value = 0;
		in >> value;
		// Extraction fails both for plain text and for a number too long for 64 bits, and IsNumber
		// tells the two apart: "abc" gives true with out at 0, twenty nines give false. "12abc"
		// does not fail and reads as 12.
		if (in.fail())
			return !CommandLine::IsNumber(token);
		if (value < lo || value > hi)
			return false;
		out = value;
		return true;
	}

	std::string ReadWord(std::istringstream in)
	{
		std::string word;
		in >> word;
		return word;
	}

} // namespace

StartOptions StartOptions::FromCommandLine(const CommandLine &cmd)
{
	StartOptions opts;
	// Recorded even when another mode wins below, which is the case NeedsWindowInDumpRun detects.
	opts.dumpRun = cmd.HasFlag("--dump");

	if (cmd.HasFlag("-mv") || cmd.HasFlag("--modelviewer")) {
		opts.mode = Mode::ModelViewer;
		opts.modelName = ReadWord(cmd.Param({ "-mv", "--modelviewer" }, ""));
	} else if (cmd.HasFlag("--system")) {
		opts.mode = Mode::SystemEditor;
		opts.systemFile = cmd.GetPositional(1);
	} else if (opts.dumpRun) {
		opts.mode = Mode::Dump;
		opts.dumpPath = ReadDumpPath(cmd, &opts.usageError);
		opts.dumpOutput = ReadDumpOutput(cmd);
		opts.ignoredTokens = DescribeIgnoredDumpTokens(cmd);
	}
	return opts;
}

SystemPath StartOptions::ReadDumpPath(const CommandLine &cmd, std::string *error)
{
	static const char *const kFields[4] = { "sector x", "sector y", "sector z", "system index" };
	int64_t values[4] = {};
	// Positional 0 is passed over. 3000000000 is refused as a sector, whose limit is 2147483647,
	// but accepted as the index. Only the first misfit is described, and the loop goes on so that
	// the other fields are still read.
	for (int i = 0; i < 4; ++i) {
		const bool index = i == 3;
		const std::string token = cmd.GetPositional(size_t(i) + 1);
		if (!ReadBounded(token, index ? 0 : INT32_MIN, index ? int64_t(UINT32_MAX) : INT32_MAX, values[i]) && error &&
			error->empty())
			*error = "The " + std::string(kFields[i]) + " " + token + " of --dump does not fit " +
				(index ? "an unsigned" : "a signed") + " 32-bit number.";
	}
	return SystemPath(int32_t(values[0]), int32_t(values[1]), int32_t(values[2]), uint32_t(values[3]));
}

std::string StartOptions::ReadDumpOutput(const CommandLine &cmd)
{
	return ReadWord(cmd.Param({ "-o", "--output" }, "dump.json"));
}

std::string StartOptions::DescribeIgnoredDumpTokens(const CommandLine &cmd)
{
	const std::vector<std::string> &args = cmd.GetArguments();
	std::string line;
	// An output option without "=" is a flag, and the name after it a positional nobody reads.
	for (size_t i = 1; i < args.size(); ++i) {
		const std::string &token = args[i];
		if (CommandLine::IsNumber(token) || token.empty() || token[0] != '-' || token.find('=') != std::string::npos)
			continue;
		const std::string_view name = CommandLine::StripDashes(token);
		if (name != "o" && name != "output")
			continue;
		// The next token counts as the intended value unless it is another option: "out.json", an
		// empty token and the number "-2" do, "--dump" does not.
		const bool valueFollows = i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-' || CommandLine::IsNumber(args[i + 1]));
		if (valueFollows)
			return fmt::format("{} takes its file joined by \"=\" ({}={}): the token \"{}\" is ignored, and the dump goes to {}",
				token, token, args[i + 1], args[i + 1], ReadDumpOutput(cmd));
		// Kept rather than returned, so a later output option that is followed by a value still
		// gives the more precise message.
		line = fmt::format("{} takes its file joined by \"=\" ({}=<file>): the dump goes to {}", token, token, ReadDumpOutput(cmd));
	}
	// The address is positionals 1 to 4; more are read by nothing.
	const std::vector<std::string> &positionals = cmd.GetPositionals();
	if (line.empty() && positionals.size() > 5) {
		std::string extra;
		for (size_t i = 5; i < positionals.size(); ++i)
			extra += (extra.empty() ? "\"" : " \"") + positionals[i] + "\"";
		line = fmt::format("--dump takes four numbers (sector x, y, z and the system index): {} {} ignored, and the dump goes to {}",
			extra, positionals.size() > 6 ? "are" : "is", ReadDumpOutput(cmd));
	}
	return line;
}
