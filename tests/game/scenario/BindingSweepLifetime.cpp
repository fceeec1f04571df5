#include "BindingSweepLifetime.h"

#include "core/Log.h"
#include "game/Game.h"
#include "game/Kx.h"
#include "lua/LuaManager.h"
#include "lua/LuaObjectBase.h"
#include "lua/LuaUtils.h"
#include "world/Space.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

	// The limiting allocator of context (f), installed on the game's state for the sweep: it counts
	// the allocations that take memory (a new block, or a block grown) while counting or armed, and
	// armed at step k it fails the k-th and every one after it (Lua retries a failed allocation once,
	// after an emergency collection, when the collector runs). A failure inside a protected call of
	// the engine (kx_lua_protected_call) would end the program by design ("Fatal: not enough
	// memory"): such an allocation is let through and counted instead, so that the sweep can list
	// the function with where the failure landed.
	struct Limiter {
		lua_Alloc base = nullptr;
		void *baseData = nullptr;
		lua_State *main = nullptr;
		const void *callRecord = nullptr; // the call record of BS_FailCall: the walk stops there
		bool counting = false;
		long failAt = 0; // 0: disarmed
		long steps = 0;
		bool failed = false;
		long inProtected = 0;
	};
	Limiter s_limiter;

	// A stack slot and a call record of the Lua the build links (5.2.4, as LuaHashModel checks): a
	// slot is a value and its tag; a call record starts with its function's slot. Read only, with
	// the interpreter stopped in an allocation: the records' chain and the slots are consistent there.
	struct Slot {
		union {
			void *p;
			lua_CFunction f;
			double n;
		} value;
		int tag;
	};
	constexpr int kLightCFunctionTag = LUA_TFUNCTION | (1 << 4);

	// Whether the main thread is inside a protected call of the engine above BS_FailCall: a frame
	// whose function has the engine's message handler below it (kx_lua_protected_call puts it
	// there), or the running frame holding that handler (a protected call about to enter its function).
	bool InsideProtectedCall(const Limiter &a)
	{
		lua_Debug ar;
		for (int level = 0; lua_getstack(a.main, level, &ar); ++level) {
			if (ar.i_ci == a.callRecord)
				break;
			const Slot &below = (*reinterpret_cast<Slot *const *>(ar.i_ci))[-1];
			if (below.tag == kLightCFunctionTag && below.value.f == kx_lua_traceback_handler)
				return true;
		}
		for (int i = 1, top = lua_gettop(a.main); i <= top; ++i)
			if (lua_tocfunction(a.main, i) == kx_lua_traceback_handler)
				return true;
		return false;
	}

	void *LimitedAlloc(void *ud, void *ptr, size_t osize, size_t nsize)
	{
		auto *a = static_cast<Limiter *>(ud);
		const bool grows = nsize > 0 && (ptr == nullptr || nsize > osize);
		if (grows && (a->counting || a->failAt > 0)) {
			++a->steps;
			if (a->failAt > 0 && a->steps >= a->failAt) {
				if (InsideProtectedCall(*a)) {
					++a->inProtected;
				} else {
					a->failed = true;
					return nullptr;
				}
			}
		}
		return a->base(a->baseData, ptr, osize, nsize);
	}

	// BS_FailCall(k, fn, ...): calls fn with the arguments, the collector stopped, the allocator
	// counting (k = 0) or armed at step k. Answers the status ("ok", "memory" or "error"), the
	// steps counted (armed: as far as the call got), whether an allocation failed inside the call,
	// how many allocations of a protected call were let through, and the call's results or its
	// error.
	int FailCallImpl(lua_State *l)
	{
		const long k = long(luaL_checkinteger(l, 1));
		luaL_checkany(l, 2);
		if (!kx_lua_is_main_thread(l) || s_limiter.main != l)
			return luaL_error(l, "BS_FailCall: the main thread only, with the limiter installed");
		lua_remove(l, 1);
		const int nargs = lua_gettop(l) - 1;
		lua_Debug ar;
		lua_getstack(l, 0, &ar);
		s_limiter.callRecord = ar.i_ci;
		luaL_checkstack(l, LUA_MINSTACK, "BS_FailCall");
		// The collector is left as the caller had it: the sweep stops it across a warm call and the
		// armed call after it, so that nothing it frees between them makes the two take other steps.
		const bool running = lua_gc(l, LUA_GCISRUNNING, 0) != 0;
		lua_gc(l, LUA_GCSTOP, 0);
		s_limiter.steps = 0;
		s_limiter.failed = false;
		s_limiter.inProtected = 0;
		s_limiter.counting = k == 0;
		s_limiter.failAt = k;
		const int status = lua_pcall(l, nargs, LUA_MULTRET, 0);
		s_limiter.counting = false;
		s_limiter.failAt = 0;
		if (running)
			lua_gc(l, LUA_GCRESTART, 0);
		const int results = lua_gettop(l);
		luaL_checkstack(l, 4, "BS_FailCall");
		const char *outcome = status == LUA_ERRMEM ? "memory" : "error";
		lua_pushstring(l, status == LUA_OK ? "ok" : outcome);
		lua_pushinteger(l, lua_Integer(s_limiter.steps));
		lua_pushboolean(l, s_limiter.failed);
		lua_pushinteger(l, lua_Integer(s_limiter.inProtected));
		for (int i = 1; i <= 4; ++i)
			lua_insert(l, 1);
		return results + 4;
	}

	// The bodies of the world and how many slots of each one's deletion signal are beyond what its
	// registered wrapper accounts for (1 when it has a userdata), taken by BS_SlotsBaseline; the
	// check compares the world's bodies then (a body new since, against none).
	std::map<const Body *, long> s_slotsBefore;

	long ExtraSlots(lua_State *l, Body *b)
	{
		long registered = 0;
		if (LuaObjectBase::PushRegistered(l, static_cast<LuaWrappable *>(b))) {
			registered = 1;
			lua_pop(l, 1);
		}
		return long(b->onDelete.size()) - registered;
	}

	int SlotsBaselineImpl(lua_State *l)
	{
		s_slotsBefore.clear();
		if (const Space *space = Kx::game ? Kx::game->GetSpace() : nullptr)
			for (Body *b : space->GetBodies())
				s_slotsBefore[b] = ExtraSlots(l, b);
		return 0;
	}

	// A list of the bodies with more such slots than before: "<label> (<n> slots beyond ...)".
	int SlotsCheckImpl(lua_State *l)
	{
		lua_newtable(l);
		int n = 0;
		if (const Space *space = Kx::game ? Kx::game->GetSpace() : nullptr) {
			for (Body *b : space->GetBodies()) {
				const auto at = s_slotsBefore.find(b);
				const long before = at == s_slotsBefore.end() ? 0 : at->second;
				const long extra = ExtraSlots(l, b);
				if (extra > before) {
					lua_pushfstring(l, "%s: %d slots on its deletion signal, %d beyond its registered wrapper's (%d before)",
						b->GetLabel().c_str(), int(b->onDelete.size()), int(extra), int(before));
					lua_rawseti(l, -2, ++n);
				}
			}
		}
		return 1;
	}

	// Whether the table at index reaches the value at target through tables that hold it strongly
	// (keys and values; a table with a "__mode" is weak), leaving out the tables seen.
	bool Reaches(lua_State *l, int index, int target, std::set<const void *> &seen, int depth)
	{
		index = lua_absindex(l, index);
		if (depth > 16 || !seen.insert(lua_topointer(l, index)).second || !lua_checkstack(l, 4))
			return false;
		if (luaL_getmetafield(l, index, "__mode")) {
			lua_pop(l, 1);
			return false;
		}
		lua_pushnil(l);
		while (lua_next(l, index)) {
			for (int at : { -2, -1 }) {
				if (lua_rawequal(l, at, target) || (lua_istable(l, at) && Reaches(l, at, target, seen, depth + 1))) {
					lua_pop(l, 2);
					return true;
				}
			}
			lua_pop(l, 1);
		}
		return false;
	}

	// BS_WhyKept(v, sweep): why a userdata outlived full collections with no script table holding
	// it, or nil: the object system keeps it while its object lives (core objects and components,
	// in its persistent registry), it has no finaliser (a value type), or a table of the registry
	// holds it (named by its key), the globals and the sweep's own table (sweep) left out.
	int WhyKeptImpl(lua_State *l)
	{
		lua_settop(l, 2);
		lua_getfield(l, LUA_REGISTRYINDEX, "LuaObjectPersistentRegistry");
		if (lua_istable(l, 3)) {
			lua_pushnil(l);
			while (lua_next(l, 3)) {
				if (lua_rawequal(l, -1, 1)) {
					lua_pushliteral(l, "the object system keeps its userdata while the object lives (a core object or a component)");
					return 1;
				}
				lua_pop(l, 1);
			}
		}
		lua_settop(l, 2);
		bool finaliser = false;
		if (lua_getmetatable(l, 1)) {
			lua_pushliteral(l, "__gc");
			lua_rawget(l, -2);
			finaliser = !lua_isnil(l, -1);
		}
		lua_settop(l, 2);
		if (!finaliser) {
			lua_pushliteral(l, "a value type: its userdata has no finaliser");
			return 1;
		}
		std::set<const void *> seen;
		lua_rawgeti(l, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
		seen.insert(lua_topointer(l, -1));
		if (lua_istable(l, 2))
			seen.insert(lua_topointer(l, 2));
		seen.insert(lua_topointer(l, LUA_REGISTRYINDEX));
		lua_pushnil(l);
		while (lua_next(l, LUA_REGISTRYINDEX)) {
			if (lua_istable(l, -1) && Reaches(l, -1, 1, seen, 0)) {
				lua_pop(l, 1);
				lua_pushfstring(l, "the engine holds its userdata (the registry's %s reaches it)", luaL_tolstring(l, -1, nullptr));
				return 1;
			}
			lua_pop(l, 1);
		}
		return 0;
	}

	// The errors of script finalisers logged with the sweep's mark in them.
	int s_finaliserErrors = 0;
	int FinaliserErrorsImpl(lua_State *l)
	{
		lua_pushinteger(l, s_finaliserErrors);
		return 1;
	}

} // namespace

void BindingSweepLifetime::Install(lua_State *l)
{
	s_limiter.main = l;
	s_limiter.base = lua_getallocf(l, &s_limiter.baseData);
	lua_setallocf(l, LimitedAlloc, &s_limiter);
	Log::GetLog().listeners.connect([](DateTime, Log::Severity, std::string_view text) {
		if (text.find("Lua error in a __gc finaliser") != std::string_view::npos && text.find("BS-raising finaliser") != std::string_view::npos)
			++s_finaliserErrors;
	});
}

int BindingSweepLifetime::FailCall(lua_State *l)
{
	return FailCallImpl(l);
}

int BindingSweepLifetime::SlotsBaseline(lua_State *l)
{
	return SlotsBaselineImpl(l);
}

int BindingSweepLifetime::SlotsCheck(lua_State *l)
{
	return SlotsCheckImpl(l);
}

int BindingSweepLifetime::WhyKept(lua_State *l)
{
	return WhyKeptImpl(l);
}

int BindingSweepLifetime::FinaliserErrors(lua_State *l)
{
	return FinaliserErrorsImpl(l);
}
