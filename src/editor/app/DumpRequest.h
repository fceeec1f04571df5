#pragma once
// What the command-line dump needs of the command line, read through CommandLine and
// StartOptions: the flag "--dump", the system address (the first four positional arguments after
// the program path) and the output file ("-o=file" or "--output=file", else "dump.json").

#include <cstdint>
#include <string>
#include <vector>

class CommandLine;

namespace Editor {

	struct DumpRequest {
		bool dump = false; // "--dump" was given
		int32_t sectorX = 0, sectorY = 0, sectorZ = 0;
		uint32_t systemIndex = 0;
		std::string output = "dump.json";

		static DumpRequest FromCommandLine(const CommandLine &cmd);
		static DumpRequest Parse(const std::vector<std::string> &args); // args[0]: the program
		static DumpRequest Parse(int argc, char **argv);
	};

	// True when the token starts (after white space) with something that reads as a number.
	bool IsNumberToken(const std::string &token);

} // namespace Editor
