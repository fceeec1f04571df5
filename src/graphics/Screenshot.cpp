/*
 * Turns a raw pixel dump into a PNG file. The dump and the file name are checked before anything
 * is allocated or created, then the rows are copied upside down into a 24-bit surface, which
 * SDL_image encodes into an atomic file writer. The new file takes its place only at the final
 * Commit.
 */
#include "graphics/Screenshot.h"

#include "core/Log.h"
#include "filesystem/FileSystem.h"
#include "graphics/SDLSurfacePtr.h"

#include <SDL_image.h>

#include <cstring>
#include <stdexcept>

namespace Graphics {

	bool WriteScreenshot(const ScreendumpState &sd, const char *fileName)
	{
		const int b = sd.bpp;
		if (b != 3 && b != 4) {
			Log::LogPrintf(Log::Severity::Info, "Screenshot %s not saved: %d bytes per pixel are not supported\n", fileName, b);
			return false;
		}
		// The stride may exceed the packed row, for example 16 bytes for 5 pixels of 3 bytes, but
		// must not be less than those 15.
		if (!sd.pixels || sd.width <= 0 || sd.height <= 0 || sd.stride < sd.width * b) {
			Log::LogPrintf(Log::Severity::Info, "Screenshot %s not saved: the dump holds no complete image\n", fileName);
			return false;
		}

		std::string relative, full;
		try {
			relative = FileSystem::JoinPathBelow("screenshots", fileName);
			full = FileSystem::JoinPathBelow(FileSystem::userFiles.GetRoot(), relative);
		} catch (const std::invalid_argument &e) {
			Log::LogPrintf(Log::Severity::Info, "Screenshot %s not saved: %s\n", fileName, e.what());
			return false;
		}

		SDLSurfacePtr surface = SDLSurfacePtr::WrapNew(
			SDL_CreateRGBSurface(0, sd.width, sd.height, 24, 0x0000ff, 0x00ff00, 0xff0000, 0));
		if (!surface) {
			Log::LogPrintf(Log::Severity::Info, "Screenshot %s not saved: %s\n", relative, SDL_GetError());
			return false;
		}

		uint8_t *dst = static_cast<uint8_t *>(surface->pixels);
		for (int i = 0; i < sd.height; ++i) {
			const uint8_t *srcRow = sd.pixels.get() + size_t(i) * sd.stride;
			// Row 0 of a 3-row dump lands in row 2. Each side steps by its own row size, since the
			// surface's pitch can include padding.
			uint8_t *dstRow = dst + size_t(sd.height - 1 - i) * surface->pitch;
			if (b == 3) {
				std::memcpy(dstRow, srcRow, size_t(sd.width) * 3);
			} else {
				for (int x = 0; x < sd.width; ++x)
					std::memcpy(dstRow + x * 3, srcRow + x * b, 3);
			}
		}

		FileSystem::userFiles.MakeDirectory("screenshots");
		FileSystem::AtomicFileWriter out(full);
		if (!out.GetStream()) {
			Log::LogPrintf(Log::Severity::Info, "Screenshot %s not saved: the file could not be opened for writing\n", relative);
			return false;
		}
		// SDL_FALSE leaves the stream open when the SDL wrapper is closed, because the writer
		// still needs it for Commit. The final 1 below makes IMG_SavePNG_RW close the wrapper.
		SDL_RWops *rw = SDL_RWFromFP(out.GetStream(), SDL_FALSE);
		bool written = rw && IMG_SavePNG_RW(surface.Get(), rw, 1) == 0;
		// Commit is reached only after a successful encode, so a partial PNG is not put in place.
		written = written && out.Commit();
		if (!written) {
			Log::LogPrintf(Log::Severity::Info, "Screenshot %s not saved: %s\n", relative, SDL_GetError());
			return false;
		}
		Log::LogPrintf(Log::Severity::Info, "Screenshot %s saved\n", relative);
		return true;
	}

} // namespace Graphics
