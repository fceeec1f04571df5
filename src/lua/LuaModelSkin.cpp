/*
 * Lets scripts create, change and save model skins held by value in Lua userdata. Each method
 * fetches the skin from argument 1 and works on it in place, and the setters leave that same
 * userdata as their result so calls can be chained. Saving and loading go through a serializer
 * pair registered under the class's type name.
 */
#include "lua/LuaModelSkin.h"
#include "lua/LuaUtils.h"

#include "core/Random.h"
#include "lua/LuaColor.h"
#include "lua/LuaRandom.h"

#include <stdexcept>
#include <vector>

template <>
const char *LuaObject<SceneGraph::ModelSkin>::s_type = "SceneGraph.ModelSkin";

namespace {

	using SceneGraph::ModelSkin;

	// Raises a Lua error unless argument 1 is a live ModelSkin, so callers use the result without
	// a null test.
	ModelSkin *Self(lua_State *) { return LuaObject<ModelSkin>::CheckFromLua(1); }

	// A decal slot from Lua: 0 to 3; anything else is the script's error, reported as one.
	unsigned DecalIndex(lua_State *l, int arg)
	{
		const lua_Integer index = kx_lua_opt_int32(l, arg, 0);
		// Tested while still signed: -1 cast to unsigned first would become a huge slot number.
		if (index < 0 || index >= lua_Integer(ModelSkin::kMaxDecals))
			return unsigned(luaL_argerror(l, arg, "decal index must be 0 to 3"));
		return unsigned(index);
	}

	int l_new(lua_State *)
	{
		LuaObject<ModelSkin>::PushToLua(ModelSkin());
		return 1;
	}

	int l_get_colors(lua_State *l)
	{
		// A copy: each push allocates, and a finaliser run there may set the skin's colours.
		const std::vector<Color> colors = Self(l)->GetColors();
		lua_createtable(l, 3, 0);
		int i = 1;
		for (const Color &c : colors) {
			LuaColor::PushToLua(l, c);
			lua_rawseti(l, -2, i++);
		}
		return 1;
	}

	int l_set_colors(lua_State *l)
	{
		ModelSkin *skin = Self(l);
		luaL_checktype(l, 2, LUA_TTABLE);
		// Starting from the current colours keeps those the table omits: { trim = c } replaces
		// only colors[2]. The skin is written once, after the loop, so a bad colour value raises
		// its error with the skin unchanged.
		std::vector<Color> colors = skin->GetColors();
		colors.resize(3);
		const char *const fields[3] = { "primary", "secondary", "trim" };
		for (int i = 0; i < 3; ++i) {
			lua_getfield(l, 2, fields[i]);
			if (!lua_isnil(l, -1)) colors[size_t(i)] = *LuaColor::CheckFromLua(l, -1);
			lua_pop(l, 1);
		}
		skin->SetColors(colors);
		lua_settop(l, 1);
		return 1;
	}

	int l_set_random_colors(lua_State *l)
	{
		ModelSkin *skin = Self(l);
		Random *rand = LuaObject<Random>::CheckFromLua(2);
		skin->SetRandomColors(*rand);
		lua_settop(l, 1);
		return 1;
	}

	int l_set_decal(lua_State *l)
	{
		ModelSkin *skin = Self(l);
		const std::string name = luaL_checkstring(l, 2);
		// A bad slot raises its error before SetDecal runs, leaving the skin as it was.
		skin->SetDecal(name, DecalIndex(l, 3));
		lua_settop(l, 1);
		return 1;
	}

	int l_clear_decal(lua_State *l)
	{
		ModelSkin *skin = Self(l);
		skin->ClearDecal(DecalIndex(l, 2));
		lua_settop(l, 1);
		return 1;
	}

	int l_clear_decals(lua_State *l)
	{
		Self(l)->ClearDecals();
		lua_settop(l, 1);
		return 1;
	}

	int l_set_label(lua_State *l)
	{
		ModelSkin *skin = Self(l);
		skin->SetLabel(luaL_checkstring(l, 2));
		lua_settop(l, 1);
		return 1;
	}

	bool Serialize(lua_State *, Json &out)
	{
		// The serializer finds its value on top of the stack; another type gives null here,
		// reported as false instead of a Lua error.
		const ModelSkin *skin = LuaObject<ModelSkin>::GetFromLua(-1);
		if (!skin) return false;
		skin->SaveToJson(out);
		return true;
	}

	// A malformed skin throws SavedGameCorruptException, which the serializer passes on.
	bool Deserialize(lua_State *, const Json &in)
	{
		// Loaded into a local first, so a failed load pushes nothing.
		ModelSkin skin;
		skin.LoadFromJson(in);
		LuaObject<ModelSkin>::PushToLua(skin);
		return true;
	}

} // namespace

template <>
void LuaObject<SceneGraph::ModelSkin>::RegisterClass()
{
	static const luaL_Reg methods[] = {
		{ "New", l_new },
		{ "GetColors", l_get_colors },
		{ "SetColors", l_set_colors },
		{ "SetRandomColors", l_set_random_colors },
		{ "SetDecal", l_set_decal },
		{ "ClearDecal", l_clear_decal },
		{ "ClearDecals", l_clear_decals },
		{ "SetLabel", l_set_label },
		{ nullptr, nullptr },
	};
	LuaObjectBase::CreateClass(s_type, nullptr, methods, nullptr, nullptr);
	// Saves store this type name as "cpp_class" and loading looks the deserializer up by it, so
	// renaming the class orphans skins already saved.
	LuaObjectBase::RegisterSerializer(s_type, Serialize, Deserialize);
}
