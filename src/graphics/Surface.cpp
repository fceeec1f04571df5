/*
 * Reads the pixel size out of an image's header and decodes the file into an SDL surface only if
 * that size is within the caller's bound. The file's bytes are held in memory throughout: the
 * header parser looks at them first, then SDL_image decodes the same buffer. A refusal at any step
 * logs a message and gives a null surface.
 */
#include "graphics/Surface.h"

#include "core/Log.h"
#include "filesystem/FileSystem.h"

#include <SDL_image.h>

#include <climits>
#include <cstring>
#include <stdexcept>

namespace {
	// Values are put together byte by byte, so the result depends neither on the machine's byte
	// order nor on alignment. The bytes 01 2C give 300 through BE16. The callers check the bounds.
	uint32_t BE16(const uint8_t *p) { return (uint32_t(p[0]) << 8) | p[1]; }
	uint32_t BE32(const uint8_t *p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
	uint32_t LE16(const uint8_t *p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
	uint32_t LE32(const uint8_t *p) { return LE16(p) | (LE16(p + 2) << 16); }

	// The frame header of a JPEG stream: walk the marker segments up to the first SOFn.
	bool ReadJpegSize(const uint8_t *data, size_t size, int &width, int &height)
	{
		// Starts past the two-byte start-of-image marker that ReadImageSize has matched.
		size_t at = 2;
		while (at + 4 <= size) {
			if (data[at] != 0xFF) return false;
			const uint8_t marker = data[at + 1];
			if (marker == 0xFF) { // fill byte
				++at;
				continue;
			}
			if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length
				at += 2;
				continue;
			}
			// The length counts its own two bytes but not the marker's, so anything below 2 is
			// damaged, and the next segment lies 2 + length further on.
			const size_t length = BE16(data + at + 2);
			if (length < 2) return false;
			// C4, C8 and CC lie in the same range but are not frame headers; reading a size from
			// them would give nonsense.
			const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
			if (frame) {
				// The width ends at byte at + 8, so nine bytes must be present; a length of 7
				// covers itself, the precision byte and both sizes.
				if (at + 9 > size || length < 7) return false;
				height = int(BE16(data + at + 5));
				width = int(BE16(data + at + 7));
				return true;
			}
			at += 2 + length;
		}
		return false;
	}
} // namespace

bool ReadImageSize(const uint8_t *data, size_t size, int &width, int &height)
{
	if (!data) return false;
	if (size >= 24 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(data + 12, "IHDR", 4) == 0) {
		const uint32_t w = BE32(data + 16), h = BE32(data + 20);
		// Larger values would turn negative as int and slip under the maxSide test.
		if (w > uint32_t(INT_MAX) || h > uint32_t(INT_MAX)) return false;
		width = int(w);
		height = int(h);
		return true;
	}
	if (size >= 26 && data[0] == 'B' && data[1] == 'M') {
		// The first 14 bytes are the file header; the next field tells which layout follows.
		const uint32_t header = LE32(data + 14);
		if (header == 12) { // the old OS/2 header with 16-bit sizes
			width = int(LE16(data + 18));
			height = int(LE16(data + 20));
			return true;
		}
		const int32_t w = int32_t(LE32(data + 18)), h = int32_t(LE32(data + 22));
		// A negative height marks rows stored top down.
		if (w < 0 || h == INT32_MIN) return false;
		width = w;
		height = h < 0 ? -h : h;
		return true;
	}
	if (size >= 4 && data[0] == 0xFF && data[1] == 0xD8) return ReadJpegSize(data, size, width, height);
	return false;
}

SDLSurfacePtr LoadSurfaceFromFile(const std::string &path, int maxSide)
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
	// SDL takes the buffer's length as an int.
	if (data->GetSize() > uint64_t(INT_MAX)) {
		Log::LogPrintf(Log::Severity::Info, "LoadSurfaceFromFile: %s: %s\n", path, "file too large");
		return SDLSurfacePtr();
	}
	// Checked before decoding, which allocates the whole image at once.
	int width = 0, height = 0;
	if (!ReadImageSize(reinterpret_cast<const uint8_t *>(data->GetData()), size_t(data->GetSize()), width, height)) {
		Log::LogPrintf(Log::Severity::Info, "LoadSurfaceFromFile: %s: %s\n", path, "not a PNG, JPEG or BMP image");
		return SDLSurfacePtr();
	}
	if (width > maxSide || height > maxSide) {
		Log::LogPrintf(Log::Severity::Info, "LoadSurfaceFromFile: %s: the image is %dx%d pixels, larger than %d pixels a side\n",
			path, width, height, maxSide);
		return SDLSurfacePtr();
	}
	// The stream reads straight from data's buffer without copying, so data must stay referenced
	// until decoding ends.
	SDL_RWops *rw = SDL_RWFromConstMem(data->GetData(), int(data->GetSize()));
	// The 1 makes SDL_image close the stream, whether or not decoding succeeds.
	SDL_Surface *surface = rw ? IMG_Load_RW(rw, 1) : nullptr;
	if (!surface) {
		Log::LogPrintf(Log::Severity::Info, "LoadSurfaceFromFile: %s: %s\n", path, SDL_GetError());
		return SDLSurfacePtr();
	}
	// What the decoder made is what counts, should a header have told otherwise.
	if (surface->w > maxSide || surface->h > maxSide) {
		Log::LogPrintf(Log::Severity::Info, "LoadSurfaceFromFile: %s: the image is %dx%d pixels, larger than %d pixels a side\n",
			path, surface->w, surface->h, maxSide);
		SDL_FreeSurface(surface);
		return SDLSurfacePtr();
	}
	return SDLSurfacePtr::WrapNew(surface);
}
