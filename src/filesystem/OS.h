#pragma once
// The few services whose implementation depends on the host system, so that callers need no
// conditionals. This is the POSIX implementation.

#include <cstdint>
#include <string>

namespace OS {

	void EarlyStartupHook(); // first step of application start-up; nothing to do here
	void StartupHook(); // second step of application start-up; nothing to do here
	void LoadingFinishedHook(); // end of the start-up screen; nothing to do here

	const char *GetIconFilename(); // "icons/badge.png", a path in the game data

	// Traps for invalid operations, division by zero and overflow (underflow and inexact stay
	// masked). EnableFPE clears those flags first, so an earlier exception does not trap at once.
	void EnableFPE();
	void DisableFPE();

	int32_t GetNumCores(); // online processors, at least 1
	std::string GetOSInfoString(); // multi-line host description for the log, ends with "\n"
	std::string GetUserLangCode(); // the language of LANG ("fr" of "fr_CA.UTF-8"); "en" when LANG names none ("C.UTF-8")

	bool CanBrowseUserFolder(); // false: no file browser is opened on this platform
	// Tells the user where the user folder is, in an information box; returns when it is closed.
	void OpenUserFolderBrowser();

} // namespace OS
