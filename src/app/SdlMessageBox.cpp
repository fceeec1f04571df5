/*
 * Gives the log a handler that turns its icon into an SDL flag and shows the box, writing to
 * standard error when SDL reports failure.
 */
#include "app/SdlMessageBox.h"

#include "core/Log.h"

#include <SDL.h>

#include <cstdio>

void InstallSdlMessageBoxHandler()
{
	Log::SetMessageBoxHandler("InstallSdlMessageBoxHandler", [](Log::MessageBoxIcon icon, const std::string &title, const std::string &text) {
		Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
		if (icon == Log::MessageBoxIcon::Error)
			flags = SDL_MESSAGEBOX_ERROR;
		else if (icon == Log::MessageBoxIcon::Warning)
			flags = SDL_MESSAGEBOX_WARNING;
		if (SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr) != 0) {
			// Without a display the message must still reach someone.
			const bool hasLineEnd = !text.empty() && text.back() == '\n';
			// Text that already ends in a line feed gets no second one, so SDL's reason starts its
			// own line either way.
			std::fprintf(stderr, "%s: %s%s(no message box: %s)\n", title.c_str(), text.c_str(), hasLineEnd ? "" : "\n", SDL_GetError());
			std::fflush(stderr);
		}
	});
}
