#pragma once
// The textures of the frame being built. ImGui's draw lists keep each image's texture as a plain
// pointer (an ImTextureID is a Graphics::Texture pointer) until the frame is rendered, after the
// code that drew it has returned; whoever owned the texture (a script's face, a widget's render
// target rebuilt at a new size, a widget freed by a finaliser) may have let it go by then. Every
// image put into a draw list goes through FrameTexture, which holds a reference until the next frame
// begins (the frame was rendered, or dropped) or the ImGui context ends. Not at the render itself:
// the renderer's state keeps the last textures bound until the frame's buffers are swapped. Textures
// still go with their last reference once their frame is done, so one made every frame does not
// pile up.

#include <imgui.h>

#include <cstddef>

struct lua_State;

namespace Graphics {
	class Texture;
}

namespace KxGui {

	// Holds texture for the current ImGui context's frame and gives it as the id to draw; null
	// gives null (drawn untextured). A texture no reference holds (none to keep) is not held.
	ImTextureID FrameTexture(Graphics::Texture *texture);
	// The textures held for the current context's frame.
	size_t GetNumFrameTextures();

	// A script's texture argument at index: the null light userdata gives null; a light userdata
	// naming a live texture gives that texture, held for the frame; one naming none raises a Lua
	// error naming the function. A value of another type is an argument error.
	ImTextureID CheckScriptTexture(lua_State *l, int index, const char *function);
	// The same for a light userdata already checked to be one (a table's field).
	ImTextureID CheckScriptTextureValue(lua_State *l, void *id, const char *function);

	// What a frame's draw data names at its render, against what the frame holds.
	struct FrameDrawCheck {
		size_t held = 0; // textures held for the frame
		size_t unheld = 0; // draw commands naming a texture neither held nor `fonts` (null is none)
		size_t dead = 0; // of those, the ones naming no live texture: set to null (drawn untextured)
	};
	// Before the render of the current context's frame. unheld is 0 when every image went through
	// FrameTexture; a dead texture is never read, whoever forgot.
	FrameDrawCheck CheckFrameDraws(ImDrawData *data, ImTextureID fonts);

} // namespace KxGui
