#include "filesystem/OS.h"

#include "core/Log.h"
#include "filesystem/FileSystem.h"

#include <algorithm>
#include <cctype>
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
		// A locale names its language first ("fr_CA.UTF-8"); "C", "C.UTF-8" and "POSIX" name
		// none, and English stands in for them quietly.
		const char *lang = std::getenv("LANG");
		const std::string locale = lang ? lang : "";
		const std::string language = locale.substr(0, locale.find_first_of("_.@"));
		const bool letters = language.size() >= 2 && language.size() <= 3 &&
			std::all_of(language.begin(), language.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
		return letters ? language.substr(0, 2) : std::string("en");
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
