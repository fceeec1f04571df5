#pragma once
// A handle to a table on the Lua stack for building tables from engine code; ScopedTable removes
// its table from the stack when it goes out of scope.

#include "lua/LuaPushPull.h"

#include <lua.hpp>

class LuaTable {
public:
	// A new empty table pushed on the stack.
	explicit LuaTable(lua_State *l) :
		m_lua(l)
	{
		lua_createtable(l, 0, 0);
		m_index = lua_gettop(l);
	}
	// The table at index.
	LuaTable(lua_State *l, int index) :
		m_lua(l), m_index(lua_absindex(l, index)) {}

	lua_State *GetLua() const { return m_lua; }
	int GetIndex() const { return m_index; }

	// t[key] = value with the push conventions (metamethods apply).
	template <typename K, typename V>
	LuaTable &Set(const K &key, const V &value)
	{
		LuaPush(m_lua, key);
		LuaPush(m_lua, value);
		lua_settable(m_lua, m_index);
		return *this;
	}
	// t[#t + 1] = value (raw length).
	template <typename V>
	LuaTable &PushBack(const V &value)
	{
		lua_pushinteger(m_lua, lua_Integer(lua_rawlen(m_lua, m_index)) + 1);
		LuaPush(m_lua, value);
		lua_settable(m_lua, m_index);
		return *this;
	}

protected:
	lua_State *m_lua;
	int m_index;
};

inline void LuaPush(lua_State *l, const LuaTable &t) { lua_pushvalue(l, t.GetIndex()); }

class ScopedTable : public LuaTable {
public:
	using LuaTable::LuaTable;
	ScopedTable(const ScopedTable &) = delete;
	ScopedTable &operator=(const ScopedTable &) = delete;
	~ScopedTable()
	{
		if (m_lua && m_index > 0 && m_index <= lua_gettop(m_lua) && lua_istable(m_lua, m_index))
			lua_remove(m_lua, m_index);
	}
};
