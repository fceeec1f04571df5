/*
 * Turns the loaded ship definitions into Lua tables that scripts can read but not change. Register
 * walks ShipType::types, has PushEntry copy one definition after another into a table, and
 * publishes the collection. The values are copies, so a definition changed afterwards shows in Lua
 * only once Register has run again. Entries, thruster tables and roles are filled first and
 * swapped for their read-only proxies last, and that order has to stay.
 */
#include "lua/bindings/LuaShipDef.h"

#include "core/EnumNameTable.h"
#include "core/files/JsonFiles.h"
#include "lua/LuaJsonValue.h"
#include "lua/LuaManager.h"
#include "lua/LuaUtilLib.h"
#include "ship/ShipType.h"

#include <nlohmann/json.hpp>

#include <lua.hpp>

namespace {

	// Expects the table to be filled on top of the stack; once the value is pushed, the table sits
	// at -2. The same holds for SetNumber and SetInteger.
	void SetString(lua_State *l, const char *key, const std::string &value)
	{
		lua_pushlstring(l, value.data(), value.size());
		lua_setfield(l, -2, key);
	}

	void SetNumber(lua_State *l, const char *key, double value)
	{
		lua_pushnumber(l, value);
		lua_setfield(l, -2, key);
	}

	void SetInteger(lua_State *l, const char *key, lua_Integer value)
	{
		lua_pushinteger(l, value);
		lua_setfield(l, -2, key);
	}

	// [table] -> [read-only proxy of it]
	void MakeReadOnly(lua_State *l)
	{
		kx_lua_readonly_table_proxy(l, -1);
		// The proxy was pushed above the table, so removing -2 leaves the proxy in the table's old
		// slot and the stack as high as before.
		lua_remove(l, -2);
	}

	// [entry] -> [entry]; a table of the six thrust directions by name.
	void SetThrusterTable(lua_State *l, const char *key, const std::array<float, kThrusterMax> &values)
	{
		lua_createtable(l, 0, kThrusterMax);
		for (int i = 0; i < kThrusterMax; ++i) {
			lua_pushnumber(l, values[i]);
			lua_setfield(l, -2, EnumNameTable::GetString("ShipTypeThruster", i));
		}
		MakeReadOnly(l);
		lua_setfield(l, -2, key);
	}

	// [entry] -> [entry]; the definition file as plain (writable) tables, nil when it cannot be
	// read again or is nested too deeply.
	void SetRaw(lua_State *l, const std::string &path)
	{
		// The inner block destroys the parsed document before lua_setfield runs, which can raise a
		// Lua error.
		bool pushed = false;
		{
			const Json raw = JsonUtils::LoadJsonDataFile(path);
			pushed = !raw.is_null() && LuaJson::TryPushJsonToLua(l, raw);
		}
		if (!pushed)
			lua_pushnil(l);
		lua_setfield(l, -2, "raw");
	}

	// [ ] -> [read-only entry]
	void PushEntry(lua_State *l, const ShipType &type)
	{
		lua_newtable(l);
		SetString(l, "id", type.id);
		SetString(l, "path", type.path);
		SetString(l, "name", type.name);
		SetString(l, "i18n_key", type.i18n_key);
		SetString(l, "shipClass", type.shipClass);
		SetString(l, "manufacturer", type.manufacturer);
		SetString(l, "modelName", type.modelName);
		SetString(l, "shieldModelName", type.shieldModelName);
		SetString(l, "cockpitName", type.cockpitName);
		const char *tag = EnumNameTable::GetString("ShipTypeTag", int(type.tag));
		// A tag value without a name reaches scripts as "NONE"; a null pointer must not be turned
		// into a std::string.
		SetString(l, "tag", tag ? tag : "NONE");
		SetNumber(l, "angularThrust", type.angularThrust);
		SetNumber(l, "equipCapacity", type.equipCapacity);
		SetInteger(l, "cargo", type.cargo);
		SetInteger(l, "hullMass", type.hullMass);
		SetInteger(l, "fuelTankMass", type.fuelTankMass);
		SetNumber(l, "basePrice", type.basePrice);
		SetInteger(l, "minCrew", type.minCrew);
		SetInteger(l, "maxCrew", type.maxCrew);
		SetInteger(l, "hyperdriveClass", type.hyperdriveClass);
		SetNumber(l, "effectiveExhaustVelocity", type.effectiveExhaustVelocity);
		SetNumber(l, "thrusterFuelUse", type.GetFuelUseRate());
		SetNumber(l, "frontCrossSec", type.frontCrossSec);
		SetNumber(l, "sideCrossSec", type.sideCrossSec);
		SetNumber(l, "topCrossSec", type.topCrossSec);
		SetNumber(l, "atmosphericPressureLimit", type.atmosphericPressureLimit);
		SetThrusterTable(l, "linearThrust", type.linearThrust);
		SetThrusterTable(l, "linAccelerationCap", type.linAccelerationCap);
		lua_createtable(l, 0, int(type.roles.size()));
		for (const auto &[role, value] : type.roles) {
			lua_pushboolean(l, value);
			lua_setfield(l, -2, role.c_str());
		}
		MakeReadOnly(l);
		lua_setfield(l, -2, "roles");
		SetRaw(l, type.path);
		MakeReadOnly(l);
	}

} // namespace

void LuaShipDef::Register()
{
	lua_State *l = Lua::manager->GetLuaState();
	lua_newtable(l);
	for (const auto &[id, type] : ShipType::types) {
		PushEntry(l, type);
		lua_setfield(l, -2, id.c_str());
	}
	MakeReadOnly(l);
	luaL_getsubtable(l, LUA_REGISTRYINDEX, "CoreImports");
	// Slides "CoreImports" below the finished table, so that lua_setfield finds it at -2 and takes
	// the table from the top.
	lua_insert(l, -2);
	lua_setfield(l, -2, "ShipDef");
	lua_pop(l, 1);
}
