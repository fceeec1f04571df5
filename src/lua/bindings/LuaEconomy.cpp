/*
 * Builds Lua tables from the economy data and registers the four functions that hand them to
 * scripts. The getters run one of two push functions, which leave a finished table on the stack
 * for the getter to return or to file under its name. Tables are made afresh on each call, so a
 * script that changes one alters its own copy and not the engine's data. Register needs
 * Lua::manager to exist already.
 */
#include "lua/bindings/LuaEconomy.h"
#include "lua/LuaUtils.h"

#include "galaxy/Economy.h"
#include "lua/LuaManager.h"
#include "lua/LuaObjectBase.h"

namespace {
	// Expects the table to fill on top of the stack. The pushed value moves that table to -2, and
	// lua_setfield pops the value again, so calls can follow one another without any stack
	// bookkeeping.
	void SetNumber(lua_State *l, const char *key, double value)
	{
		lua_pushnumber(l, value);
		lua_setfield(l, -2, key);
	}

	void SetString(lua_State *l, const char *key, const std::string &value)
	{
		if (value.empty())
			return; // an unset text is a missing key
		lua_pushstring(l, value.c_str());
		lua_setfield(l, -2, key);
	}

	void PushCommodity(lua_State *l, const Economy::CommodityInfo &c)
	{
		lua_createtable(l, 0, 6);
		SetNumber(l, "id", c.id);
		SetNumber(l, "producer", c.producer);
		SetString(l, "name", c.name);
		SetString(l, "l10n_key", c.l10nKey);
		// The nested table becomes the new top, so the parent can take no fields until the
		// lua_setfield for "inputs" has popped it.
		lua_createtable(l, 2, 0);
		// Both input slots are written whatever they hold. Slot 0 of the C++ array becomes
		// inputs[1] in Lua and slot 1 becomes inputs[2].
		for (int i = 0; i < 2; ++i) {
			lua_createtable(l, 0, 2);
			SetNumber(l, "id", c.inputs[i].first);
			SetNumber(l, "amount", c.inputs[i].second.ToDouble());
			lua_rawseti(l, -2, i + 1);
		}
		lua_setfield(l, -2, "inputs");
		SetNumber(l, "price", c.price);
	}

	void PushEconomy(lua_State *l, const Economy::EconomyInfo &e)
	{
		lua_createtable(l, 0, 5);
		SetNumber(l, "id", e.id);
		SetString(l, "name", e.name);
		// Each of the three inner tables must be closed by its own lua_setfield before the next is
		// opened, since the helpers write to whichever table is on top.
		lua_createtable(l, 0, 4);
		SetString(l, "small", e.smallDesc);
		SetString(l, "medium", e.mediumDesc);
		SetString(l, "large", e.largeDesc);
		SetString(l, "huge", e.hugeDesc);
		lua_setfield(l, -2, "l10n_key");
		lua_createtable(l, 0, 3);
		SetNumber(l, "agricultural", e.affinityAgricultural.ToDouble());
		SetNumber(l, "industrial", e.affinityIndustrial.ToDouble());
		SetNumber(l, "metallicity", e.affinityMetallicity.ToDouble());
		lua_setfield(l, -2, "affinity");
		lua_createtable(l, 0, 5);
		SetNumber(l, "agricultural", e.generationAgricultural.ToDouble());
		SetNumber(l, "industrial", e.generationIndustrial.ToDouble());
		SetNumber(l, "metallicity", e.generationMetallicity.ToDouble());
		SetNumber(l, "population", e.generationPopulation.ToDouble());
		SetNumber(l, "random", e.generationRandom.ToDouble());
		lua_setfield(l, -2, "generation");
	}

	int l_get_commodities(lua_State *l)
	{
		lua_newtable(l);
		// Keyed by name, so of two entries sharing a name the later one would replace the earlier.
		for (const Economy::CommodityInfo &c : Economy::GetCommodities()) {
			PushCommodity(l, c);
			lua_setfield(l, -2, c.name.c_str());
		}
		return 1;
	}

	int l_get_commodity_by_id(lua_State *l)
	{
		const lua_Integer id = kx_lua_check_int32(l, 1);
		// A negative id is looked up as 0 instead of wrapping to a large value in the conversion:
		// -5 gives the entry of id 0.
		PushCommodity(l, Economy::GetCommodityById(id < 0 ? 0 : Economy::CommodityId(id)));
		return 1;
	}

	int l_get_economies(lua_State *l)
	{
		lua_newtable(l);
		for (const Economy::EconomyInfo &e : Economy::GetEconomies()) {
			PushEconomy(l, e);
			lua_setfield(l, -2, e.name.c_str());
		}
		return 1;
	}

	int l_get_economy_by_id(lua_State *l)
	{
		const lua_Integer id = kx_lua_check_int32(l, 1);
		PushEconomy(l, Economy::GetEconomyById(id < 0 ? 0 : Economy::EconomyId(id)));
		return 1;
	}
} // namespace

void LuaEconomy::Register()
{
	lua_State *l = Lua::manager->GetLuaState();
	static const luaL_Reg functions[] = {
		{ "GetCommodities", l_get_commodities },
		{ "GetCommodityById", l_get_commodity_by_id },
		{ "GetEconomies", l_get_economies },
		{ "GetEconomyById", l_get_economy_by_id },
		{ nullptr, nullptr },
	};
	// Creates the registry table if it is not there yet, so this does not depend on another module
	// having been registered first.
	luaL_getsubtable(l, LUA_REGISTRYINDEX, "CoreImports");
	LuaObjectBase::CreateObject("Economy", functions, nullptr, nullptr);
	lua_setfield(l, -2, "Economy");
	lua_pop(l, 1);
}
