#pragma once
// Mesa's DRI driver keeps a few blocks for the life of the process, held only by its own globals,
// and is unloaded when SDL closes the display at shut-down: the leak check of a sanitizer build then
// finds them held by nothing, and can no longer name the library they came from, so no suppression
// can list them. Kept loaded, as it is in a test whose window lives to the end of the process, the
// blocks stay held; any leak of ours is still reported.

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <string>

namespace TestSupport {

	inline bool IsDriModule(const std::string &name)
	{
		return name.size() > 7 && name.compare(name.size() - 7, 7, "_dri.so") == 0;
	}

	// For a run that shuts the display down whole: Mesa's drivers are all one library under several
	// names, loaded here with no-delete before the window opens.
	inline void PinGraphicsDriver()
	{
		std::error_code ec;
		for (const auto &entry : std::filesystem::directory_iterator("/usr/lib/x86_64-linux-gnu/dri", ec)) {
			if (IsDriModule(entry.path().filename().string())) {
				dlopen(entry.path().c_str(), RTLD_LAZY | RTLD_NODELETE);
				break;
			}
		}
	}

	// The same for a driver already loaded (a window is open): kept after the display closes.
	inline void KeepGraphicsDriverLoaded()
	{
		dl_iterate_phdr(
			[](dl_phdr_info *info, size_t, void *) {
				const std::string name = info->dlpi_name ? info->dlpi_name : "";
				if (IsDriModule(name))
					dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
				return 0;
			},
			nullptr);
	}

} // namespace TestSupport
