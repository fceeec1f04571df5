#pragma once
// What the command-line dump needs of the command line: the flag "--dump", the system address
// (the first four positional arguments after the program path) and the output file.
//
// A token is an option when it does not read as a number and starts with "-"; its name is the
// token without its leading dashes, so "-dump" and "--dump" are the same flag. An option with
// "=" is a named value ("--output=file"); the token after a flag is never its value. Every other
// token (negative numbers included) is positional; numbers that do not parse read as 0.

#include <cstdint>
#include <string>
#include <vector>

namespace Editor {

	struct DumpRequest {
		bool dump = false; // "--dump" was given
		int32_t sectorX = 0, sectorY = 0, sectorZ = 0;
		uint32_t systemIndex = 0;
		std::string output = "dump.json"; // "-o=file" or "--output=file"

		static DumpRequest Parse(const std::vector<std::string> &args); // args[0]: the program
		static DumpRequest Parse(int argc, char **argv);
	};

	// True when the token starts (after white space) with something that reads as a number.
	bool IsNumberToken(const std::string &token);

} // namespace Editor
