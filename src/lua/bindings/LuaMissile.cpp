/*
 * Binds Missile to a Lua class: each l_ function fetches the missile from stack slot 1 and
 * forwards one call to it. RegisterClass lists these functions under their script names and
 * registers IsMissile as the test that tells a Missile from other ModelBody objects.
 */
#include "lua/bindings/LuaMissile.h"

#include "lua/bindings/LuaShip.h"

template <>
const char *LuaObject<Missile>::s_type = "Missile";

namespace {

	Missile *Self() { return LuaObject<Missile>::CheckFromLua(1); }

	int l_missile_arm(lua_State *)
	{
		Self()->Arm();
		return 0;
	}

	int l_missile_disarm(lua_State *)
	{
		Self()->Disarm();
		return 0;
	}

	// A ship Space does not hold (one made by Ship.Create) is no target: the missile would keep
	// its pointer after the collector deleted it.
	int l_missile_ai_kamikaze(lua_State *l)
	{
		Missile *m = Self();
		Ship *target = LuaObject<Ship>::GetFromLua(2);
		const bool inSpace = LuaShip::IsInSpace(target);
		if (inSpace)
			m->AIKamikaze(target);
		// The script learns whether the order was given: false means AIKamikaze was not called and
		// the missile keeps doing what it did.
		lua_pushboolean(l, inSpace);
		return 1;
	}

	int l_missile_attr_is_armed(lua_State *l)
	{
		lua_pushboolean(l, Self()->IsArmed());
		return 1;
	}

	bool IsMissile(LuaWrappable *o) { return dynamic_cast<Missile *>(o) != nullptr; }

} // namespace

template <>
void LuaObject<Missile>::RegisterClass()
{
	static const luaL_Reg methods[] = {
		{ "Arm", l_missile_arm },
		{ "Disarm", l_missile_disarm },
		{ "AIKamikaze", l_missile_ai_kamikaze },
		{ nullptr, nullptr },
	};
	static const luaL_Reg attrs[] = {
		{ "isArmed", l_missile_attr_is_armed },
		{ nullptr, nullptr },
	};
	LuaObjectBase::CreateClass(s_type, "ModelBody", methods, attrs, nullptr);
	LuaObjectBase::RegisterPromotion("ModelBody", s_type, IsMissile);
}
