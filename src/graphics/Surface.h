#pragma once
// Loading an image file of the game data into an SDL surface.

#include "graphics/SDLSurfacePtr.h"

#include <string>

// Reads path through the game-data union (so user data and mods override the installed data)
// and decodes it with SDL_image. Null, with a logged message naming the path, when no source has
// the file or it does not decode.
SDLSurfacePtr LoadSurfaceFromFile(const std::string &path);
