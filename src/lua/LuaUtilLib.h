#pragma once
// The "util" library every sandboxed state gets (trimming, a deterministic hash-based random
// number, calendar parts and game time), and read-only views of tables that the engine hands to
// scripts.

struct lua_State;

// Opener for luaL_requiref: a new table with trim, hash_random, timePartsToGameTime,
// gameTimeToTimeParts and standardGameStartTime.
int kx_lua_open_util(lua_State *l);

// Pushes a read-only proxy of the table at index: reads, the length operator, pairs and ipairs go
// to the table; writing a field raises "attempting to write to a read-only table", and the proxy's
// metatable can be neither read nor replaced. Tables nested in the table are not protected.
void kx_lua_readonly_table_proxy(lua_State *l, int tableIndex);
// Pushes the table behind the proxy at index (nil for a value that is not such a proxy).
void kx_lua_readonly_table_unwrap(lua_State *l, int proxyIndex);
