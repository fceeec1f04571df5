#include "graphics/Surface.h"

#include "core/Log.h"
#include "filesystem/FileSystem.h"

#include <SDL_image.h>

#include <climits>

SDLSurfacePtr LoadSurfaceFromFile(const std::string &path)
{
	RefCountedPtr<FileSystem::FileData> data = FileSystem::gameDataFiles.ReadFile(path);
	if (!data) {
		Log::LogPrintf(Log::Severity::Info, "LoadSurfaceFromFile: %s: could not read file\n", path);
		return SDLSurfacePtr();
	}
	if (data->GetSize() > uint64_t(INT_MAX)) {
		Log::LogPrintf(Log::Severity::Info, "LoadSurfaceFromFile: %s: %s\n", path, "file too large");
		return SDLSurfacePtr();
	}
	SDL_RWops *rw = SDL_RWFromConstMem(data->GetData(), int(data->GetSize()));
	SDL_Surface *surface = rw ? IMG_Load_RW(rw, 1) : nullptr;
	if (!surface) {
		Log::LogPrintf(Log::Severity::Info, "LoadSurfaceFromFile: %s: %s\n", path, SDL_GetError());
		return SDLSurfacePtr();
	}
	return SDLSurfacePtr::WrapNew(surface);
}
