#include "lua/bindings/LuaGunManager.h"
#include "lua/LuaUtils.h"

#include "lua/LuaColor.h"
#include "lua/LuaMetaType.h"
#include "lua/LuaVector2.h"
#include "lua/bindings/LuaBody.h"
#include "lua/bindings/LuaShip.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

	// The number of values a method needs on the stack, receiver included.
	void NeedArgs(lua_State *l, int minimum, const char *fullName)
	{
		if (lua_gettop(l) < minimum)
			luaL_error(l, "Invalid number of arguments for function %s", fullName);
	}

	// Group and weapon numbers are taken as unsigned 32-bit values.
	uint32_t CheckIndex(lua_State *l, int index) { return uint32_t(kx_lua_check_int32(l, index)); }

	bool TruthField(lua_State *l, int index, const char *key)
	{
		lua_getfield(l, index, key);
		const bool value = lua_toboolean(l, -1);
		lua_pop(l, 1);
		return value;
	}

	// Raises Lua's argument error for the definition (argument arg) whose value under the key path
	// is missing or of the wrong type, naming the key (the error unwinds; nothing after it runs).
	[[noreturn]] void BadField(lua_State *l, int arg, const char *path, const char *expected, int index)
	{
		luaL_argerror(l, arg, lua_pushfstring(l, "'%s': %s expected, got %s", path, expected, luaL_typename(l, index)));
		std::abort(); // not reached: the error unwinds
	}

	// [ ] -> [ ]; the number under key of the table at index.
	float NumberField(lua_State *l, int arg, int index, const char *key, const char *path)
	{
		lua_getfield(l, index, key);
		if (lua_type(l, -1) != LUA_TNUMBER)
			BadField(l, arg, path, "number", -1);
		const float value = float(lua_tonumber(l, -1));
		// An infinite rate of fire (or 1e300, infinite as a float) would flood the world with shots.
		if (!std::isfinite(value))
			luaL_error(l, "weapon definition: '%s' must be a finite number", path);
		lua_pop(l, 1);
		return value;
	}

	// The projectile table at index of the definition at argument arg.
	ProjectileData ProjectileDataAt(lua_State *l, int arg, int index)
	{
		index = lua_absindex(l, index);
		if (!lua_istable(l, index))
			BadField(l, arg, "projectile", "table", index);
		ProjectileData data;
		data.damage = NumberField(l, arg, index, "damage", "projectile.damage");
		data.lifespan = NumberField(l, arg, index, "lifespan", "projectile.lifespan");
		data.speed = NumberField(l, arg, index, "speed", "projectile.speed");
		data.beam = TruthField(l, index, "beam");
		data.mining = TruthField(l, index, "mining");
		data.length = NumberField(l, arg, index, "length", "projectile.length");
		data.width = NumberField(l, arg, index, "width", "projectile.width");
		lua_getfield(l, index, "color");
		const Color *color = LuaColor::GetFromLua(l, -1);
		if (!color)
			BadField(l, arg, "projectile.color", LuaColor::s_type, -1);
		data.color = *color;
		lua_pop(l, 1);
		return data;
	}

	int Push(lua_State *l, bool value)
	{
		lua_pushboolean(l, value);
		return 1;
	}

	// The receiver taken again once the arguments are read. Reading them may run script code (a
	// definition table's metamethods, a finaliser at a number's conversion to text), and a ship
	// whose type changes there gets a new gun manager: the old one is gone ("Object is no longer
	// valid"), after the receiver's and the arguments' own checks.
	GunManager *Again(lua_State *l) { return LuaObject<GunManager>::CheckFromLua(1); }

	int l_add_weapon_mount(lua_State *l, GunManager *)
	{
		NeedArgs(l, 4, "GunManager.AddWeaponMount");
		const std::string id = luaL_checkstring(l, 2);
		const std::string tag = luaL_checkstring(l, 3);
		const vector2d limit = *LuaVector2::CheckFromLua(l, 4);
		const float degrees[2] = { float(limit.x), float(limit.y) };
		return Push(l, Again(l)->AddWeaponMount(id, tag, degrees));
	}

	int l_remove_weapon_mount(lua_State *l, GunManager *)
	{
		NeedArgs(l, 2, "GunManager.RemoveWeaponMount");
		const std::string id = luaL_checkstring(l, 2);
		return Push(l, Again(l)->RemoveWeaponMount(id));
	}

	int l_mount_weapon(lua_State *l, GunManager *)
	{
		NeedArgs(l, 3, "GunManager.MountWeapon");
		const std::string id = luaL_checkstring(l, 2);
		const GunManager::WeaponData data = LuaGunManager::WeaponDataFromLua(l, 3);
		return Push(l, Again(l)->MountWeapon(id, data));
	}

	int l_unmount_weapon(lua_State *l, GunManager *)
	{
		NeedArgs(l, 2, "GunManager.UnmountWeapon");
		const std::string id = luaL_checkstring(l, 2);
		Again(l)->UnmountWeapon(id);
		return 0;
	}

	int l_is_weapon_mounted(lua_State *l, GunManager *)
	{
		NeedArgs(l, 2, "GunManager.IsWeaponMounted");
		const std::string id = luaL_checkstring(l, 2);
		return Push(l, Again(l)->IsWeaponMounted(id));
	}

	int l_get_num_weapons(lua_State *l, GunManager *g)
	{
		lua_pushinteger(l, lua_Integer(g->GetNumWeapons()));
		return 1;
	}

	int l_get_weapon_index_for_hardpoint(lua_State *l, GunManager *)
	{
		NeedArgs(l, 2, "GunManager.GetWeaponIndexForHardpoint");
		const std::string id = luaL_checkstring(l, 2);
		// An empty mount answers -1 in its unsigned form, as scripts have always seen it.
		lua_pushinteger(l, lua_Integer(uint32_t(Again(l)->GetWeaponIndexForHardpoint(id))));
		return 1;
	}

	int l_setup_default_groups(lua_State *l, GunManager *g)
	{
		g->SetupDefaultGroups();
		return 0;
	}

	int l_assign_weapon_to_group(lua_State *l, GunManager *)
	{
		NeedArgs(l, 3, "GunManager.AssignWeaponToGroup");
		const uint32_t weapon = CheckIndex(l, 2);
		const uint32_t group = CheckIndex(l, 3);
		GunManager *g = Again(l);
		// A weapon that is not there, or a group beyond the most a ship can hold, would move
		// nothing or make a flood of empty groups.
		if (weapon >= g->GetNumWeapons())
			return luaL_error(l, "GunManager.AssignWeaponToGroup: no weapon %d (the ship has %d)", int(weapon), int(g->GetNumWeapons()));
		if (group >= GunManager::kMaxGroups)
			return luaL_error(l, "GunManager.AssignWeaponToGroup: group %d is above %d", int(group), int(GunManager::kMaxGroups - 1));
		g->AssignWeaponToGroup(weapon, group);
		return 0;
	}

	int l_remove_group(lua_State *l, GunManager *)
	{
		NeedArgs(l, 2, "GunManager.RemoveGroup");
		const uint32_t group = CheckIndex(l, 2);
		Again(l)->RemoveGroup(group);
		return 0;
	}

	int l_set_group_target(lua_State *l, GunManager *)
	{
		NeedArgs(l, 3, "GunManager.SetGroupTarget");
		const uint32_t group = CheckIndex(l, 2);
		// A body out of the world (gone through hyperspace, destroyed, not yet arrived) would be
		// aimed at by its frame every step: it is no target.
		Body *target = LuaObject<Body>::CheckFromLua(3);
		Again(l)->SetGroupTarget(group, !target->IsDead() && LuaShip::IsInSpace(target) ? target : nullptr);
		return 0;
	}

	int l_set_group_firing(lua_State *l, GunManager *)
	{
		NeedArgs(l, 3, "GunManager.SetGroupFiring");
		const uint32_t group = CheckIndex(l, 2);
		Again(l)->SetGroupFiring(group, lua_toboolean(l, 3));
		return 0;
	}

	int l_set_group_fire_without_targeting(lua_State *l, GunManager *)
	{
		NeedArgs(l, 3, "GunManager.SetGroupFireWithoutTargeting");
		const uint32_t group = CheckIndex(l, 2);
		Again(l)->SetGroupFireWithoutTargeting(group, lua_toboolean(l, 3));
		return 0;
	}

	int l_is_firing(lua_State *l, GunManager *g) { return Push(l, g->IsFiring()); }

	int l_is_group_firing(lua_State *l, GunManager *)
	{
		NeedArgs(l, 2, "GunManager.IsGroupFiring");
		const uint32_t group = CheckIndex(l, 2);
		return Push(l, Again(l)->IsGroupFiring(group));
	}

} // namespace

ProjectileData LuaGunManager::ProjectileDataFromLua(lua_State *l, int index)
{
	index = lua_absindex(l, index);
	return ProjectileDataAt(l, index, index);
}

GunManager::WeaponData LuaGunManager::WeaponDataFromLua(lua_State *l, int index)
{
	index = lua_absindex(l, index);
	luaL_checktype(l, index, LUA_TTABLE);
	GunManager::WeaponData data;
	data.rpm = NumberField(l, index, index, "rpm", "rpm");
	data.heatPerShot = NumberField(l, index, index, "heatPerShot", "heatPerShot");
	data.cooling = NumberField(l, index, index, "cooling", "cooling");
	data.overheat = NumberField(l, index, index, "overheat", "overheat");
	lua_getfield(l, index, "model");
	if (!lua_isnil(l, -1) && !lua_isstring(l, -1))
		BadField(l, index, "model", "string", -1);
	data.modelPath = lua_isnil(l, -1) ? std::string() : std::string(lua_tostring(l, -1));
	lua_pop(l, 1);
	lua_getfield(l, index, "projectile");
	data.projectile = ProjectileDataAt(l, index, -1);
	lua_pop(l, 1);
	lua_getfield(l, index, "numBarrels");
	data.numBarrels = 1;
	if (!lua_isnil(l, -1)) {
		// A count of barrels: 2.5 or a numeric string is a mistake in the definition, not a number
		// to round.
		const double n = lua_type(l, -1) == LUA_TNUMBER ? lua_tonumber(l, -1) : NAN;
		if (!(std::floor(n) == n && std::fabs(n) < 9.2e18))
			BadField(l, index, "numBarrels", "integer", -1);
		data.numBarrels = uint8_t(int64_t(n) & 0xff);
	}
	lua_pop(l, 1);
	lua_getfield(l, index, "stagger");
	data.staggerBarrels = lua_isnil(l, -1) ? true : lua_toboolean(l, -1);
	lua_pop(l, 1);
	return data;
}

template <>
void LuaObject<GunManager>::RegisterClass()
{
	lua_State *l = Lua::manager->GetLuaState();
	LuaMetaType metaType(s_type);
	metaType.CreateMetaType(l);
	metaType.BeginMembers()
		.AddFunction("AddWeaponMount", l_add_weapon_mount)
		.AddFunction("RemoveWeaponMount", l_remove_weapon_mount)
		.AddFunction("MountWeapon", l_mount_weapon)
		.AddFunction("UnmountWeapon", l_unmount_weapon)
		.AddFunction("IsWeaponMounted", l_is_weapon_mounted)
		.AddFunction("GetNumWeapons", l_get_num_weapons)
		.AddFunction("GetWeaponIndexForHardpoint", l_get_weapon_index_for_hardpoint)
		.AddFunction("SetupDefaultGroups", l_setup_default_groups)
		.AddFunction("AssignWeaponToGroup", l_assign_weapon_to_group)
		.AddFunction("RemoveGroup", l_remove_group)
		.AddFunction("SetGroupTarget", l_set_group_target)
		.AddFunction("SetGroupFiring", l_set_group_firing)
		.AddFunction("SetGroupFireWithoutTargeting", l_set_group_fire_without_targeting)
		.AddFunction("IsFiring", l_is_firing)
		.AddFunction("IsGroupFiring", l_is_group_firing)
		.EndMembers();
	LuaObjectBase::CreateClassFromMetaType(metaType);
}
