/*
 * Turns the command line into a start mode and the values that mode needs. Numbers and words are
 * read through string streams, so a missing or malformed number becomes 0 instead of an error.
 */
#include "editor/StartOptions.h"

#include "editor/CommandLine.h"

using namespace Editor;

namespace {

	template <typename T>
	T ReadNumber(std::istringstream in)
	{
		T value = 0;
		in >> value;
		// "12abc" gives 12, while "abc" or a number too large for T gives 0.
		return in.fail() ? T(0) : value;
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
	opts.dumpRun = cmd.HasFlag("--dump");

	// The first match wins: model viewer, then system editor, then dump. dumpRun stays set even
	// when another mode is chosen.
	if (cmd.HasFlag("-mv") || cmd.HasFlag("--modelviewer")) {
		opts.mode = Mode::ModelViewer;
		opts.modelName = ReadWord(cmd.Param({ "-mv", "--modelviewer" }, ""));
	} else if (cmd.HasFlag("--system")) {
		opts.mode = Mode::SystemEditor;
		opts.systemFile = cmd.GetPositional(1);
	} else if (opts.dumpRun) {
		opts.mode = Mode::Dump;
		opts.dumpPath = ReadDumpPath(cmd);
		opts.dumpOutput = ReadDumpOutput(cmd);
	}
	return opts;
}

SystemPath StartOptions::ReadDumpPath(const CommandLine &cmd)
{
	int32_t x = ReadNumber<int32_t>(cmd.Positional(1, 0));
	int32_t y = ReadNumber<int32_t>(cmd.Positional(2, 0));
	int32_t z = ReadNumber<int32_t>(cmd.Positional(3, 0));
	uint32_t index = ReadNumber<uint32_t>(cmd.Positional(4, 0));
	return SystemPath(x, y, z, index);
}

std::string StartOptions::ReadDumpOutput(const CommandLine &cmd)
{
	return ReadWord(cmd.Param({ "-o", "--output" }, "dump.json"));
}
