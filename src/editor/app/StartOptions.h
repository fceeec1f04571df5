#pragma once
// What the editor is asked to do by its command line: the first working mode, or a dump of one
// generated star system. Deciding it apart from the application lets it be checked without one.

#include "galaxy/SystemPath.h"

#include <string>

class CommandLine;

namespace Editor {

	struct StartOptions {
		enum class Mode {
			WelcomeScreen,
			ModelViewer,
			SystemEditor,
			Dump,
		};

		Mode mode = Mode::WelcomeScreen;
		// "--dump" was given: start-up brings up no window, renderer, input or UI.
		bool dumpRun = false;
		std::string modelName; // model viewer: the model to load, may be empty
		std::string systemFile; // star-system editor: a custom-system file below the data folder, may be empty
		SystemPath dumpPath; // dump: sector and system
		std::string dumpOutput; // dump: output file, relative to the working folder
		// dump: why the address cannot be used (a number that does not fit 32 bits); empty when fine
		std::string usageError;
		// dump: tokens the run does not use, said in one line (a file name given after "--output"
		// as a token of its own, which names no file); empty when every token is used
		std::string ignoredTokens;

		// A mode that needs a window was chosen in a run that brings none up.
		bool NeedsWindowInDumpRun() const { return dumpRun && mode != Mode::Dump; }

		static StartOptions FromCommandLine(const CommandLine &cmd);
		// The dump's address (positionals 1 to 4, 0 where missing or not a number) and output
		// file (the first word of "-o=" or "--output=", else "dump.json"), whatever the mode. A
		// number that does not fit its field (signed 32 bits for the sector, unsigned 32 bits for
		// the index) reads as 0 and is described in error, when given.
		static SystemPath ReadDumpPath(const CommandLine &cmd, std::string *error = nullptr);
		static std::string ReadDumpOutput(const CommandLine &cmd);
		// The line about the tokens of a dump's command line that it does not use, or empty.
		static std::string DescribeIgnoredDumpTokens(const CommandLine &cmd);
	};

} // namespace Editor
