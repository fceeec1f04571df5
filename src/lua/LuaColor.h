#pragma once
// Colours as Lua tables { r = , g = , b = , a = } with channels in [0, 1].

#include "core/Color.h"
#include "lua/LuaValueBinding.h"

// The Lua value type "Color": a full userdata holding exactly one Color (bytes r, g, b, a).
// Arithmetic makes new values; channel assignment and the instance call change a value in place.
// CheckFromLua raises "Color expected, got <type>"; GetFromLua gives null instead.
class LuaColor : public LuaValueType::Binding<LuaColor, Color> {
public:
	static const char *const s_type; // "Color"

	// The metatype, its methods and metamethods, the global "Color" and the JSON serializer.
	static void Register(lua_State *l);
};

inline void LuaPush(lua_State *l, const Color &c) { LuaColor::PushToLua(l, c); }
inline void LuaPull(lua_State *l, int index, Color &out) { out = *LuaColor::CheckFromLua(l, index); }

// Pushes a new table with the colour's four channels as numbers.
void PushColorTable(lua_State *l, const Color4f &c);
void PushColorTable(lua_State *l, const Color &c); // each byte / 255

// Reads the table at index (0 for a channel that is not a number; a nil "a" is opaque) and leaves
// the stack as it was. The byte form clamps each channel × 255 to [0, 255], so 1.2 stays full
// rather than wrapping round to a dark value.
Color4f PullColorTable(lua_State *l, int index, const Color4f &);
Color PullColorTable(lua_State *l, int index, const Color &);

// Convenience forms: PullColorTable<Color>(l, 1).
template <typename T>
T PullColorTable(lua_State *l, int index)
{
	return PullColorTable(l, index, T());
}
