#pragma once
// One pattern texture of a model: the mask that places the primary, secondary and trim colours.

#include "core/RefCounted.h"
#include "graphics/Texture.h"

#include <string>

namespace SceneGraph {

	struct Pattern {
		bool smoothColor = false; // the colour map is sampled with linear filtering
		bool smoothPattern = true; // the pattern texture is sampled with linear filtering
		RefCountedPtr<Graphics::Texture> texture;
		std::string name; // the pattern's file name
	};

} // namespace SceneGraph
