/*
 * Exposes a faction to scripts as a set of attributes, each answered by a small getter that takes
 * the receiver from stack slot 1 and pushes one value. Plain text and number members share two
 * templates, while values that need conversion or a fallback have their own functions.
 * RegisterClass ties the attribute names to the getters.
 */
#include "lua/bindings/LuaFaction.h"

#include "lua/bindings/LuaSystemPath.h"

template <>
const char *LuaObject<Faction>::s_type = "Faction";

namespace {
	Faction *Self(lua_State *) { return LuaObject<Faction>::CheckFromLua(1); }

	// The member pointer is a template argument, so each instantiation is an ordinary function
	// without captured state, which is what a luaL_Reg entry can hold.
	template <std::string Faction::*Field>
	int l_string(lua_State *l)
	{
		lua_pushstring(l, (Self(l)->*Field).c_str());
		return 1;
	}

	template <double Faction::*Field>
	int l_number(lua_State *l)
	{
		lua_pushnumber(l, Self(l)->*Field);
		return 1;
	}

	int l_id(lua_State *l)
	{
		lua_pushnumber(l, double(Self(l)->idx));
		return 1;
	}

	int l_has_homeworld(lua_State *l)
	{
		lua_pushboolean(l, Self(l)->hasHomeworld);
		return 1;
	}

	// The path is pushed whatever hasHomeworld says; scripts tell the two cases apart by that
	// attribute.
	int l_homeworld(lua_State *l)
	{
		LuaObject<SystemPath>::PushToLua(Self(l)->homeworld);
		return 1;
	}

	int l_radius(lua_State *l)
	{
		lua_pushnumber(l, Self(l)->GetInfluenceRadius());
		return 1;
	}

	int l_police_ship(lua_State *l)
	{
		Faction *f = Self(l);
		// A faction that names no police ship flies the standard one from now on.
		if (f->police_ship.empty())
			f->police_ship = "sinonatrix_police";
		lua_pushstring(l, f->police_ship.c_str());
		return 1;
	}

	int l_colour(lua_State *l)
	{
		const Color &c = Self(l)->colour;
		lua_createtable(l, 0, 4);
		// Channels stay whole numbers from 0 to 255 and are not scaled to fractions: a full red
		// arrives as r = 255.
		const std::pair<const char *, uint8_t> parts[] = { { "r", c.r }, { "g", c.g }, { "b", c.b }, { "a", c.a } };
		for (const auto &[key, value] : parts) {
			lua_pushnumber(l, value);
			lua_setfield(l, -2, key);
		}
		return 1;
	}
} // namespace

template <>
void LuaObject<Faction>::RegisterClass()
{
	static const luaL_Reg attrs[] = {
		{ "name", l_string<&Faction::name> },
		{ "id", l_id },
		{ "descriptionShort", l_string<&Faction::description_short> },
		{ "description", l_string<&Faction::description> },
		{ "hasHomeworld", l_has_homeworld },
		{ "homeworld", l_homeworld },
		{ "foundingDate", l_number<&Faction::foundingDate> },
		{ "expansionRate", l_number<&Faction::expansionRate> },
		{ "radius", l_radius },
		{ "militaryName", l_string<&Faction::military_name> },
		{ "policeName", l_string<&Faction::police_name> },
		{ "policeShip", l_police_ship },
		{ "colour", l_colour },
		{ nullptr, nullptr },
	};
	LuaObjectBase::CreateClass(s_type, nullptr, nullptr, attrs, nullptr);
}
