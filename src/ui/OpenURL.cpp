/*
 * Checks a web address and then hands it to an opener program found through PATH, without waiting
 * for that program to finish.
 */
#include "ui/OpenURL.h"

#include "core/Log.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <thread>

extern char **environ;

namespace KxGui {

	bool IsOpenableURL(const std::string &url)
	{
		std::string scheme;
		const size_t colon = url.find("://");
		if (colon == std::string::npos)
			return false;
		for (size_t i = 0; i < colon; ++i)
			scheme += char(std::tolower(static_cast<unsigned char>(url[i])));
		if (scheme != "http" && scheme != "https")
			return false;
		if (url.size() == colon + 3)
			return false; // no host
		for (unsigned char c : url)
			if (c <= 0x20 || c == 0x7f)
				return false;
		return true;
	}

	bool OpenURL(const std::string &url, const char *opener)
	{
		if (!IsOpenableURL(url)) {
			Log::Warning("Not opening \"{}\": only http and https addresses are opened", url);
			return false;
		}
		std::string arg0 = opener, arg1 = url;
		char *argv[] = { arg0.data(), arg1.data(), nullptr };
		pid_t pid = 0;
		if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) {
			Log::Warning("Could not start {} to open {}", opener, url);
			return false;
		}
		// An exited child stays a zombie until it is waited for; the detached thread does that
		// without blocking the caller.
		std::thread([pid] {
			int status = 0;
			waitpid(pid, &status, 0);
		}).detach();
		return true;
	}

} // namespace KxGui
