#include "lua/LuaUtils.h"

#include "core/Log.h"
#include "filesystem/FileSystem.h"
#include "lua/LuaDiagnostics.h"
#include "lua/LuaImport.h"
#include "lua/LuaTrustForms.h"
#include "lua/LuaUtilLib.h"

#include <fmt/format.h>

#include <cstring>
#include <strings.h>

namespace {

	// Registry table of the chunk names given to chunks read from trusted sources.
	const char *const TrustedChunks = "KxTrustedChunks";
	// Registry entry: the globals untrusted chunks read through (see kx_lua_open_standard_base).
	const char *const UntrustedGlobals = "KxUntrustedGlobals";

	const char *const Blocked = "attempt to access protected method or attribute from untrusted script blocked";

	// The marks of where an entry may run (kx_lua_push_thread_mark): two addresses no other
	// upvalue can hold.
	const char MainThreadMark = 0;
	const char AnyThreadMark = 0;

	// Registry entry: the list of finalisers kept for the main thread (kx_lua_defer_finaliser),
	// and the metatable of its records.
	const char *const DeferredFinalisers = "KxDeferredFinalisers";
	const char *const DeferredRecord = "KxDeferredFinaliser";
	// Records kept in any state and not yet run: the entries look at the list only when some are.
	int s_deferredFinalisers = 0;

	void (*s_setRawIoOpen)(lua_CFunction) = nullptr;
	lua_CFunction s_ioOpen = nullptr;
	lua_CFunction s_untrustedIoOpen = nullptr;

	std::string ChunkName(const std::string &path, bool trusted)
	{
		if (trusted)
			return "@[T] " + path;
		// An untrusted path must never produce a name that reads as trusted.
		if (path.compare(0, 3, "[T]") == 0)
			return "@./" + path;
		return "@" + path;
	}

	bool IsTrustedSource(lua_State *l, const char *source)
	{
		if (!source || std::strncmp(source, "@[T]", 4) != 0)
			return false;
		lua_getfield(l, LUA_REGISTRYINDEX, TrustedChunks);
		bool trusted = false;
		if (lua_istable(l, -1)) {
			lua_getfield(l, -1, source);
			trusted = lua_toboolean(l, -1);
			lua_pop(l, 1);
		}
		lua_pop(l, 1);
		return trusted;
	}

	bool EndsWithLua(const std::string &path)
	{
		return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".lua") == 0;
	}

	int l_print(lua_State *l)
	{
		const int n = lua_gettop(l);
		lua_getglobal(l, "tostring");
		std::string line;
		for (int i = 1; i <= n; ++i) {
			lua_pushvalue(l, -1);
			lua_pushvalue(l, i);
			lua_call(l, 1, 1);
			size_t len = 0;
			const char *s = lua_tolstring(l, -1, &len);
			if (!s)
				return luaL_error(l, "'tostring' must return a string to 'print'");
			if (i > 1)
				line += '\t';
			line.append(s, len);
			lua_pop(l, 1);
		}
		line += "\n";
		Log::GetLog().LogLevel(Log::Severity::Info, line);
		return 0;
	}

	int LogFirstArgument(lua_State *l, Log::Severity severity)
	{
		if (lua_gettop(l) >= 1 && (lua_type(l, 1) == LUA_TSTRING || lua_type(l, 1) == LUA_TNUMBER))
			Log::GetLog().LogLevel(severity, kx_lua_error_text(l, 1));
		return 0;
	}

	int l_log_warning(lua_State *l) { return LogFirstArgument(l, Log::Severity::Warning); }
	int l_log_verbose(lua_State *l) { return LogFirstArgument(l, Log::Severity::Verbose); }

	int l_debug_enabledmode(lua_State *l)
	{
		lua_pushboolean(l, 1);
		lua_setfield(l, LUA_REGISTRYINDEX, "debug_enabled");
		return 0;
	}

	int l_debug_disabledmode(lua_State *l)
	{
		lua_pushboolean(l, 0);
		lua_setfield(l, LUA_REGISTRYINDEX, "debug_enabled");
		return 0;
	}

	int l_debug_dmodeenabled(lua_State *l)
	{
		lua_getfield(l, LUA_REGISTRYINDEX, "debug_enabled");
		return 1;
	}

	int l_debug_makenull(lua_State *l)
	{
		lua_pushlightuserdata(l, nullptr);
		return 1;
	}

	int l_debug_traceback(lua_State *l)
	{
		const char *message = luaL_optstring(l, 1, "");
		const int level = int(kx_lua_opt_int32(l, 2, 1));
		return kx_lua_guard(l, "debug.traceback", [&] {
			const std::string trace = kx_lua_traceback(l, level);
			const std::string text = *message ? fmt::format("{}\n{}", message, trace) : trace;
			lua_pushlstring(l, text.data(), text.size());
			return 1;
		});
	}

	int l_debug_dumpstack(lua_State *l)
	{
		const int level = int(kx_lua_opt_int32(l, 1, 1));
		return kx_lua_guard(l, "debug.dumpstack", [&] {
			const std::string dump = kx_lua_dumpstack(l, level);
			lua_pushlstring(l, dump.data(), dump.size());
			return 1;
		});
	}

	// A finaliser kept for the main thread: a userdata whose user value is {object, finaliser}.
	// Its own finaliser runs the kept one if nothing ran it before (when the state closes).
	struct DeferredFinaliser {
		bool done;
	};

	// Runs the record at index (once) on l, the main thread.
	void RunDeferred(lua_State *l, int index)
	{
		auto *record = static_cast<DeferredFinaliser *>(lua_touserdata(l, index));
		if (!record || record->done)
			return;
		record->done = true;
		--s_deferredFinalisers;
		luaL_checkstack(l, 4, "running a finaliser");
		lua_getuservalue(l, index);
		if (!lua_istable(l, -1)) {
			lua_pop(l, 1);
			return;
		}
		lua_rawgeti(l, -1, 2);
		lua_rawgeti(l, -2, 1);
		if (lua_pcall(l, 1, 0, 0) != LUA_OK) {
			Log::Error("Lua error in a __gc finaliser: {}\n", kx_lua_error_text(l, -1));
			lua_pop(l, 1);
		}
		lua_pop(l, 1);
	}

	int l_deferred_gc(lua_State *l)
	{
		auto *record = static_cast<DeferredFinaliser *>(lua_touserdata(l, 1));
		if (!record || record->done)
			return 0;
		if (kx_lua_is_main_thread(l)) {
			RunDeferred(l, 1);
			return 0;
		}
		// Still owed and collected on a coroutine: back on the list, marked for finalisation again.
		luaL_getsubtable(l, LUA_REGISTRYINDEX, DeferredFinalisers);
		lua_pushvalue(l, 1);
		lua_rawseti(l, -2, lua_Integer(lua_rawlen(l, -2)) + 1);
		lua_pop(l, 1);
		lua_getmetatable(l, 1);
		lua_setmetatable(l, 1);
		return 0;
	}

	// A script table's finaliser. Lua would run a table's "__gc" itself, at whatever allocation
	// the collector picks: raw, on the thread that allocated, its error surfacing in unrelated
	// code (often engine code with no script of its own on the stack). So no script table is
	// marked for finalisation: setmetatable marks a sentinel instead, a userdata kept for the table
	// (weakly, so that both become garbage together), whose own finaliser reads the table's
	// "__gc" as it is then and runs it on the main thread, its error logged.
	const char *const TableFinalisers = "KxTableFinalisers";
	const char *const TableSentinel = "KxTableFinaliser";

	int l_table_finaliser(lua_State *l)
	{
		if (kx_lua_defer_finaliser(l))
			return 0;
		luaL_checkstack(l, 4, "running a table's finaliser");
		lua_getuservalue(l, 1);
		const int table = lua_gettop(l);
		if (!lua_istable(l, table))
			return 0;
		// Finalised once, as Lua does: a table that lives on is marked again only by a new
		// setmetatable.
		lua_getfield(l, LUA_REGISTRYINDEX, TableFinalisers);
		if (lua_istable(l, -1)) {
			lua_pushvalue(l, table);
			lua_rawget(l, -2);
			const bool mine = lua_rawequal(l, -1, 1);
			lua_pop(l, 1);
			if (mine) {
				lua_pushvalue(l, table);
				lua_pushnil(l);
				lua_rawset(l, -3);
			}
		}
		lua_pop(l, 1);
		if (!lua_getmetatable(l, table))
			return 0;
		lua_pushliteral(l, "__gc");
		lua_rawget(l, -2);
		if (!lua_isfunction(l, -1))
			return 0; // as Lua: anything else there is no finaliser
		lua_pushvalue(l, table);
		if (lua_pcall(l, 1, 0, 0) != LUA_OK) {
			Log::Error("Lua error in a __gc finaliser: {}\n", kx_lua_error_text(l, -1));
			lua_pop(l, 1);
		}
		return 0;
	}

	// Makes the sentinel of the table at index unless it has one (may allocate, and so run
	// finalisers).
	void KeepTableFinaliser(lua_State *l, int index)
	{
		index = lua_absindex(l, index);
		luaL_checkstack(l, 4, "keeping a table's finaliser");
		if (luaL_getsubtable(l, LUA_REGISTRYINDEX, TableFinalisers) == 0) {
			lua_createtable(l, 0, 1);
			lua_pushliteral(l, "k");
			lua_setfield(l, -2, "__mode");
			lua_setmetatable(l, -2);
		}
		const int finalisers = lua_gettop(l);
		lua_pushvalue(l, index);
		lua_rawget(l, finalisers);
		const bool kept = !lua_isnil(l, -1);
		lua_pop(l, 1);
		if (!kept) {
			lua_newuserdata(l, 1);
			lua_pushvalue(l, index);
			lua_setuservalue(l, -2);
			if (luaL_newmetatable(l, TableSentinel)) {
				lua_pushcfunction(l, l_table_finaliser);
				lua_setfield(l, -2, "__gc");
				lua_pushboolean(l, 0);
				lua_setfield(l, -2, "__metatable");
			}
			lua_setmetatable(l, -2);
			lua_pushvalue(l, index);
			lua_insert(l, -2);
			lua_rawset(l, finalisers);
		}
		lua_pop(l, 1);
	}

	// setmetatable as the base library has it, except that a table whose new metatable has a
	// finaliser ("__gc": Lua marks a table for finalisation only here) gets a sentinel instead
	// (KeepTableFinaliser), and is not marked itself.
	int l_setmetatable(lua_State *l)
	{
		const int type = lua_type(l, 2);
		luaL_checktype(l, 1, LUA_TTABLE);
		luaL_argcheck(l, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table expected");
		if (luaL_getmetafield(l, 1, "__metatable"))
			return luaL_error(l, "cannot change a protected metatable");
		lua_settop(l, 2);
		if (type != LUA_TTABLE) {
			lua_setmetatable(l, 1);
			return 1;
		}
		lua_pushliteral(l, "__gc");
		lua_rawget(l, 2);
		const bool finalised = !lua_isnil(l, -1);
		lua_pop(l, 1);
		if (!finalised) {
			lua_setmetatable(l, 1);
			return 1;
		}
		KeepTableFinaliser(l, 1);
		// The field is taken out while the metatable is set, so that Lua does not mark the table,
		// and put back: the key stays in its slot meanwhile, so neither step allocates, and
		// nothing between runs script code.
		lua_pushliteral(l, "__gc");
		lua_rawget(l, 2);
		const int saved = lua_gettop(l);
		lua_pushliteral(l, "__gc");
		lua_pushnil(l);
		lua_rawset(l, 2);
		lua_pushvalue(l, 2);
		lua_setmetatable(l, 1);
		lua_pushliteral(l, "__gc");
		lua_pushvalue(l, saved);
		lua_rawset(l, 2);
		lua_settop(l, 1);
		return 1;
	}

	// Replaces each named C function of the table on top of the stack by a protected closure.
	void ProtectFields(lua_State *l, std::initializer_list<const char *> names)
	{
		for (const char *name : names) {
			lua_getfield(l, -1, name);
			lua_CFunction fn = lua_tocfunction(l, -1);
			lua_pop(l, 1);
			if (!fn)
				continue;
			kx_lua_push_protected(l, fn);
			lua_setfield(l, -2, name);
		}
	}

	void SetNil(lua_State *l, std::initializer_list<const char *> names)
	{
		for (const char *name : names) {
			lua_pushnil(l);
			lua_setfield(l, -2, name);
		}
	}

	// [ ] -> [a copy of the table at index in which every protected function is the refusing stub]
	void PushUntrustedCopy(lua_State *l, int index)
	{
		index = lua_absindex(l, index);
		lua_newtable(l);
		lua_pushnil(l);
		while (lua_next(l, index)) {
			if (kx_lua_is_protected(l, -1)) {
				lua_pop(l, 1);
				lua_pushcfunction(l, kx_lua_refuse_protected);
			}
			lua_pushvalue(l, -2);
			lua_insert(l, -2);
			lua_rawset(l, -4);
		}
	}

	// Untrusted chunks read their globals through a table of their own. It holds copies of the
	// libraries that contain protected functions, with those functions replaced by stubs that
	// always refuse, and its own _G; everything else reads through to the real globals. Untrusted
	// code therefore never holds a protected function, so it has none to hand to trusted code (an
	// event queue, a message handler, a callback the engine runs with no Lua frame). Its metatable
	// is hidden: it would lead to the real globals.
	void MakeUntrustedGlobals(lua_State *l)
	{
		lua_newtable(l);
		const int globals = lua_gettop(l);
		for (const char *library : { LUA_IOLIBNAME, LUA_DBLIBNAME }) {
			lua_getglobal(l, library);
			PushUntrustedCopy(l, -1);
			if (std::strcmp(library, LUA_IOLIBNAME) == 0) {
				// io.open with the limits of untrusted code built in (see kx_lua_set_io_open).
				if (s_untrustedIoOpen)
					kx_lua_push_guarded(l, s_untrustedIoOpen, "io.open", LuaCallableIn::AnyThread);
				else
					lua_pushnil(l);
				lua_setfield(l, -2, "open");
			}
			lua_setfield(l, globals, library);
			lua_pop(l, 1);
		}
		lua_pushvalue(l, globals);
		lua_setfield(l, globals, "_G");
		lua_createtable(l, 0, 2);
		lua_pushglobaltable(l);
		lua_setfield(l, -2, "__index");
		lua_pushboolean(l, 0);
		lua_setfield(l, -2, "__metatable");
		lua_setmetatable(l, globals);
		lua_setfield(l, LUA_REGISTRYINDEX, UntrustedGlobals);
	}

	// See kx_lua_set_chunk_owner: a mod is known by its folder in the user folder, which stays the
	// same from run to run (its settings sections are claimed under it).
	std::string ChunkOwner(const FileSystem::FileInfo &info)
	{
		if (!info.GetSource())
			return "?";
		const std::string &root = info.GetSource()->GetRoot();
		const std::string user = FileSystem::userFiles.GetRoot();
		if (root == user || root == user + "/")
			return "console";
		const std::string below = FileSystem::GetRelativePath(user, root);
		return below.empty() || below == root ? root : below;
	}

	std::string FullPath(const FileSystem::FileInfo &info)
	{
		if (!info.GetSource())
			return info.GetPath();
		return FileSystem::JoinPath(info.GetSource()->GetRoot(), info.GetPath());
	}

} // namespace

void kx_lua_set_io_open(void (*setRawIoOpen)(lua_CFunction rawOpen), lua_CFunction open, lua_CFunction untrustedOpen)
{
	s_setRawIoOpen = setRawIoOpen;
	s_ioOpen = open;
	s_untrustedIoOpen = untrustedOpen;
}

void kx_lua_open_standard_base(lua_State *l)
{
	luaL_checkstack(l, 8, "opening the standard libraries");
	static const luaL_Reg libraries[] = {
		{ "_G", luaopen_base },
		{ LUA_COLIBNAME, luaopen_coroutine },
		{ LUA_TABLIBNAME, luaopen_table },
		{ LUA_STRLIBNAME, luaopen_string },
		{ LUA_BITLIBNAME, luaopen_bit32 },
		{ LUA_MATHLIBNAME, luaopen_math },
		{ LUA_DBLIBNAME, luaopen_debug },
		{ LUA_IOLIBNAME, luaopen_io },
		{ "util", kx_lua_open_util },
		{ "package", kx_lua_open_import },
	};
	for (const luaL_Reg &lib : libraries) {
		luaL_requiref(l, lib.name, lib.func, 1);
		lua_pop(l, 1);
	}

	lua_newtable(l);
	lua_setfield(l, LUA_REGISTRYINDEX, TrustedChunks);

	lua_pushglobaltable(l);
	SetNil(l, { "dofile", "loadfile", "load", "loadstring" });
	lua_pushcfunction(l, l_print);
	lua_setfield(l, -2, "print");
	lua_pushcfunction(l, l_log_warning);
	lua_setfield(l, -2, "logWarning");
	lua_pushcfunction(l, l_log_verbose);
	lua_setfield(l, -2, "logVerbose");
	lua_pushcfunction(l, l_setmetatable);
	lua_setfield(l, -2, "setmetatable");
	lua_pop(l, 1);

	lua_getglobal(l, LUA_IOLIBNAME);
	lua_getfield(l, -1, "open");
	lua_CFunction rawOpen = lua_tocfunction(l, -1);
	lua_pop(l, 1);
	if (s_setRawIoOpen)
		s_setRawIoOpen(rawOpen);
	// io.open reads its arguments and pushes its file on the thread it is handed alone.
	if (s_ioOpen)
		kx_lua_push_guarded(l, s_ioOpen, "io.open", LuaCallableIn::AnyThread);
	else
		lua_pushnil(l);
	lua_setfield(l, -2, "open");
	SetNil(l, { "popen", "input", "output", "tmpfile", "stdout", "stderr" });
	// A file handle's metatable (its finaliser, its methods) is the library's, not the scripts':
	// hidden as the engine's userdata metatables are.
	luaL_getmetatable(l, LUA_FILEHANDLE);
	if (lua_istable(l, -1)) {
		lua_pushboolean(l, 0);
		lua_setfield(l, -2, "__metatable");
	}
	lua_pop(l, 1);
	// lines opens any host file; read and write reach the process's standard streams.
	ProtectFields(l, { "lines", "read", "write" });
	lua_pop(l, 1);

	lua_getglobal(l, LUA_MATHLIBNAME);
	SetNil(l, { "random", "randomseed" });
	lua_getfield(l, -1, "rad");
	lua_setfield(l, -2, "deg2rad");
	lua_getfield(l, -1, "deg");
	lua_setfield(l, -2, "rad2deg");
	lua_pop(l, 1);

	lua_getglobal(l, LUA_DBLIBNAME);
	// What reaches upvalues, locals, user values (the tables behind read-only views), metatables,
	// hooks or the registry is for trusted scripts only.
	ProtectFields(l, { "getregistry", "getupvalue", "setupvalue", "upvalueid", "upvaluejoin", "getlocal", "setlocal", "getuservalue", "setuservalue", "getmetatable", "setmetatable", "sethook", "gethook", "debug" });
	kx_lua_push_protected(l, l_debug_enabledmode);
	lua_setfield(l, -2, "enabledmode");
	kx_lua_push_protected(l, l_debug_disabledmode);
	lua_setfield(l, -2, "disabledmode");
	lua_pushcfunction(l, l_debug_dmodeenabled);
	lua_setfield(l, -2, "dmodeenabled");
	lua_pushcfunction(l, l_debug_makenull);
	lua_setfield(l, -2, "makenull");
	lua_pushcfunction(l, l_debug_traceback);
	lua_setfield(l, -2, "traceback");
	lua_pushcfunction(l, l_debug_dumpstack);
	lua_setfield(l, -2, "dumpstack");
	lua_pop(l, 1);

	MakeUntrustedGlobals(l);
}

bool kx_lua_is_protected(lua_State *l, int index)
{
	return lua_tocfunction(l, index) == kx_lua_secure_trampoline;
}

int kx_lua_refuse_protected(lua_State *l)
{
	return luaL_error(l, "%s", Blocked);
}

void kx_lua_push_untrusted_globals(lua_State *l)
{
	lua_getfield(l, LUA_REGISTRYINDEX, UntrustedGlobals);
	if (!lua_istable(l, -1)) {
		// A state the sandbox did not open: untrusted code gets no globals at all rather than
		// the real ones.
		lua_pop(l, 1);
		lua_newtable(l);
	}
}

void kx_lua_give_fresh_environment(lua_State *l)
{
	luaL_checkstack(l, 4, "giving a chunk its environment");
	lua_Debug ar;
	lua_pushvalue(l, -1);
	const bool trusted = lua_getinfo(l, ">S", &ar) && IsTrustedSource(l, ar.source);
	lua_newtable(l);
	lua_createtable(l, 0, 2);
	if (trusted) {
		lua_pushglobaltable(l);
	} else {
		kx_lua_push_untrusted_globals(l);
		lua_pushboolean(l, 0);
		lua_setfield(l, -3, "__metatable");
	}
	lua_setfield(l, -2, "__index");
	lua_setmetatable(l, -2);
	lua_setupvalue(l, -2, 1);
}

int kx_lua_load_chunk(lua_State *l, const FileSystem::FileData &code)
{
	const char *data = code.GetData();
	size_t size = size_t(code.GetSize());
	if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
		data += 3;
		size -= 3;
	}
	const FileSystem::FileInfo &info = code.GetInfo();
	const bool trusted = info.GetSource() && info.GetSource()->IsTrusted();
	const std::string name = ChunkName(info.GetPath(), trusted);
	if (trusted) {
		lua_getfield(l, LUA_REGISTRYINDEX, TrustedChunks);
		if (lua_istable(l, -1)) {
			lua_pushboolean(l, 1);
			lua_setfield(l, -2, name.c_str());
		}
		lua_pop(l, 1);
	} else {
		kx_lua_set_chunk_owner(l, name.c_str(), ChunkOwner(info));
	}
	return luaL_loadbufferx(l, data ? data : "", size, name.c_str(), "t");
}

bool kx_lua_dofile(lua_State *l, const FileSystem::FileData &code, int nret)
{
	luaL_checkstack(l, 5 + (nret > 0 ? nret : 0), "running a script file");
	const std::string path = FullPath(code.GetInfo());
	int ret = kx_lua_load_chunk(l, code);
	if (ret) {
		std::string message = kx_lua_error_text(l, -1);
		// Syntax errors name the file already; a refused binary chunk does not.
		if (message.find(code.GetInfo().GetPath()) == std::string::npos)
			message = path + ": " + message;
		Log::FatalPrintf("%s", message);
	}

	lua_pushcfunction(l, kx_lua_panic);
	lua_insert(l, -2);
	const int handler = lua_gettop(l) - 1;
	kx_lua_give_fresh_environment(l);

	ret = lua_pcall(l, 0, nret, handler);
	if (ret) {
		const int type = lua_type(l, -1);
		if (type == LUA_TSTRING || type == LUA_TNUMBER)
			Log::LogPrintf(Log::Severity::Info, "lua error: %s\n", kx_lua_error_text(l, -1));
		switch (ret) {
		case LUA_ERRRUN:
			Log::LogPrintf(Log::Severity::Info, "Lua runtime error in kx_lua_dofile('%s')\n", path);
			break;
		case LUA_ERRMEM:
			Log::LogPrintf(Log::Severity::Info, "Memory allocation error in Lua kx_lua_dofile('%s')\n", path);
			break;
		case LUA_ERRERR:
			Log::LogPrintf(Log::Severity::Info, "Error running error handler in kx_lua_dofile('%s')\n", path);
			break;
		default:
			std::abort();
		}
		lua_pop(l, 1);
		lua_remove(l, handler);
		return false;
	}
	lua_remove(l, handler);
	return true;
}

bool kx_lua_dofile_path(lua_State *l, const std::string &path, int nret)
{
	RefCountedPtr<FileSystem::FileData> code;
	try {
		code = FileSystem::gameDataFiles.ReadFile(path);
	} catch (const std::exception &) {
		code.Reset(); // a path that climbs out of the data is no file of it
	}
	if (!code) {
		Log::LogPrintf(Log::Severity::Info, "could not read Lua file '%s'\n", path);
		return false;
	}
	return kx_lua_dofile(l, *code, nret);
}

void kx_lua_dofile_recursive(lua_State *l, const std::string &folder)
{
	std::vector<FileSystem::FileInfo> entries;
	try {
		for (FileSystem::FileEnumerator e(FileSystem::gameDataFiles, folder, FileSystem::FileEnumerator::IncludeDirectories); !e.Finished(); e.Next())
			entries.push_back(e.Current());
	} catch (const std::exception &e) {
		Log::Info("could not list Lua folder '{}': {}\n", folder, e.what());
		return;
	}
	for (const FileSystem::FileInfo &info : entries) {
		if (info.IsDirectory()) {
			kx_lua_dofile_recursive(l, info.GetPath());
		} else if (EndsWithLua(info.GetPath())) {
			RefCountedPtr<FileSystem::FileData> code = info.Read();
			if (code)
				kx_lua_dofile(l, *code, 0);
			else
				Log::LogPrintf(Log::Severity::Info, "could not read Lua file '%s'\n", info.GetPath());
		}
	}
}

void kx_lua_protected_call(lua_State *l, int nargs, int nresults)
{
	if (s_deferredFinalisers > 0)
		kx_lua_run_deferred_finalisers(l);
	const int base = lua_gettop(l) - nargs;
	lua_pushcfunction(l, kx_lua_traceback_handler);
	lua_insert(l, base);
	const int ret = lua_pcall(l, nargs, nresults, base);
	lua_remove(l, base);
	if (ret) {
		const std::string text = kx_lua_error_text(l, -1);
		lua_pop(l, 1);
		Log::FatalPrintf("%s\n", text);
	}
}

bool kx_lua_caller_is_trusted(lua_State *l)
{
	lua_Debug ar;
	for (int level = 1; lua_getstack(l, level, &ar); ++level) {
		if (!lua_getinfo(l, "S", &ar))
			return true;
		if (ar.what && std::strcmp(ar.what, "C") == 0)
			continue;
		return IsTrustedSource(l, ar.source);
	}
	// No Lua function at all: engine code calling in is trusted, but a coroutine started directly
	// on a protected function (which any script can make) is not.
	const bool mainThread = lua_pushthread(l) == 1;
	lua_pop(l, 1);
	return mainThread;
}

bool kx_lua_source_is_trusted(lua_State *l, const char *source)
{
	return IsTrustedSource(l, source);
}

int kx_lua_secure_trampoline(lua_State *l)
{
	if (!kx_lua_caller_is_trusted(l))
		return luaL_error(l, "%s", Blocked);
	// Called as a Lua value, so a protected closure keeps its own upvalues.
	lua_pushvalue(l, lua_upvalueindex(1));
	lua_insert(l, 1);
	lua_call(l, lua_gettop(l) - 1, LUA_MULTRET);
	return lua_gettop(l);
}

void kx_lua_push_protected(lua_State *l, lua_CFunction fn, const char *name, LuaCallableIn where)
{
	if (name)
		kx_lua_push_guarded(l, fn, name, where);
	else
		lua_pushcfunction(l, fn);
	lua_pushcclosure(l, kx_lua_secure_trampoline, 1);
}

namespace {
	bool s_closing = false;
} // namespace

void kx_lua_set_closing(bool closing)
{
	s_closing = closing;
}

bool kx_lua_closing()
{
	return s_closing;
}

int kx_lua_refuse_closing(lua_State *l, const char *name)
{
	lua_pushfstring(l, "%s: not callable while the game closes", name ? name : "?");
	return lua_error(l);
}

bool kx_lua_is_main_thread(lua_State *l)
{
	const bool main = lua_pushthread(l) == 1;
	lua_pop(l, 1);
	return main;
}

int kx_lua_refuse_coroutine(lua_State *l, const char *name)
{
	// The same text wherever the call stands (no position prepended), for scripts to match.
	lua_pushfstring(l, "%s: not callable from a coroutine", name ? name : "?");
	return lua_error(l);
}

void kx_lua_push_thread_mark(lua_State *l, LuaCallableIn where)
{
	lua_pushlightuserdata(l, const_cast<char *>(where == LuaCallableIn::AnyThread ? &AnyThreadMark : &MainThreadMark));
}

bool kx_lua_marked_any_thread(lua_State *l, int index)
{
	return lua_touserdata(l, index) == &AnyThreadMark;
}

namespace {

	bool IsThreadMark(lua_State *l, int index)
	{
		const void *p = lua_touserdata(l, index);
		return lua_islightuserdata(l, index) && (p == &AnyThreadMark || p == &MainThreadMark);
	}

	// [ ] -> [upvalue n of the function at index], or nil when it has none.
	void PushUpvalue(lua_State *l, int index, int n)
	{
		if (!lua_getupvalue(l, index, n))
			lua_pushnil(l);
	}

	// The function at index is an entry of this unit or of LuaMetaType: the index of its mark
	// upvalue (its name is the upvalue before it), or 0 for any other function.
	int MarkUpvalue(lua_State *l, int index)
	{
		const lua_CFunction fn = lua_tocfunction(l, index);
		if (!fn)
			return 0;
		const int n = fn == kx_lua_guarded_entry ? 3 : 2;
		PushUpvalue(l, index, n);
		const bool marked = IsThreadMark(l, -1);
		lua_pop(l, 1);
		return marked ? n : 0;
	}

	// The function that a protected or split wrapper at index runs (the trusted form of a split
	// one) pushed and true; false with nothing pushed for any other value.
	bool PushWrapped(lua_State *l, int index)
	{
		const lua_CFunction fn = lua_tocfunction(l, index);
		if (fn != kx_lua_secure_trampoline && !kx_lua_is_split(l, index))
			return false;
		PushUpvalue(l, index, 1);
		return true;
	}

} // namespace

bool kx_lua_entry_runs_anywhere(lua_State *l, int index)
{
	luaL_checkstack(l, 3, "finding where a function runs");
	index = lua_absindex(l, index);
	if (PushWrapped(l, index)) {
		bool anywhere = kx_lua_entry_runs_anywhere(l, -1);
		lua_pop(l, 1);
		if (anywhere && kx_lua_is_split(l, index)) {
			kx_lua_push_untrusted_form(l, index);
			anywhere = kx_lua_entry_runs_anywhere(l, -1);
			lua_pop(l, 1);
		}
		return anywhere;
	}
	const int mark = MarkUpvalue(l, index);
	if (!mark)
		return false;
	PushUpvalue(l, index, mark);
	const bool anywhere = kx_lua_marked_any_thread(l, -1);
	lua_pop(l, 1);
	return anywhere;
}

std::string kx_lua_entry_name(lua_State *l, int index, const std::string &fallback)
{
	luaL_checkstack(l, 3, "naming a function");
	index = lua_absindex(l, index);
	if (PushWrapped(l, index)) {
		std::string name = kx_lua_entry_name(l, -1, fallback);
		lua_pop(l, 1);
		return name;
	}
	const int mark = MarkUpvalue(l, index);
	if (!mark)
		return fallback;
	PushUpvalue(l, index, mark - 1);
	const std::string name = lua_type(l, -1) == LUA_TSTRING ? lua_tostring(l, -1) : fallback;
	lua_pop(l, 1);
	return name;
}

bool kx_lua_defer_finaliser(lua_State *l)
{
	if (kx_lua_is_main_thread(l))
		return false;
	luaL_checkstack(l, 6, "keeping a finaliser for the main thread");
	const int top = lua_gettop(l);
	// The finaliser Lua is running: the object's "__gc" (none when called by hand, which then
	// does nothing here).
	if (!luaL_getmetafield(l, 1, "__gc"))
		return true;
	const int function = lua_gettop(l);
	auto *record = static_cast<DeferredFinaliser *>(lua_newuserdata(l, sizeof(DeferredFinaliser)));
	record->done = false;
	const int recordIndex = lua_gettop(l);
	lua_createtable(l, 2, 0);
	lua_pushvalue(l, 1);
	lua_rawseti(l, -2, 1);
	lua_pushvalue(l, function);
	lua_rawseti(l, -2, 2);
	lua_setuservalue(l, recordIndex);
	if (luaL_newmetatable(l, DeferredRecord)) {
		lua_pushcfunction(l, l_deferred_gc);
		lua_setfield(l, -2, "__gc");
		lua_pushboolean(l, 0);
		lua_setfield(l, -2, "__metatable");
	}
	lua_setmetatable(l, recordIndex);
	luaL_getsubtable(l, LUA_REGISTRYINDEX, DeferredFinalisers);
	lua_pushvalue(l, recordIndex);
	lua_rawseti(l, -2, lua_Integer(lua_rawlen(l, -2)) + 1);
	++s_deferredFinalisers;
	lua_settop(l, top);
	return true;
}

void kx_lua_run_deferred_finalisers(lua_State *l)
{
	if (s_deferredFinalisers <= 0 || !kx_lua_is_main_thread(l))
		return;
	luaL_checkstack(l, 4, "running the finalisers kept for the main thread");
	const int top = lua_gettop(l);
	// The list is taken whole and a fresh one put in its place: what the finalisers keep while
	// they run (a coroutine they resume) waits for the next round of this loop.
	for (;;) {
		lua_getfield(l, LUA_REGISTRYINDEX, DeferredFinalisers);
		if (!lua_istable(l, -1) || lua_rawlen(l, -1) == 0)
			break;
		lua_newtable(l);
		lua_setfield(l, LUA_REGISTRYINDEX, DeferredFinalisers);
		const int list = lua_gettop(l);
		const lua_Integer count = lua_Integer(lua_rawlen(l, list));
		for (lua_Integer i = 1; i <= count; ++i) {
			lua_rawgeti(l, list, i);
			RunDeferred(l, lua_gettop(l));
			lua_settop(l, list);
		}
		lua_settop(l, top);
	}
	lua_settop(l, top);
}

int kx_lua_guarded_entry(lua_State *l)
{
	const char *name = lua_tostring(l, lua_upvalueindex(2));
	if (s_closing)
		return kx_lua_refuse_closing(l, name);
	if (!kx_lua_is_main_thread(l)) {
		if (!kx_lua_marked_any_thread(l, lua_upvalueindex(3)))
			return kx_lua_refuse_coroutine(l, name);
	} else if (s_deferredFinalisers > 0) {
		kx_lua_run_deferred_finalisers(l);
	}
	const lua_CFunction fn = lua_tocfunction(l, lua_upvalueindex(1));
	return kx_lua_guard(l, name ? name : "?", [&] { return fn(l); });
}

void kx_lua_push_guarded(lua_State *l, lua_CFunction fn, const char *name, LuaCallableIn where)
{
	luaL_checkstack(l, 4, "guarding a function");
	lua_pushcfunction(l, fn);
	lua_pushstring(l, name);
	kx_lua_push_thread_mark(l, where);
	lua_pushcclosure(l, kx_lua_guarded_entry, 3);
}

void kx_lua_set_guarded_funcs(lua_State *l, const luaL_Reg *regs, const char *prefix, LuaCallableIn where)
{
	for (; regs && regs->name; ++regs) {
		const std::string name = prefix && *prefix ? std::string(prefix) + "." + regs->name : std::string(regs->name);
		kx_lua_push_guarded(l, regs->func, name.c_str(), where);
		lua_setfield(l, -2, regs->name);
	}
}

int kx_lua_panic(lua_State *l)
{
	luaL_where(l, 0);
	std::string text = kx_lua_error_text(l, -1) + kx_lua_error_text(l, -2);
	lua_pop(l, 2);
	Log::Debug("{}\n", text);
	Log::Debug("{}", kx_lua_dumpstack(l, 0));
	Log::FatalPrintf("%s", text + "\n" + kx_lua_traceback(l, 0) + "\n");
}

int kx_lua_traceback_handler(lua_State *l)
{
	const std::string message = kx_lua_error_text(l, 1);
	Log::Debug("{}\n", message);
	Log::Debug("{}", kx_lua_dumpstack(l, 1));
	luaL_traceback(l, l, message.c_str(), 1);
	return 1;
}

namespace {
	bool FitsInt32(lua_Number v) { return v > -2147483649.0 && v < 2147483648.0; } // false for NaN too
} // namespace

int32_t kx_lua_check_int32(lua_State *l, int index, const char *function)
{
	const lua_Number v = luaL_checknumber(l, index);
	if (!FitsInt32(v)) {
		if (!function)
			luaL_argerror(l, index, "must be a whole number within 32 bits");
		luaL_error(l, "%s: argument #%d must be a whole number within 32 bits", function, index);
	}
	return int32_t(v);
}

uint32_t kx_lua_check_uint32(lua_State *l, int index, const char *function)
{
	const lua_Number v = luaL_checknumber(l, index);
	if (!(v > -2147483649.0 && v < 4294967296.0)) {
		if (!function)
			luaL_argerror(l, index, "must be a whole number within 32 bits");
		luaL_error(l, "%s: argument #%d must be a whole number within 32 bits", function, index);
	}
	return uint32_t(int64_t(v));
}

int32_t kx_lua_opt_int32(lua_State *l, int index, int32_t fallback, const char *function)
{
	return lua_isnoneornil(l, index) ? fallback : kx_lua_check_int32(l, index, function);
}

int32_t kx_lua_to_int32(lua_State *l, int index, int32_t fallback)
{
	if (lua_type(l, index) != LUA_TNUMBER)
		return fallback;
	const lua_Number v = lua_tonumber(l, index);
	return FitsInt32(v) ? int32_t(v) : fallback;
}
