#pragma once
// The binding sweep's helpers for its contexts of lifetime (BindingSweepScenarioTest.cpp): a
// limiting allocator on the game's state that fails a call's allocations (context (f)), the count
// of deletion-signal slots beyond a body's registered wrapper, why a class's object cannot be had
// finalised (context (e)), and the count of script finaliser errors the sweep's raising finaliser
// logged. The Lua C functions are installed by the sweep's child as BS_FailCall, BS_SlotsBaseline,
// BS_SlotsCheck, BS_WhyKept and BS_FinaliserErrors.

#include <lua.hpp>

namespace BindingSweepLifetime {

	int FailCall(lua_State *l);
	int SlotsBaseline(lua_State *l);
	int SlotsCheck(lua_State *l);
	int WhyKept(lua_State *l);
	int FinaliserErrors(lua_State *l);
	// Puts the limiting allocator (disarmed) in front of the state's own, and counts the finaliser
	// errors the log shows from then on.
	void Install(lua_State *l);

} // namespace BindingSweepLifetime
