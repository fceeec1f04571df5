#include "lua/LuaDiagnostics.h"

#include "core/Log.h"

#include <fmt/format.h>
#include <lua.hpp>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

	// Deeper tables are summarised: without a record table a table that holds itself would
	// otherwise be walked until the C stack runs out.
	constexpr int MaxDumpDepth = 16;
	// Tables with this many entries or more are summarised.
	constexpr int MaxDumpEntries = 30;

	// Tracebacks and stack dumps show this many levels from the top and from the bottom of a
	// deeper stack, with "..." between. A runaway recursion has hundreds of thousands of levels,
	// and reaching a level costs a walk from the top: showing them all takes many minutes.
	constexpr int kLevelsFirst = 12;
	constexpr int kLevelsLast = 10;

	// The number of the last level that exists, from level on (level - 1 when there is none);
	// found by doubling and halving, so that only a logarithmic number of levels is reached.
	int LastLevel(lua_State *l, int level)
	{
		lua_Debug ar;
		if (!lua_getstack(l, level, &ar))
			return level - 1;
		int low = level, high = level + 1;
		while (lua_getstack(l, high, &ar)) {
			low = high;
			high = high > (1 << 29) ? high + 1 : high * 2;
		}
		while (low + 1 < high) {
			const int middle = low + (high - low) / 2;
			if (lua_getstack(l, middle, &ar))
				low = middle;
			else
				high = middle;
		}
		return low;
	}

	// Calls show(level) for each level shown from level on, and skipped() once where levels are
	// left out.
	template <typename Show, typename Skipped>
	void ForShownLevels(lua_State *l, int level, Show &&show, Skipped &&skipped)
	{
		const int last = LastLevel(l, level);
		for (int lv = level; lv <= last; ++lv) {
			if (lv == level + kLevelsFirst && last - lv >= kLevelsLast) {
				skipped();
				lv = last - kLevelsLast + 1;
			}
			show(lv);
		}
	}

	std::string FunctionDescription(const lua_Debug &ar)
	{
		if (ar.namewhat && *ar.namewhat)
			return fmt::format("function {}", ar.name ? ar.name : "?");
		if (ar.what && ar.what[0] == 'C')
			return "?";
		if (ar.what && ar.what[0] == 'm')
			return "main chunk";
		return fmt::format("function <{}:{}>", kx_lua_chunk_label(ar), ar.linedefined);
	}

	std::string Tabs(int n)
	{
		return std::string(size_t(n > 0 ? n : 0), '\t');
	}

	std::string TableContents(lua_State *l, int index, int depth, int record)
	{
		if (record > 0) {
			lua_pushvalue(l, index);
			lua_rawget(l, record);
			const bool seen = !lua_isnil(l, -1);
			lua_pop(l, 1);
			if (seen)
				return "[R]";
			lua_pushvalue(l, index);
			lua_pushboolean(l, 1);
			lua_rawset(l, record);
		}

		int count = 0;
		lua_pushnil(l);
		while (lua_next(l, index)) {
			lua_pop(l, 1);
			++count;
		}
		if (count >= MaxDumpEntries || depth >= MaxDumpDepth)
			return "{ ... }";

		std::string out = "{\n";
		lua_pushnil(l);
		while (lua_next(l, index)) {
			const int value = lua_gettop(l);
			out += Tabs(depth + 1);
			out += kx_lua_dump_value(l, value - 1, depth + 1, record);
			out += " = ";
			out += kx_lua_dump_value(l, value, depth + 1, record);
			out += "\n";
			lua_pop(l, 1);
		}
		out += Tabs(depth);
		out += "}";
		return out;
	}

	void DumpLocal(lua_State *l, const char *name, int record, std::string &out)
	{
		// The value is on top of the stack.
		if (std::strlen(name) < 6 || std::strncmp(name, "(*temp", 6) != 0)
			out += fmt::format("\t\t{} = {}\n", name, kx_lua_dump_value(l, -1, 2, record));
		lua_pop(l, 1);
	}

} // namespace

std::string kx_lua_chunk_label(const lua_Debug &ar)
{
	const char *src = ar.source ? ar.source : "";
	if (std::strlen(src) > 4 && std::strncmp(src, "@[T] ", 5) == 0)
		return src + 5;
	if (src[0] == '@')
		return src + 1;
	return ar.short_src;
}

std::string kx_lua_error_text(lua_State *l, int index)
{
	const int type = lua_type(l, index);
	if (type == LUA_TSTRING || type == LUA_TNUMBER) {
		// lua_tolstring would turn a number in place into a string: convert a copy.
		lua_pushvalue(l, index);
		size_t len = 0;
		const char *s = lua_tolstring(l, -1, &len);
		std::string text(s, len);
		lua_pop(l, 1);
		return text;
	}
	return fmt::format("(error object is a {} value)", lua_typename(l, type));
}

std::string kx_lua_traceback(lua_State *l, int level)
{
	std::string out = "stack traceback:\n";
	auto show = [&](int lv) {
		lua_Debug ar;
		if (!lua_getstack(l, lv, &ar))
			return;
		lua_getinfo(l, "Slntu", &ar);
		out += fmt::format("\t{}:{} in {}\n", kx_lua_chunk_label(ar), ar.currentline, FunctionDescription(ar));
		if (ar.istailcall)
			out += "\t(...tail calls...)\n";
	};
	ForShownLevels(l, level, show, [&] { out += "\t...\n"; });
	return out;
}

std::string kx_lua_dumpstack(lua_State *l, int level)
{
	if (!lua_checkstack(l, 8))
		return "stack dump:\n";
	std::string out = "stack dump:\n";
	lua_newtable(l);
	const int record = lua_gettop(l);
	auto show = [&](int lv) {
		lua_Debug ar;
		if (!lua_getstack(l, lv, &ar))
			return;
		lua_getinfo(l, "Slntu", &ar);
		out += fmt::format("\t#{}: {}:{}", lv - level + 1, kx_lua_chunk_label(ar), ar.currentline);
		out += fmt::format(" in {}:\n", FunctionDescription(ar));
		const char *name;
		if (ar.what && ar.what[0] == 'C' && ar.what[1] == '\0') {
			for (int i = -1; (name = lua_getlocal(l, &ar, i)); --i)
				DumpLocal(l, name, record, out);
		} else {
			int i = 1;
			for (; i <= ar.nparams && (name = lua_getlocal(l, &ar, i)); ++i)
				DumpLocal(l, name, record, out);
			if (ar.isvararg)
				for (int v = -1; (name = lua_getlocal(l, &ar, v)); --v)
					DumpLocal(l, name, record, out);
			for (i = ar.nparams + 1; (name = lua_getlocal(l, &ar, i)); ++i)
				DumpLocal(l, name, record, out);
		}
		out += "\n";
		if (ar.istailcall)
			out += "\t(...tail calls...)\n";
	};
	ForShownLevels(l, level, show, [&] { out += "\t...\n"; });
	lua_remove(l, record);
	return out;
}

std::string kx_lua_dump_value(lua_State *l, int index, int depth, int recordIndex)
{
	if (!lua_checkstack(l, 6))
		return "<...>";
	// A negative index below the bottom of the stack names no value (Lua would read past it).
	if (index < 0 && index > LUA_REGISTRYINDEX && -index > lua_gettop(l))
		return "<none>";
	const int type = lua_type(l, index);
	if (type == LUA_TNONE)
		return "<none>";
	index = lua_absindex(l, index);
	if (recordIndex > 0)
		recordIndex = lua_absindex(l, recordIndex);

	switch (type) {
	case LUA_TLIGHTUSERDATA:
		return fmt::format("<ptr {}>", lua_touserdata(l, index));
	case LUA_TTABLE: {
		std::string className;
		bool hasClass = false;
		if (lua_getmetatable(l, index)) {
			lua_getfield(l, -1, "class");
			const int ct = lua_type(l, -1);
			if (ct == LUA_TSTRING || ct == LUA_TNUMBER) {
				className = kx_lua_error_text(l, -1);
				hasClass = true;
			}
			lua_pop(l, 2);
		}
		const void *address = lua_topointer(l, index);
		const std::string contents = TableContents(l, index, depth, recordIndex);
		if (hasClass)
			return fmt::format("<table {} ({})> {}", className, address, contents);
		return fmt::format("<table ({})> {}", address, contents);
	}
	case LUA_TFUNCTION: {
		if (lua_iscfunction(l, index))
			return fmt::format("<function [C] {}>", lua_topointer(l, index));
		lua_Debug ar;
		lua_pushvalue(l, index);
		lua_getinfo(l, ">S", &ar);
		return fmt::format("<function {}:{}>", kx_lua_chunk_label(ar), ar.linedefined);
	}
	case LUA_TTHREAD: {
		lua_State *co = lua_tothread(l, index);
		if (lua_status(co) == LUA_YIELD)
			return fmt::format("<yielded thread {}> @ {}", static_cast<const void *>(co), kx_lua_traceback(co, 0));
		return fmt::format("<thread {}>", static_cast<const void *>(co));
	}
	default: {
		size_t len = 0;
		const char *s = luaL_tolstring(l, index, &len);
		std::string text(s ? s : "", s ? len : 0);
		lua_pop(l, 1);
		return text;
	}
	}
}

void kx_lua_log_value(lua_State *l, int index)
{
	Log::Info("{}\n", kx_lua_dump_value(l, index));
}

void kx_lua_warn(lua_State *l, const char *format, ...)
{
	char buffer[1024];
	va_list args;
	va_start(args, format);
	std::vsnprintf(buffer, sizeof(buffer), format, args);
	va_end(args);
	Log::LogPrintf(Log::Severity::Info, "Lua Warning: %s\n", buffer);

	auto show = [&](int level) {
		lua_Debug ar;
		if (!lua_getstack(l, level, &ar))
			return;
		lua_getinfo(l, "nSl", &ar);
		Log::LogPrintf(Log::Severity::Info, "  [%d] %s:%d -- %s [%s]\n", level, ar.short_src, ar.currentline,
			ar.name ? ar.name : "<unknown>", ar.what ? ar.what : "");
	};
	ForShownLevels(l, 0, show, [] { Log::LogPrintf(Log::Severity::Info, "  ...\n"); });
}
