#pragma once
// The sandbox every Lua state of the program runs in, the running of script files, protected
// calls from engine code, the trust rule of protected functions and the fatal error handlers.
//
// Trust: a script file is trusted when the file source it was read from is trusted (only the
// installed game data is). Its chunk is named "@[T] " and its path, every other file chunk "@" and
// its path; the trust rule accepts a chunk only when it was loaded from a trusted source, so an
// untrusted file whose own path begins with "[T]" gains nothing (it is named "@./" and its path).
// Chunks load as text only: precompiled chunks are refused wherever they come from.
//
// Lua here is built as C++: a Lua error unwinds C++ frames, and a C++ exception must never leave
// a Lua C function. Bindings wrap their bodies in kx_lua_guard.

#include <lua.hpp>

#include <cstdint>
#include <exception>
#include <string>

namespace FileSystem {
	class FileData;
}

// Where a binding entry may run. Scripts may run coroutines, and a function called inside one is
// handed the coroutine's thread; the object system and most bindings work on the main thread's
// stack (Lua::manager's state), so an entry refuses to run in a coroutine unless it is marked as
// using nothing but the thread it is handed (AnyThread).
enum class LuaCallableIn {
	MainThread,
	AnyThread,
};

// Opens and trims the libraries of a fresh state: base, coroutine, table, string, bit32, math,
// debug, io, util and package (no os, no standard package). dofile, loadfile, load, loadstring,
// math.random and math.randomseed, and io.popen, io.input, io.output, io.tmpfile, io.stdout and
// io.stderr are removed; print, logWarning and logVerbose log; io.lines, io.read, io.write and the
// debug functions that reach upvalues, locals, user values, metatables, hooks or the registry are
// protected (trusted callers only).
void kx_lua_open_standard_base(lua_State *l);

// The layer that owns the script file functions fills this in: setRawIoOpen receives the library's
// own io.open, and open becomes io.open in every state opened afterwards. Without it scripts get
// no io.open at all. Untrusted code's io.open is untrustedOpen (none when null): trust belongs to
// the code a function was handed to, so what untrusted code holds keeps its limits whoever ends
// up calling it.
void kx_lua_set_io_open(void (*setRawIoOpen)(lua_CFunction rawOpen), lua_CFunction open, lua_CFunction untrustedOpen = nullptr);

// Loads the file as a text chunk (not run), skipping a UTF-8 byte order mark. Returns the status
// of luaL_loadbufferx and leaves the chunk or the error message on the stack.
int kx_lua_load_chunk(lua_State *l, const FileSystem::FileData &code);
// Gives the loaded chunk on top of the stack globals of its own (its first upvalue). A trusted
// chunk's reads fall through to _G, an untrusted chunk's to the untrusted globals.
void kx_lua_give_fresh_environment(lua_State *l);
// [ ] -> [the globals untrusted chunks read through]: the real globals, except that the libraries
// holding protected functions (io, debug) are copies in which those functions always refuse, and
// _G is this table. Untrusted code never holds a protected function, so it cannot hand one to
// trusted code or to the engine to call on its behalf.
void kx_lua_push_untrusted_globals(lua_State *l);
// Loads and runs the file in a fresh environment whose reads fall through to _G. A load error and
// a runtime error end the program (fatal); true with nret results pushed on success, false with
// nothing pushed for the errors Lua reports without its message handler.
bool kx_lua_dofile(lua_State *l, const FileSystem::FileData &code, int nret = 0);
// The file at path of the game data union; a missing file is logged and pushes nothing.
bool kx_lua_dofile_path(lua_State *l, const std::string &path, int nret = 0);
// Every ".lua" file below folder of the game data union, depth first, no results.
void kx_lua_dofile_recursive(lua_State *l, const std::string &folder);

// Calls the function below its nargs arguments with a traceback message handler; an error ends
// the program with the message and the traceback.
void kx_lua_protected_call(lua_State *l, int nargs, int nresults);

// Push as a C closure with one upvalue, the protected C function: an untrusted Lua caller gets
// "attempt to access protected method or attribute from untrusted script blocked".
int kx_lua_secure_trampoline(lua_State *l);
// True when the value at index is a protected function (a kx_lua_secure_trampoline closure).
bool kx_lua_is_protected(lua_State *l, int index);
// What untrusted code holds in place of a protected function: it always raises the untrusted-
// script error.
int kx_lua_refuse_protected(lua_State *l);
// Pushes fn wrapped in kx_lua_secure_trampoline (guarded as below when it has a name).
void kx_lua_push_protected(lua_State *l, lua_CFunction fn, const char *name = nullptr,
	LuaCallableIn where = LuaCallableIn::MainThread);
// True when the first Lua function on the call stack was loaded from a trusted source; true also
// when the main thread runs no Lua function at all (engine code calling in).
bool kx_lua_caller_is_trusted(lua_State *l);
// True when source (a function's lua_Debug::source) names a chunk read from a trusted source.
bool kx_lua_source_is_trusted(lua_State *l, const char *source);

// Panic function of the main state and message handler of kx_lua_dofile: logs the message and a
// stack dump at Debug, then ends the program with the message and the traceback.
int kx_lua_panic(lua_State *l);

// The argument at index as a 32-bit integer (a fraction is cut towards zero). Anything else (no
// number, NaN, an infinity, a number outside 32 bits) is a Lua error naming the function (the
// one Lua's argument errors name when function is null); Lua's own integer check would convert
// such numbers with undefined results. Every binding reads its integers through these two.
int32_t kx_lua_check_int32(lua_State *l, int index, const char *function = nullptr);
// A 32-bit pattern such as a seed: a whole number from -2^31 to 2^32 - 1, taken as its low 32 bits
// (what scripts have always written there); anything else is the same error.
uint32_t kx_lua_check_uint32(lua_State *l, int index, const char *function = nullptr);
// The same for an optional argument: fallback when it is absent or nil.
int32_t kx_lua_opt_int32(lua_State *l, int index, int32_t fallback, const char *function = nullptr);
// The value at index (a table's field, say) as a 32-bit integer when it is a number within 32
// bits; fallback for anything else, never undefined behaviour.
int32_t kx_lua_to_int32(lua_State *l, int index, int32_t fallback = 0);
// Message handler of kx_lua_protected_call: the message with the library's traceback.
int kx_lua_traceback_handler(lua_State *l);

// The program is ending (Kx::App::OnShutdown has begun, or Lua::UninitModules): the subsystems
// the bindings reach go one by one, and the state's close runs the script finalisers left. From
// then on every entry of the object system, the modules and the interface refuses with the
// catchable error "<name>: not callable while the game closes" (kx_lua_refuse_closing), so that a
// finaliser run then finds each binding working or raising, never a subsystem that is gone.
// A new state (LuaManager) starts open.
void kx_lua_set_closing(bool closing);
bool kx_lua_closing();
int kx_lua_refuse_closing(lua_State *l, const char *name);

// True when l is the main thread of its state (not a coroutine).
bool kx_lua_is_main_thread(lua_State *l);
// Raises on l the catchable Lua error "<name>: not callable from a coroutine" (exactly that text:
// no position is prepended; coroutine.wrap prepends its caller's, as for any error it passes on).
int kx_lua_refuse_coroutine(lua_State *l, const char *name);
// [ ] -> [the mark of where an entry may run]: the upvalue that entries built here and the member
// closures of LuaMetaType carry.
void kx_lua_push_thread_mark(lua_State *l, LuaCallableIn where);
// True when the value at index is the mark of AnyThread.
bool kx_lua_marked_any_thread(lua_State *l, int index);
// For a function that a lookup is about to call (an attribute's getter or setter): true when it
// is an entry marked AnyThread (a guarded entry or a member closure, protected or split ones by
// what they run). Any other function counts as main thread only.
bool kx_lua_entry_runs_anywhere(lua_State *l, int index);
// The name an entry at index carries (guarded entries, member closures, protected and split ones
// by what they run); fallback for any other value.
std::string kx_lua_entry_name(lua_State *l, int index, const std::string &fallback);

// Finalisers run on whichever thread's allocation starts the collector's step, a coroutine's
// included. A C finaliser whose work reaches the main thread (engine objects, references,
// script finalisers that call bindings) starts with this: on a coroutine it keeps the object
// (argument 1) and returns true, and the object's "__gc" runs again with it on the main thread,
// at the next entry there (a guarded entry, kx_lua_protected_call, LuaManager::CollectGarbage) or
// when the state closes. On the main thread it returns false and the finaliser goes on.
bool kx_lua_defer_finaliser(lua_State *l);
// Runs the finalisers kept for the main thread (nothing on a coroutine).
void kx_lua_run_deferred_finalisers(lua_State *l);

// A binding entry: fn pushed as a C closure that runs it directly, turning any C++ exception
// that leaves it into the Lua error "<name>: <what>". An exception must never cross into Lua:
// the library would end the protected call with a status no caller knows, and the program
// aborts. The object system, the modules and the timers register every function this way; fn
// must use no upvalues of its own. Called inside a coroutine, an entry for the main thread only
// refuses (kx_lua_refuse_coroutine) before fn runs; an AnyThread entry's fn must read, push and
// raise on l alone.
void kx_lua_push_guarded(lua_State *l, lua_CFunction fn, const char *name, LuaCallableIn where = LuaCallableIn::MainThread);
// luaL_setfuncs(l, regs, 0) with each function guarded (the table is on top of the stack); the
// errors name "<prefix>.<name>", or the name alone without a prefix.
void kx_lua_set_guarded_funcs(lua_State *l, const luaL_Reg *regs, const char *prefix = nullptr,
	LuaCallableIn where = LuaCallableIn::MainThread);
// The C function kx_lua_push_guarded closures run through (to recognise them).
int kx_lua_guarded_entry(lua_State *l);

// Runs body, a Lua C function body; a C++ exception it throws becomes the Lua error
// "<name>: <what>" instead of crossing into Lua. Lua's own errors pass through untouched.
template <typename Body>
int kx_lua_guard(lua_State *l, const char *name, Body &&body)
{
	std::string message;
	try {
		return body();
	} catch (const std::exception &e) {
		message = e.what();
	} catch (void *) {
		throw; // a Lua error: the library throws a pointer to its own jump record
	} catch (...) {
		message = "unknown C++ exception";
	}
	return luaL_error(l, "%s: %s", name, message.c_str());
}
