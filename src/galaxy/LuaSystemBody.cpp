/*
 * Exposes SystemBody to Lua scripts as a class of read-only looking attributes, each backed by a
 * small getter. RegisterClass hands the getter table to LuaObjectBase, and a getter takes the body
 * from the first stack slot through Body and pushes one value.
 */
#include "galaxy/LuaSystemBody.h"

#include "core/EnumNameTable.h"

template <>
const char *LuaObject<SystemBody>::s_type = "SystemBody";

namespace {
	// Reads stack slot 1, so a getter has to call it before anything disturbs that slot.
	SystemBody *Body(lua_State *) { return LuaObject<SystemBody>::CheckFromLua(1); }

	int l_get_name(lua_State *l)
	{
		lua_pushstring(l, Body(l)->name.c_str());
		return 1;
	}

	int l_get_index(lua_State *l)
	{
		lua_pushinteger(l, lua_Integer(Body(l)->GetPath().bodyIndex));
		return 1;
	}

	int l_get_seed(lua_State *l)
	{
		lua_pushinteger(l, lua_Integer(Body(l)->seed));
		return 1;
	}

	int l_get_type(lua_State *l)
	{
		// A type that has no name in the enum table reads as nil in the script.
		const char *name = EnumNameTable::GetString("BodyType", Body(l)->type);
		if (name)
			lua_pushstring(l, name);
		else
			lua_pushnil(l);
		return 1;
	}

	int l_get_superType(lua_State *l)
	{
		const char *name = EnumNameTable::GetString("BodySuperType", Body(l)->GetSuperType());
		if (name)
			lua_pushstring(l, name);
		else
			lua_pushnil(l);
		return 1;
	}

	int l_get_parent(lua_State *l)
	{
		LuaObject<SystemBody>::PushToLua(Body(l)->GetParent());
		return 1;
	}

	int l_get_population(lua_State *l)
	{
		// Converted from fixed point, as a Lua number holds no fixed value.
		lua_pushnumber(l, Body(l)->population.ToDouble());
		return 1;
	}
} // namespace

template <>
void LuaObject<SystemBody>::RegisterClass()
{
	static const luaL_Reg attrs[] = {
		{ "name", l_get_name },
		{ "index", l_get_index },
		{ "seed", l_get_seed },
		{ "type", l_get_type },
		{ "superType", l_get_superType },
		{ "parent", l_get_parent },
		{ "population", l_get_population },
		{ nullptr, nullptr },
	};
	LuaObjectBase::CreateClass(s_type, nullptr, nullptr, attrs, nullptr);
}
