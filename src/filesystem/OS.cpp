#include "filesystem/OS.h"

#include "core/Log.h"
#include "filesystem/FileSystem.h"

#include <cfenv>
#include <cstdlib>
#include <fmt/format.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace OS {

	namespace {
		constexpr int TrappedExceptions = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
		const std::string s_noOSIdentified = "No OS Identified\n";
		// Keeps the version block of the log bounded on hosts with very long identifications.
		constexpr size_t MaxOSInfoLength = 2047;
	} // namespace

	void EarlyStartupHook() {}
	void StartupHook() {}
	void LoadingFinishedHook() {}

	const char *GetIconFilename()
	{
		return "icons/badge.png";
	}

	void EnableFPE()
	{
		// feclearexcept clears the x87 status word and the SSE status register alike.
		std::feclearexcept(TrappedExceptions);
		feenableexcept(TrappedExceptions);
	}

	void DisableFPE()
	{
		fedisableexcept(TrappedExceptions);
	}

	int32_t GetNumCores()
	{
		const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
		return count < 2 ? 1 : int32_t(count);
	}

	std::string GetOSInfoString()
	{
		struct utsname info;
		if (::uname(&info) != 0)
			return s_noOSIdentified;
		std::string text = fmt::format(
			"System Name: {}\nHost Name: {}\nRelease(Kernel) Version: {}\nKernel Build Timestamp: {}\nMachine Arch: {}\n",
			info.sysname, info.nodename, info.release, info.version, info.machine);
		if (text.size() > MaxOSInfoLength)
			text.resize(MaxOSInfoLength);
		return text;
	}

	std::string GetUserLangCode()
	{
		const char *lang = std::getenv("LANG");
		return std::string(lang ? lang : "en").substr(0, 2);
	}

	bool CanBrowseUserFolder()
	{
		return false;
	}

	void OpenUserFolderBrowser()
	{
		Log::ShowMessageBox(Log::MessageBoxIcon::Information, "Kestrix", FileSystem::userFiles.GetRoot());
	}

} // namespace OS
