#include "lua/LuaRef.h"

void LuaRef::PushRefTable(lua_State *l)
{
	luaL_getsubtable(l, LUA_REGISTRYINDEX, "LuaRef");
}

LuaRef::LuaRef(lua_State *l, int index) :
	m_lua(l)
{
	index = lua_absindex(l, index);
	PushRefTable(l);
	lua_pushvalue(l, index);
	m_id = luaL_ref(l, -2);
	lua_pop(l, 1);
	m_copies = new int(1);
}

LuaRef::LuaRef(const LuaRef &other)
{
	CopyFrom(other);
}

LuaRef &LuaRef::operator=(const LuaRef &other)
{
	if (&other == this)
		return *this;
	Unref();
	CopyFrom(other);
	return *this;
}

void LuaRef::CopyFrom(const LuaRef &other)
{
	m_lua = other.m_lua;
	m_id = other.m_id;
	m_copies = other.m_copies;
	if (other.IsValid() && m_copies)
		++*m_copies;
}

void LuaRef::Unref()
{
	if (!IsValid())
		return;
	if (m_copies && --*m_copies <= 0) {
		delete m_copies;
		PushRefTable(m_lua);
		luaL_unref(m_lua, -1, m_id);
		lua_pop(m_lua, 1);
	}
	m_copies = nullptr;
	m_id = LUA_NOREF;
}

void LuaRef::PushCopyToStack() const
{
	if (!m_lua)
		return;
	PushRefTable(m_lua);
	lua_rawgeti(m_lua, -1, m_id);
	lua_remove(m_lua, -2);
}

bool LuaRef::operator==(const LuaRef &other) const
{
	if (m_lua != other.m_lua)
		return false;
	if (m_id == other.m_id)
		return true;
	if (!m_lua)
		return false;
	PushCopyToStack();
	other.PushCopyToStack();
	const bool equal = lua_compare(m_lua, -1, -2, LUA_OPEQ);
	lua_pop(m_lua, 2);
	return equal;
}
