#pragma once
// Opening a web address from a script: only http and https addresses, handed as one argument to
// the desktop's opener program (no shell is involved, so the address cannot become a command).

#include <string>

namespace KxGui {

	// An http(s) address without spaces or control characters.
	bool IsOpenableURL(const std::string &url);
	// Starts opener with the address as its only argument and reaps it in the background; false
	// (and a log line) for an address that is not openable or an opener that cannot start.
	bool OpenURL(const std::string &url, const char *opener = "xdg-open");

} // namespace KxGui
