#pragma once
// A counted handle to a Lua value kept in the registry table "LuaRef", for engine code that holds
// a value beyond one call. Copies share one entry; the last copy released frees it. Main thread
// only (the count is a plain int). A reference keeps the main Lua thread of the state it was made
// in, whichever thread made it: a coroutine may be collected while the reference lives.

#include "core/Json.h"

#include <lua.hpp>

class LuaRef {
public:
	LuaRef() {}
	// A reference to the value at index (the value stays on the stack).
	LuaRef(lua_State *l, int index);
	LuaRef(const LuaRef &other);
	LuaRef &operator=(const LuaRef &other);
	~LuaRef();

	// Drops this handle's share; the reference is empty afterwards.
	void Unref();
	// [ ] -> [the value] on the main thread.
	void PushCopyToStack() const;
	// [ ] -> [the value] on l, a thread of the same state.
	void PushCopyToStack(lua_State *l) const;
	// Same state and entry, or values equal under Lua's == (which may call "__eq").
	bool operator==(const LuaRef &other) const;

	// Saved-game form {"lua_ref_json": pickle of the value}, written during a save of the
	// LuaSerializer (nothing otherwise). A value that cannot be written throws
	// LuaSerializer::SaveError.
	void SaveToJson(Json &out) const;
	// Reads that form during a load of the LuaSerializer (nothing otherwise); the references
	// loaded for one table or engine object during one load share one entry. Input without "lua_ref_json"
	// throws SavedGameCorruptException.
	void LoadFromJson(const Json &in);

	// A game's load builds its world before it reads the scripts' tables, which the world's
	// bodies may be named in; the references the world holds were written after the persistent
	// tables and may name tables of theirs. Between BeginDeferredLoads and LoadDeferred a
	// reference read by LoadFromJson is empty and waits (its input checked and copied);
	// LoadDeferred reads the waiting ones in the order they were met, which is the order the save
	// wrote them, and ends the deferral. DropDeferred forgets them (a refused load). A reference
	// assigned or destroyed while it waits leaves the list; a copy of a waiting one stays empty.
	static void BeginDeferredLoads();
	static void LoadDeferred();
	static void DropDeferred();

	bool IsValid() const { return m_lua && m_id != LUA_NOREF; }
	lua_State *GetLua() const { return m_lua; }
	int GetId() const { return m_id; }

private:
	void CopyFrom(const LuaRef &other);
	static void PushRefTable(lua_State *l);
	// Removes this entry from the table of the references loaded during the current load.
	void ForgetLoaded() const;
	// Takes this reference off the list of those waiting to be read.
	void ForgetDeferred();

	lua_State *m_lua = nullptr;
	int m_id = LUA_NOREF;
	int *m_copies = nullptr;
};

inline void LuaPush(lua_State *l, const LuaRef &r) { r.PushCopyToStack(); }
