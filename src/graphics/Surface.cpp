#include "graphics/Surface.h"

#include "core/Log.h"
#include "filesystem/FileSystem.h"

#include <SDL_image.h>

#include <climits>
#include <stdexcept>

SDLSurfacePtr LoadSurfaceFromFile(const std::string &path)
{
	RefCountedPtr<FileSystem::FileData> data;
	try {
		data = FileSystem::gameDataFiles.ReadFile(path);
	} catch (const std::invalid_argument &) {
		// An absolute name or one that climbs out of the data folder names no game data.
	}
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
