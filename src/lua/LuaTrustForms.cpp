/*
 * Builds closures that pick one of two guarded C functions at each call, and keeps a registry
 * table of which owner each untrusted chunk name has. A split closure holds its trusted form as
 * upvalue 1 and its untrusted form as upvalue 2, an order its helpers rely on. Owners are found
 * again by matching a stack frame's source against the noted chunk name.
 */
#include "lua/LuaTrustForms.h"

#include "lua/LuaUtils.h"

#include <cstring>

namespace {
	// Registry table: untrusted chunk name -> owner.
	const char *const ChunkOwners = "KxChunkOwners";

	int SplitEntry(lua_State *l)
	{
		// With two arguments the stack becomes form, a, b, so the call passes 3 - 1 = 2 arguments
		// and only the results remain.
		lua_pushvalue(l, lua_upvalueindex(kx_lua_caller_is_trusted(l) ? 1 : 2));
		lua_insert(l, 1);
		lua_call(l, lua_gettop(l) - 1, LUA_MULTRET);
		return lua_gettop(l);
	}
} // namespace

void kx_lua_push_split(lua_State *l, lua_CFunction trusted, lua_CFunction untrusted, const char *name)
{
	luaL_checkstack(l, 3, "pushing a split function");
	kx_lua_push_guarded(l, trusted, name);
	kx_lua_push_guarded(l, untrusted, name);
	lua_pushcclosure(l, SplitEntry, 2);
}

bool kx_lua_is_split(lua_State *l, int index)
{
	return lua_tocfunction(l, index) == SplitEntry;
}

void kx_lua_push_untrusted_form(lua_State *l, int index)
{
	lua_getupvalue(l, index, 2);
}

const char *kx_lua_guarded_name(lua_State *l)
{
	const char *name = lua_tostring(l, lua_upvalueindex(2));
	return name ? name : "?";
}

void kx_lua_set_chunk_owner(lua_State *l, const char *chunkName, const std::string &owner)
{
	luaL_checkstack(l, 3, "noting a chunk's owner");
	luaL_getsubtable(l, LUA_REGISTRYINDEX, ChunkOwners);
	lua_pushlstring(l, owner.data(), owner.size());
	lua_setfield(l, -2, chunkName);
	lua_pop(l, 1);
}

std::string kx_lua_caller_owner(lua_State *l)
{
	lua_Debug ar;
	for (int level = 1; lua_getstack(l, level, &ar); ++level) {
		if (!lua_getinfo(l, "S", &ar) || !ar.source)
			continue;
		if ((ar.what && std::strcmp(ar.what, "C") == 0) || kx_lua_source_is_trusted(l, ar.source))
			continue;
		std::string owner;
		luaL_checkstack(l, 2, "finding a chunk's owner");
		lua_getfield(l, LUA_REGISTRYINDEX, ChunkOwners);
		if (lua_istable(l, -1)) {
			lua_getfield(l, -1, ar.source);
			if (lua_type(l, -1) == LUA_TSTRING)
				owner = lua_tostring(l, -1);
			lua_pop(l, 1);
		}
		lua_pop(l, 1);
		// The nearest untrusted chunk decides even with no owner noted; searching further out
		// could return another chunk's owner.
		return owner;
	}
	return std::string();
}
