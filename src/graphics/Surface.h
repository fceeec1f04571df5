#pragma once
// Loading an image file of the game data into an SDL surface.

#include "graphics/SDLSurfacePtr.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Images are refused beyond this many pixels a side unless the caller gives its own bound (the
// renderer's largest texture, a window icon's size): decoding allocates the whole image first,
// so a small compressed file could otherwise ask for gigabytes.
constexpr int kMaxImageSide = 8192;

// The width and height that the header of a PNG, JPEG, BMP or GIF image declares; false for
// any other data or a header too short or damaged to tell.
bool ReadImageSize(const uint8_t *data, size_t size, int &width, int &height);

// Reads path through the game-data union (so user data and mods override the installed data)
// and decodes it with SDL_image. Null, with a logged message naming the path, when no source has
// the file, it is not a PNG, JPEG or BMP image (the formats whose size
// is known before decoding), either side is larger than maxSide, or it
// does not decode.
SDLSurfacePtr LoadSurfaceFromFile(const std::string &path, int maxSide = kMaxImageSide);
