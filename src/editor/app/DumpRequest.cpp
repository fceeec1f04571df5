/*
 * Gathers the dump settings into one struct: both Parse overloads reduce their input to a
 * CommandLine and end in FromCommandLine, which leaves the address and output rules to
 * StartOptions.
 */
#include "editor/app/DumpRequest.h"

#include "editor/CommandLine.h"
#include "editor/app/StartOptions.h"

namespace Editor {

	bool IsNumberToken(const std::string &token)
	{
		return CommandLine::IsNumber(token);
	}

	DumpRequest DumpRequest::FromCommandLine(const CommandLine &cmd)
	{
		DumpRequest request;
		request.dump = cmd.HasFlag("--dump");
		const SystemPath path = StartOptions::ReadDumpPath(cmd);
		request.sectorX = path.sectorX;
		request.sectorY = path.sectorY;
		request.sectorZ = path.sectorZ;
		request.systemIndex = path.systemIndex;
		request.output = StartOptions::ReadDumpOutput(cmd);
		return request;
	}

	DumpRequest DumpRequest::Parse(const std::vector<std::string> &args)
	{
		return FromCommandLine(CommandLine(args));
	}

	DumpRequest DumpRequest::Parse(int argc, char **argv)
	{
		// The range includes argv[0], so the program path stays at index 0 as the vector overload
		// expects.
		return Parse(std::vector<std::string>(argv, argv + argc));
	}

} // namespace Editor
