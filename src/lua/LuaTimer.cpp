#include "lua/LuaTimer.h"

#include "lua/LuaGameHooks.h"
#include "lua/LuaManager.h"
#include "lua/LuaUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>

LuaTimer *Lua::timer = nullptr;

namespace {

	const char *const Callbacks = "KxTimerCallbacks";

	lua_State *MainState()
	{
		return Lua::manager->GetLuaState();
	}

	// [timer table] -> [ ]: references it and queues it.
	void Schedule(lua_State *l, bool repeats, double at)
	{
		luaL_getsubtable(l, LUA_REGISTRYINDEX, Callbacks);
		lua_insert(l, -2);
		const int ref = luaL_ref(l, -2);
		lua_pop(l, 1);
		Lua::timer->Insert(ref, repeats, at);
	}

	int l_call_at(lua_State *l)
	{
		const double at = luaL_checknumber(l, 2);
		luaL_checktype(l, 3, LUA_TFUNCTION);
		if (!Lua::timer || !LuaGameHooks::Get().GameRunning())
			return luaL_error(l, "Game is not started");
		// NaN compares false with every time: it would pass the test below, sort first and hold
		// every later timer behind it for good.
		if (!std::isfinite(at))
			return luaL_error(l, "Specified time must be a finite number");
		if (at <= LuaGameHooks::Get().GameTime())
			return luaL_error(l, "Specified time is in the past");
		lua_createtable(l, 0, 2);
		lua_pushnumber(l, at);
		lua_setfield(l, -2, "at");
		lua_pushvalue(l, 3);
		lua_setfield(l, -2, "callback");
		Schedule(l, false, at);
		return 0;
	}

	int l_call_every(lua_State *l)
	{
		const double every = luaL_checknumber(l, 2);
		luaL_checktype(l, 3, LUA_TFUNCTION);
		if (!Lua::timer || !LuaGameHooks::Get().GameRunning())
			return luaL_error(l, "Game is not started");
		if (!(every > 0.0))
			return luaL_error(l, "Specified interval must be greater than zero");
		if (!std::isfinite(every))
			return luaL_error(l, "Specified interval must be a finite number");
		const double at = LuaGameHooks::Get().GameTime() + every;
		lua_createtable(l, 0, 3);
		lua_pushnumber(l, every);
		lua_setfield(l, -2, "every");
		lua_pushnumber(l, at);
		lua_setfield(l, -2, "at");
		lua_pushvalue(l, 3);
		lua_setfield(l, -2, "callback");
		Schedule(l, true, at);
		return 0;
	}

} // namespace

LuaTimer::LuaTimer()
{
	m_due.reserve(8);
}

LuaTimer::~LuaTimer() = default;

void LuaTimer::Insert(int callback, bool repeats, double at)
{
	// The queue is sorted by time; a time without order (NaN) would break that for every entry.
	if (std::isnan(at))
		at = std::numeric_limits<double>::infinity();
	auto pos = std::find_if(m_timers.begin(), m_timers.end(), [at](const Entry &e) { return !(e.at < at); });
	m_timers.insert(pos, Entry { at, callback, repeats });
}

void LuaTimer::Tick()
{
	auto lock = Lua::LockState();
	const double now = LuaGameHooks::Get().GameTime();
	while (!m_timers.empty() && now >= m_timers.front().at) {
		m_due.push_back(m_timers.front());
		m_timers.pop_front();
	}
	if (m_due.empty())
		return;

	lua_State *l = MainState();
	const int top = lua_gettop(l);
	const uint32_t generation = m_generation;
	luaL_getsubtable(l, LUA_REGISTRYINDEX, Callbacks);
	const int callbacks = lua_gettop(l);
	for (const Entry &e : m_due) {
		if (m_generation != generation)
			break; // a callback ended the game: the remaining timers are gone too
		lua_rawgeti(l, callbacks, e.callback);
		if (!lua_istable(l, -1)) {
			lua_pop(l, 1);
			continue;
		}
		const int timer = lua_gettop(l);
		lua_getfield(l, timer, "callback");
		kx_lua_protected_call(l, 0, 1);
		const bool done = lua_toboolean(l, -1);
		lua_pop(l, 1);
		if (m_generation != generation)
			break;
		lua_getfield(l, timer, "every");
		const double every = lua_tonumber(l, -1);
		lua_pop(l, 1);
		// An interval a script changed to zero or less, or to no finite number, could never be
		// rescheduled sensibly.
		if (done || !e.repeats || !(every > 0.0) || !std::isfinite(every)) {
			luaL_unref(l, callbacks, e.callback);
		} else {
			const double next = now + every - std::fmod(now - e.at, every);
			lua_pushnumber(l, next);
			lua_setfield(l, timer, "at");
			Insert(e.callback, true, next);
		}
		lua_pop(l, 1);
	}
	lua_settop(l, top);
	m_due.clear();
}

void LuaTimer::RemoveAll()
{
	if (Lua::manager) {
		lua_State *l = MainState();
		lua_pushnil(l);
		lua_setfield(l, LUA_REGISTRYINDEX, Callbacks);
	}
	m_timers.clear();
	++m_generation;
}

void LuaTimer::Register()
{
	lua_State *l = MainState();
	static const luaL_Reg functions[] = {
		{ "CallAt", l_call_at },
		{ "CallEvery", l_call_every },
		{ nullptr, nullptr },
	};
	luaL_getsubtable(l, LUA_REGISTRYINDEX, "CoreImports");
	lua_newtable(l);
	// They keep the callback in the registry and the timer list: a coroutine may set a timer.
	kx_lua_set_guarded_funcs(l, functions, "Timer", LuaCallableIn::AnyThread);
	lua_setfield(l, -2, "Timer");
	lua_pop(l, 1);
}
