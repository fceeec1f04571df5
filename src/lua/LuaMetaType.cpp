#include "lua/LuaMetaType.h"

#include "core/Log.h"
#include "core/PropertyMap.h"
#include "lua/LuaPropertyMap.h"
#include "lua/LuaTrustForms.h"

namespace {

	const char *const MetaTypes = "LuaMetaTypes";

	// The attribute function at index (found in the metatable at mt under the key at key) is about
	// to run: in a coroutine it refuses, under its own name, unless it runs on any thread.
	void RefuseInCoroutine(lua_State *l, int index, int mt, int key)
	{
		const bool closing = kx_lua_closing();
		if (!closing && (kx_lua_is_main_thread(l) || kx_lua_entry_runs_anywhere(l, index)))
			return;
		index = lua_absindex(l, index);
		lua_pushliteral(l, "type");
		lua_rawget(l, mt);
		const std::string type = lua_type(l, -1) == LUA_TSTRING ? lua_tostring(l, -1) : "";
		lua_pop(l, 1);
		const std::string attribute = lua_type(l, key) == LUA_TSTRING ? lua_tostring(l, key) : luaL_typename(l, key);
		const std::string name = kx_lua_entry_name(l, index, type.empty() ? attribute : type + "." + attribute);
		if (closing)
			kx_lua_refuse_closing(l, name.c_str());
		kx_lua_refuse_coroutine(l, name.c_str());
	}

	// With the metatable at mt: pushes the member key of the object at obj and returns true, or
	// returns false with nothing pushed.
	bool LookupMember(lua_State *l, int mt, int obj, int key)
	{
		lua_pushliteral(l, "methods");
		lua_rawget(l, mt);
		if (lua_istable(l, -1)) {
			lua_pushvalue(l, key);
			lua_rawget(l, -2);
			lua_remove(l, -2);
			if (!lua_isnil(l, -1)) {
				// Untrusted code gets no protected method to hold (and pass to trusted code), and
				// only the untrusted form of a method that has one.
				if (kx_lua_is_protected(l, -1) && !kx_lua_caller_is_trusted(l)) {
					lua_pop(l, 1);
					lua_pushcfunction(l, kx_lua_refuse_protected);
				} else if (kx_lua_is_split(l, -1) && !kx_lua_caller_is_trusted(l)) {
					kx_lua_push_untrusted_form(l, -1);
					lua_remove(l, -2);
				}
				return true;
			}
		}
		lua_pop(l, 1);

		lua_pushliteral(l, "attrs");
		lua_rawget(l, mt);
		if (lua_istable(l, -1)) {
			lua_pushvalue(l, key);
			lua_rawget(l, -2);
			lua_remove(l, -2);
			if (lua_isfunction(l, -1)) {
				// In a coroutine the refusal comes here, as a catchable error: the getter's own
				// errors end the program (below), and it would work on the main thread's stack.
				RefuseInCoroutine(l, -1, mt, key);
				lua_pushvalue(l, obj);
				kx_lua_protected_call(l, 1, 1);
				return true;
			}
			if (!lua_isnil(l, -1))
				return true;
		}
		lua_pop(l, 1);
		return false;
	}

	// Replaces the metatable at mt with the one of its parent; false when it has no parent.
	bool StepToParent(lua_State *l, int mt)
	{
		lua_pushliteral(l, "parent");
		lua_rawget(l, mt);
		if (lua_isnil(l, -1)) {
			lua_pop(l, 1);
			return false;
		}
		const std::string parent = lua_tostring(l, -1) ? lua_tostring(l, -1) : "";
		lua_pop(l, 1);
		lua_getfield(l, LUA_REGISTRYINDEX, MetaTypes);
		if (lua_istable(l, -1))
			lua_getfield(l, -1, parent.c_str());
		else
			lua_pushnil(l);
		lua_remove(l, -2);
		if (!lua_istable(l, -1))
			luaL_error(l, "Encountered invalid parent metatype name %s", parent.c_str());
		lua_replace(l, mt);
		return true;
	}

	void ScanTable(lua_State *l, int table, std::vector<std::string> &out, const std::string &prefix, bool methodsOnly)
	{
		lua_pushnil(l);
		while (lua_next(l, table)) {
			if (lua_type(l, -2) == LUA_TSTRING) {
				size_t len = 0;
				const char *key = lua_tolstring(l, -2, &len);
				const std::string name(key, len);
				if (!name.empty() && name[0] != '_' && name.compare(0, prefix.size(), prefix) == 0 &&
					name.size() >= prefix.size() && (!methodsOnly || lua_isfunction(l, -1)))
					out.push_back(name.substr(prefix.size()));
			}
			lua_pop(l, 1);
		}
	}

	// Scans the table on top of the stack and then every table along its "__index" chain.
	void ScanIndexChain(lua_State *l, std::vector<std::string> &out, const std::string &prefix, bool methodsOnly)
	{
		int guard = 0;
		while (lua_istable(l, -1) && guard++ < 64) {
			ScanTable(l, lua_gettop(l), out, prefix, methodsOnly);
			if (!lua_getmetatable(l, -1))
				break;
			lua_getfield(l, -1, "__index");
			lua_remove(l, -2);
			lua_remove(l, -2);
		}
		lua_pop(l, 1);
	}

} // namespace

std::string LuaMetaTypeDetail::TypeOfFullName(const char *fullName)
{
	const std::string full = fullName ? fullName : "";
	const size_t dot = full.rfind('.');
	return dot == std::string::npos ? full : full.substr(0, dot);
}

LuaMetaType::LuaMetaType(const char *typeName) :
	m_typeName(typeName)
{
}

void LuaMetaType::CreateMetaType(lua_State *l, bool leaveOnStack)
{
	luaL_checkstack(l, 6, "creating a metatype");
	m_lua = l;
	luaL_getsubtable(l, LUA_REGISTRYINDEX, MetaTypes);
	if (!m_typeName.empty()) {
		lua_getfield(l, -1, m_typeName.c_str());
		if (!lua_isnil(l, -1))
			Log::LogPrintf(Log::Severity::Info, "Double-initialization of lua metatype %s. Do you have a name conflict?\n", m_typeName);
		lua_pop(l, 1);
	}
	lua_newtable(l);
	if (!m_typeName.empty()) {
		lua_pushvalue(l, -1);
		lua_setfield(l, -3, m_typeName.c_str());
	}
	lua_pushvalue(l, -1);
	m_ref = luaL_ref(l, -3);

	lua_pushstring(l, m_typeName.c_str());
	lua_setfield(l, -2, "type");
	if (!m_parent.empty()) {
		lua_pushstring(l, m_parent.c_str());
		lua_setfield(l, -2, "parent");
	}
	lua_newtable(l);
	lua_setfield(l, -2, "attrs");
	lua_newtable(l);
	lua_newtable(l);
	lua_setmetatable(l, -2);
	lua_setfield(l, -2, "methods");
	lua_pushcfunction(l, l_index);
	lua_setfield(l, -2, "__index");
	lua_pushcfunction(l, l_newindex);
	lua_setfield(l, -2, "__newindex");

	if (leaveOnStack)
		lua_remove(l, -2);
	else
		lua_pop(l, 2);
}

void LuaMetaType::GetMetatable() const
{
	luaL_getsubtable(m_lua, LUA_REGISTRYINDEX, MetaTypes);
	lua_rawgeti(m_lua, -1, m_ref);
	lua_remove(m_lua, -2);
}

bool LuaMetaType::GetMetatableFromName(lua_State *l, const char *name)
{
	luaL_getsubtable(l, LUA_REGISTRYINDEX, MetaTypes);
	lua_getfield(l, -1, name);
	if (lua_isnil(l, -1)) {
		lua_pop(l, 2);
		return false;
	}
	lua_remove(l, -2);
	return true;
}

void *LuaMetaType::TestUserdata(lua_State *l, int index, const char *name)
{
	void *block = lua_touserdata(l, index);
	if (!block || !lua_getmetatable(l, index))
		return nullptr;
	if (!GetMetatableFromName(l, name)) {
		lua_pop(l, 1);
		return nullptr;
	}
	const bool same = lua_rawequal(l, -1, -2);
	lua_pop(l, 2);
	return same ? block : nullptr;
}

void *LuaMetaType::CheckUserdata(lua_State *l, int index, const char *name)
{
	void *block = TestUserdata(l, index, name);
	if (!block)
		luaL_argerror(l, index, lua_pushfstring(l, "%s expected, got %s", name, luaL_typename(l, index)));
	return block;
}

void LuaMetaType::CreateModuleTable() const
{
	lua_newtable(m_lua);
	GetMetatable();
	lua_setmetatable(m_lua, -2);
}

void LuaMetaType::GetNames(lua_State *l, std::vector<std::string> &out, const std::string &prefix, bool methodsOnly)
{
	if (!prefix.empty() && prefix[0] == '_')
		return;
	luaL_checkstack(l, 8, "completion");
	const int top = lua_gettop(l);
	if (lua_istable(l, -1)) {
		lua_pushvalue(l, -1);
		ScanIndexChain(l, out, prefix, methodsOnly);
	} else if (lua_getmetatable(l, -1)) {
		lua_getfield(l, -1, "type");
		const bool typed = lua_type(l, -3) == LUA_TUSERDATA && !lua_isnil(l, -1);
		lua_pop(l, 1);
		if (typed) {
			const int mt = lua_gettop(l);
			int guard = 0;
			while (guard++ < 64) {
				lua_getfield(l, mt, "methods");
				if (lua_istable(l, -1))
					ScanTable(l, lua_gettop(l), out, prefix, methodsOnly);
				lua_pop(l, 1);
				if (!methodsOnly) {
					lua_getfield(l, mt, "attrs");
					if (lua_istable(l, -1))
						ScanTable(l, lua_gettop(l), out, prefix, false);
					lua_pop(l, 1);
				}
				lua_getfield(l, mt, "parent");
				if (!lua_isstring(l, -1))
					break;
				const std::string parent = lua_tostring(l, -1);
				lua_pop(l, 1);
				if (!GetMetatableFromName(l, parent.c_str()))
					break;
				lua_replace(l, mt);
			}
		} else {
			lua_getfield(l, -1, "__index");
			ScanIndexChain(l, out, prefix, methodsOnly);
		}
	}
	lua_settop(l, top);
}

LuaMetaType &LuaMetaType::BeginMembers()
{
	GetMetatable();
	m_index = lua_gettop(m_lua);
	return *this;
}

LuaMetaType &LuaMetaType::EndMembers()
{
	if (m_index > 0)
		lua_remove(m_lua, m_index);
	m_index = 0;
	return *this;
}

void LuaMetaType::StoreClosure(const char *field, const char *name, lua_CFunction fn, int extraUpvalues)
{
	luaL_checkstack(m_lua, 4, "storing a member");
	const std::string fullName = m_typeName + "." + name;
	lua_pushstring(m_lua, fullName.c_str());
	lua_insert(m_lua, -(extraUpvalues + 1));
	kx_lua_push_thread_mark(m_lua, m_where);
	lua_insert(m_lua, -(extraUpvalues + 1));
	lua_pushcclosure(m_lua, fn, extraUpvalues + 2);
	if (m_protected)
		lua_pushcclosure(m_lua, kx_lua_secure_trampoline, 1);
	lua_getfield(m_lua, m_index, field);
	lua_insert(m_lua, -2);
	lua_setfield(m_lua, -2, name);
	lua_pop(m_lua, 1);
}

LuaMetaType &LuaMetaType::AddConstructor(lua_CFunction f)
{
	lua_getfield(m_lua, m_index, "methods");
	lua_getmetatable(m_lua, -1);
	if (m_protected)
		kx_lua_push_protected(m_lua, f, m_typeName.c_str(), m_where);
	else
		kx_lua_push_guarded(m_lua, f, m_typeName.c_str(), m_where);
	lua_setfield(m_lua, -2, "__call");
	lua_pop(m_lua, 2);
	return *this;
}

LuaMetaType &LuaMetaType::AddCFunction(const char *name, lua_CFunction f)
{
	lua_getfield(m_lua, m_index, "methods");
	const std::string full = m_typeName.empty() ? std::string(name) : m_typeName + "." + name;
	if (m_protected)
		kx_lua_push_protected(m_lua, f, full.c_str(), m_where);
	else
		kx_lua_push_guarded(m_lua, f, full.c_str(), m_where);
	lua_setfield(m_lua, -2, name);
	lua_pop(m_lua, 1);
	return *this;
}

int LuaMetaType::l_index(lua_State *l)
{
	luaL_checkstack(l, 8, "member lookup");
	lua_settop(l, 2);
	if (!lua_getmetatable(l, 1))
		return 0;
	const int mt = lua_gettop(l);
	if (lua_istable(l, 1))
		return LookupMember(l, mt, 1, 2) ? 1 : 0;

	// A property set on the object wins over the class's members.
	if (lua_type(l, 2) == LUA_TSTRING) {
		if (PropertyMap *map = LuaObjectBase::GetPropertiesFromObject(l, 1)) {
			size_t length;
			const char *key = lua_tolstring(l, 2, &length);
			const PropertyValue &value = map->Get(InternedString::Hash(key, length)).value;
			if (!std::holds_alternative<std::monostate>(value)) {
				LuaPropertyMap::PushValue(l, value);
				return 1;
			}
		}
	}

	do {
		if (LookupMember(l, mt, 1, 2))
			return 1;
	} while (StepToParent(l, mt));
	return 0;
}

// Names the key as a script wrote it (any type, without calling a script's __tostring) and the
// object by its type.
static int UndefinedPropertyError(lua_State *l, const char *on)
{
	const char *key = lua_type(l, 2) == LUA_TSTRING || lua_type(l, 2) == LUA_TNUMBER ? lua_tostring(l, 2) : luaL_typename(l, 2);
	return luaL_error(l, "Attempt to set undefined property %s on %s", key, on);
}

int LuaMetaType::l_newindex(lua_State *l)
{
	luaL_checkstack(l, 8, "member assignment");
	lua_settop(l, 3);
	if (lua_istable(l, 1)) {
		lua_rawset(l, 1);
		return 0;
	}
	// Properties the object already has are updated; new names are never created here.
	if (lua_type(l, 2) == LUA_TSTRING) {
		if (PropertyMap *map = LuaObjectBase::GetPropertiesFromObject(l, 1)) {
			size_t length;
			const char *key = lua_tolstring(l, 2, &length);
			if (!std::holds_alternative<std::monostate>(map->Get(InternedString::Hash(key, length)).value)) {
				PropertyValue value;
				LuaPropertyMap::PullValue(l, 3, value);
				map->SetProperty(InternedString(key, uint32_t(length)), value);
				return 0;
			}
		}
	}
	if (!lua_getmetatable(l, 1))
		return UndefinedPropertyError(l, luaL_typename(l, 1));
	const int mt = lua_gettop(l);
	// The object's type, for errors (kept on the stack: the error unwinds past C++ frames).
	lua_pushliteral(l, "type");
	lua_rawget(l, mt);
	const int typeName = lua_gettop(l);
	do {
		lua_pushliteral(l, "attrs");
		lua_rawget(l, mt);
		if (lua_istable(l, -1)) {
			lua_pushvalue(l, 2);
			lua_rawget(l, -2);
			if (lua_isfunction(l, -1)) {
				RefuseInCoroutine(l, -1, mt, 2);
				lua_pushvalue(l, 1);
				lua_pushvalue(l, 3);
				// A value the attribute refuses is the assigning script's error, raised where it
				// assigned and naming the attribute: one typo in a script must not end the program.
				const int status = lua_pcall(l, 2, 0, 0);
				if (status == LUA_OK)
					return 0;
				if (status != LUA_ERRRUN || !lua_isstring(l, -1))
					return lua_error(l);
				return luaL_error(l, "%s.%s: %s", lua_isstring(l, typeName) ? lua_tostring(l, typeName) : "?",
					lua_tostring(l, 2), lua_tostring(l, -1));
			}
			lua_pop(l, 1);
		}
		lua_pop(l, 1);
	} while (StepToParent(l, mt));
	return UndefinedPropertyError(l, lua_isstring(l, typeName) ? lua_tostring(l, typeName) : luaL_typename(l, 1));
}
