#pragma once
// Keys of the material texture slots the scene graph binds: the hash of each slot's name in the
// shader definitions.

#include "graphics/shaders/Shader.h"

#include <cstdint>

namespace SceneGraph::TextureSlots {

	inline constexpr uint64_t texture0 = Graphics::OGL::HashName("texture0");
	inline constexpr uint64_t diffuse = Graphics::OGL::HashName("diffuse");
	inline constexpr uint64_t pattern = Graphics::OGL::HashName("pattern");
	inline constexpr uint64_t color = Graphics::OGL::HashName("color");

	static_assert(texture0 == 0x57BE0DF964D4350Cull, "slot key of texture0");

} // namespace SceneGraph::TextureSlots
