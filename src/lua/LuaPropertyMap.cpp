#include "lua/LuaPropertyMap.h"

#include "lua/LuaColor.h"
#include "lua/LuaMetaType.h"
#include "lua/LuaObject.h"
#include "lua/LuaVector.h"
#include "lua/LuaVector2.h"

#include <new>
#include <vector>

template <>
const char *LuaObject<PropertyMap>::s_type = "PropertyMap";

template <>
void LuaObject<PropertyMap>::RegisterClass()
{
	LuaPropertyMap::Register(Lua::manager->GetLuaState());
}

namespace {

	const char *const IteratorMetatable = "PropertyMapIterator";

	// The state of one pairs() loop. It holds a reference so that the map outlives the loop even
	// when the script drops every other handle to it.
	struct IteratorState {
		RefCountedPtr<PropertyMap> map;
		uint32_t slot;
	};

	PropertyMap *CheckMap(lua_State *l)
	{
		return LuaObject<PropertyMap>::CheckFromLua(l, 1);
	}

	int l_len(lua_State *l)
	{
		lua_pushinteger(l, lua_Integer(CheckMap(l)->Count()));
		return 1;
	}

	int l_index(lua_State *l)
	{
		PropertyMap *map = CheckMap(l);
		size_t length;
		const char *key = luaL_checklstring(l, 2, &length);
		LuaPropertyMap::PushValue(l, map->Get(InternedString::Hash(key, length)).value);
		return 1;
	}

	int l_newindex(lua_State *l)
	{
		PropertyMap *map = CheckMap(l);
		size_t length;
		const char *key = luaL_checklstring(l, 2, &length);
		PropertyValue value;
		LuaPropertyMap::PullValue(l, 3, value);
		map->SetProperty(InternedString(key, uint32_t(length)), value);
		return 0;
	}

	// The state lets its map go, and stays a valid (empty) state: a script finaliser run later in
	// the same cycle may still hold it and hand it to l_next.
	int l_iterator_gc(lua_State *l)
	{
		static_cast<IteratorState *>(luaL_checkudata(l, 1, IteratorMetatable))->map.Reset();
		return 0;
	}

	int l_next(lua_State *l)
	{
		auto *state = static_cast<IteratorState *>(luaL_checkudata(l, 1, IteratorMetatable));
		if (!state->map)
			return luaL_error(l, "Object is no longer valid");
		const PropertyMap &map = *state->map;
		// The loop body may have grown the table, leaving the saved slot free: go on to the next
		// occupied one.
		PropertyMap::iterator it = map.IteratorAt(state->slot);
		if (state->slot < map.SlotCount() && it->key.GetHash() == 0)
			++it;
		state->slot = it.GetSlot();
		if (state->slot >= map.SlotCount())
			return 0;
		// Copies, and the next slot, before the pushes: a finaliser run by their allocations may
		// grow the map and move its entries.
		const InternedString key = it->key;
		const PropertyValue value = it->value;
		state->slot = (++it).GetSlot();
		lua_pushlstring(l, key.GetText(), key.GetLength());
		LuaPropertyMap::PushValue(l, value);
		return 2;
	}

	int l_pairs(lua_State *l)
	{
		PropertyMap *map = CheckMap(l);
		lua_pushcfunction(l, l_next);
		auto *state = new (lua_newuserdata(l, sizeof(IteratorState))) IteratorState { RefCountedPtr<PropertyMap>(map), map->begin().GetSlot() };
		(void)state;
		luaL_setmetatable(l, IteratorMetatable);
		return 2;
	}

	// Tables on the path being converted: a table that contains itself would recurse forever.
	void PullTable(lua_State *l, int index, PropertyValue &out, std::vector<const void *> &path);

	void Pull(lua_State *l, int index, PropertyValue &out, std::vector<const void *> &path)
	{
		out = std::monostate();
		switch (lua_type(l, index)) {
		case LUA_TBOOLEAN:
			out = int64_t(lua_toboolean(l, index) ? 1 : 0);
			break;
		case LUA_TNUMBER:
			out = double(lua_tonumber(l, index));
			break;
		case LUA_TSTRING: {
			size_t length;
			const char *text = lua_tolstring(l, index, &length);
			out = InternedString(text, uint32_t(length));
			break;
		}
		case LUA_TTABLE:
			PullTable(l, index, out, path);
			break;
		case LUA_TUSERDATA:
			if (const vector2d *v2 = LuaVector2::GetFromLua(l, index))
				out = *v2;
			else if (const vector3d *v3 = LuaVector::GetFromLua(l, index))
				out = *v3;
			else if (const Color *c = LuaColor::GetFromLua(l, index))
				out = *c;
			break;
		default:
			break;
		}
	}

	void PullTable(lua_State *l, int index, PropertyValue &out, std::vector<const void *> &path)
	{
		index = lua_absindex(l, index);
		const void *self = lua_topointer(l, index);
		for (const void *p : path)
			if (p == self)
				return; // a cycle: the inner occurrence has no property form
		luaL_checkstack(l, 4, "converting a table to a property map");
		path.push_back(self);
		RefCountedPtr<PropertyMap> map(new PropertyMap());
		lua_pushnil(l);
		while (lua_next(l, index)) {
			if (lua_type(l, -2) == LUA_TSTRING) {
				size_t length;
				const char *key = lua_tolstring(l, -2, &length);
				PropertyValue value;
				Pull(l, lua_gettop(l), value, path);
				map->SetProperty(InternedString(key, uint32_t(length)), value);
			}
			lua_pop(l, 1);
		}
		path.pop_back();
		out = map;
	}

} // namespace

void LuaPropertyMap::Register(lua_State *l)
{
	LuaMetaType metaType("PropertyMap");
	metaType.CreateMetaType(l);
	LuaObjectBase::CreateClassFromMetaType(metaType);
	// The class's own handlers replace the generic member lookup; the wrapper's finaliser (which
	// drops its reference to the map) stays from the class creation.
	metaType.GetMetatable();
	static const luaL_Reg meta[] = {
		{ "__len", l_len },
		{ "__index", l_index },
		{ "__newindex", l_newindex },
		{ "__pairs", l_pairs },
		{ nullptr, nullptr },
	};
	luaL_setfuncs(l, meta, 0);
	lua_pop(l, 1);

	if (luaL_newmetatable(l, IteratorMetatable)) {
		lua_pushcfunction(l, l_iterator_gc);
		lua_setfield(l, -2, "__gc");
		// Hidden like the classes' (LuaObjectBase::CreateClassFromMetaType).
		lua_pushboolean(l, 0);
		lua_setfield(l, -2, "__metatable");
	}
	lua_pop(l, 1);
}

void LuaPropertyMap::PushValue(lua_State *l, const PropertyValue &given)
{
	// A copy: the value usually lives in a map that a finaliser run by the push's allocation may
	// change (a string's text, a nested map's last reference).
	const PropertyValue value = given;
	std::visit([l](const auto &v) {
		using V = std::decay_t<decltype(v)>;
		if constexpr (std::is_same_v<V, bool>)
			lua_pushboolean(l, v);
		else if constexpr (std::is_same_v<V, double>)
			lua_pushnumber(l, v);
		else if constexpr (std::is_same_v<V, int64_t>)
			lua_pushnumber(l, double(v));
		else if constexpr (std::is_same_v<V, vector2d>)
			LuaVector2::PushToLua(l, v);
		else if constexpr (std::is_same_v<V, vector3d>)
			LuaVector::PushToLua(l, v);
		else if constexpr (std::is_same_v<V, Color>)
			LuaColor::PushToLua(l, v);
		else if constexpr (std::is_same_v<V, InternedString>)
			lua_pushlstring(l, v.GetText(), v.GetLength());
		else if constexpr (std::is_same_v<V, RefCountedPtr<PropertyMap>>)
			LuaObject<PropertyMap>::PushToLua(l, v.Get());
		else
			lua_pushnil(l); // no value, quaternion
	},
		value);
}

void LuaPropertyMap::PullValue(lua_State *l, int index, PropertyValue &out)
{
	std::vector<const void *> path;
	Pull(l, lua_absindex(l, index), out, path);
}
