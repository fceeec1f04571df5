#include "lua/LuaRef.h"

#include "core/SavedGameCorruptException.h"
#include "lua/LuaManager.h"
#include "lua/LuaSerializer.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <string>
#include <utility>

namespace {

	// Set by the LuaSerializer for the length of a save or load.
	bool SerializerRunning(lua_State *l)
	{
		lua_getfield(l, LUA_REGISTRYINDEX, "KxSerializer");
		const bool running = lua_type(l, -1) == LUA_TLIGHTUSERDATA;
		lua_pop(l, 1);
		return running;
	}

	// Registry table of one load: table or engine object -> {id, shared copy counter} of the reference that
	// loaded that value first. An entry is removed when its last copy is released, so the
	// counter it names is always alive.
	const char *const LoadTable = "KxLuaRefLoadTable";

	// The references a load reads once the persistent tables are in (BeginDeferredLoads), in
	// the order they were met, each with its input.
	bool s_deferring = false;
	std::deque<std::pair<LuaRef *, Json>> s_deferred;

} // namespace

LuaRef::~LuaRef()
{
	if (!s_deferred.empty())
		ForgetDeferred();
	Unref();
}

void LuaRef::ForgetDeferred()
{
	for (auto it = s_deferred.begin(); it != s_deferred.end();) {
		if (it->first == this)
			it = s_deferred.erase(it);
		else
			++it;
	}
}

void LuaRef::BeginDeferredLoads()
{
	s_deferred.clear();
	s_deferring = true;
}

void LuaRef::LoadDeferred()
{
	s_deferring = false;
	// Each leaves the list before it is read: its read assigns it, which would take it off.
	while (!s_deferred.empty()) {
		std::pair<LuaRef *, Json> next = std::move(s_deferred.front());
		s_deferred.pop_front();
		next.first->LoadFromJson(next.second);
	}
}

void LuaRef::DropDeferred()
{
	s_deferring = false;
	s_deferred.clear();
}

void LuaRef::PushRefTable(lua_State *l)
{
	luaL_getsubtable(l, LUA_REGISTRYINDEX, "LuaRef");
}

LuaRef::LuaRef(lua_State *l, int index)
{
	index = lua_absindex(l, index);
	luaL_checkstack(l, 3, "referencing a value");
	lua_rawgeti(l, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
	m_lua = lua_tothread(l, -1);
	lua_pop(l, 1);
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
	if (!s_deferred.empty())
		ForgetDeferred();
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
		// Unref runs in destructors, on the way out of an error too (a memory error at an
		// allocation), where no Lua error may be raised; forgetting the entries allocates at times
		// (the load table's name, a new key of the reference table's free list). So it runs
		// protected: where allocating fails, the entry stays in the reference table (its value
		// kept until the state closes) rather than the error leaving the destructor.
		lua_pushcfunction(m_lua, [](lua_State *l) {
			const LuaRef *ref = static_cast<const LuaRef *>(lua_touserdata(l, 1));
			ref->ForgetLoaded();
			PushRefTable(l);
			luaL_unref(l, -1, ref->m_id);
			return 0;
		});
		lua_pushlightuserdata(m_lua, this);
		if (lua_pcall(m_lua, 1, 0, 0) != LUA_OK)
			lua_pop(m_lua, 1);
		delete m_copies;
	}
	m_copies = nullptr;
	m_id = LUA_NOREF;
}

void LuaRef::PushCopyToStack() const
{
	PushCopyToStack(m_lua);
}

void LuaRef::PushCopyToStack(lua_State *l) const
{
	if (!m_lua || !l)
		return;
	PushRefTable(l);
	lua_rawgeti(l, -1, m_id);
	lua_remove(l, -2);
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

void LuaRef::ForgetLoaded() const
{
	lua_getfield(m_lua, LUA_REGISTRYINDEX, LoadTable);
	if (!lua_istable(m_lua, -1)) {
		lua_pop(m_lua, 1);
		return;
	}
	PushCopyToStack();
	if (!lua_isnil(m_lua, -1)) {
		lua_pushvalue(m_lua, -1);
		lua_rawget(m_lua, -3);
		bool mine = false;
		if (lua_istable(m_lua, -1)) {
			lua_rawgeti(m_lua, -1, 2);
			mine = lua_touserdata(m_lua, -1) == m_copies;
			lua_pop(m_lua, 1);
		}
		lua_pop(m_lua, 1);
		if (mine) {
			lua_pushnil(m_lua);
			lua_rawset(m_lua, -3);
			lua_pop(m_lua, 1);
			return;
		}
	}
	lua_pop(m_lua, 2);
}

void LuaRef::SaveToJson(Json &out) const
{
	lua_State *l = m_lua;
	if (!l && Lua::manager)
		l = Lua::manager->GetLuaState();
	if (!l || !SerializerRunning(l))
		return;
	const int top = lua_gettop(l);
	luaL_checkstack(l, 4, "saving a reference");
	Json value;
	// The writer raises Lua errors (a class it cannot write); here no script is running to
	// catch them.
	lua_pushcfunction(l, [](lua_State *ls) -> int {
		LuaSerializer::Pickle(ls, 1, *static_cast<Json *>(lua_touserdata(ls, 2)), "");
		return 0;
	});
	if (IsValid())
		PushCopyToStack();
	else
		lua_pushnil(l);
	lua_pushlightuserdata(l, &value);
	if (lua_pcall(l, 2, 0, 0) != LUA_OK) {
		const std::string message = lua_isstring(l, -1) ? lua_tostring(l, -1) : "unknown error";
		lua_settop(l, top);
		throw LuaSerializer::SaveError(message);
	}
	lua_settop(l, top);
	out["lua_ref_json"] = std::move(value);
}

void LuaRef::LoadFromJson(const Json &in)
{
	lua_State *l = m_lua;
	if (!l && Lua::manager)
		l = Lua::manager->GetLuaState();
	if (!l || !SerializerRunning(l))
		return;
	if (!in.is_object() || !in.contains("lua_ref_json"))
		throw SavedGameCorruptException("a script reference without \"lua_ref_json\"");
	if (s_deferring) {
		if (!s_deferred.empty())
			ForgetDeferred();
		Unref();
		s_deferred.emplace_back(this, in);
		return;
	}
	const int top = lua_gettop(l);
	luaL_checkstack(l, 6, "loading a reference");
	LuaSerializer::Unpickle(l, in["lua_ref_json"]);
	const int value = lua_gettop(l);
	lua_getfield(l, LUA_REGISTRYINDEX, LoadTable);
	const int loaded = lua_gettop(l);
	// Only values with an identity (tables, engine objects) share an entry: they are keyed by
	// their address. Any other value is a handle of its own, so that no key of this table comes
	// from the file (numbers and long strings of one hash would crowd one chain).
	const int type = lua_type(l, value);
	const bool keyable = lua_istable(l, loaded) && (type == LUA_TTABLE || type == LUA_TUSERDATA);
	if (keyable) {
		lua_pushvalue(l, value);
		lua_rawget(l, loaded);
		if (lua_istable(l, -1)) {
			lua_rawgeti(l, -1, 1);
			lua_rawgeti(l, -2, 2);
			LuaRef first;
			first.m_lua = l;
			first.m_id = int(lua_tointeger(l, -2));
			first.m_copies = static_cast<int *>(lua_touserdata(l, -1));
			*this = first; // shares the entry and the counter
			first.m_copies = nullptr;
			first.m_id = LUA_NOREF;
			lua_settop(l, top);
			return;
		}
		lua_pop(l, 1);
	}
	*this = LuaRef(l, value);
	if (keyable) {
		lua_pushvalue(l, value);
		lua_createtable(l, 2, 0);
		lua_pushinteger(l, m_id);
		lua_rawseti(l, -2, 1);
		lua_pushlightuserdata(l, m_copies);
		lua_rawseti(l, -2, 2);
		lua_rawset(l, loaded);
	}
	lua_settop(l, top);
}
