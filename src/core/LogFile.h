#pragma once
// The name of the process-wide log's file, for messages that send the user to read it. Apart
// from Log.h, which nearly every file includes.

#include <string>

namespace Log {

	// The name given to the SetLogFile of GetLog() that opened its current file (a name in the
	// user folder); empty while the log writes to no file.
	std::string GetLogFileName();

} // namespace Log
