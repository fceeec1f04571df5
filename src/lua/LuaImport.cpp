/*
 * Turns a module name into a value for scripts and for the engine's own C++ code. The script
 * functions and the kx_lua_import family all go through ImportCaught to ImportCore, which hands
 * the file paths possible for the name to ImportFile one by one; that gives back a value kept from
 * before, or runs the file and keeps its result. Only when no file answers is the name looked up
 * in CoreImports. The steps share their state through four registry tables, so kx_lua_open_import
 * must have run on a state before anything is imported there.
 */
#include "lua/LuaImport.h"

#include "core/Log.h"
#include "filesystem/FileSystem.h"
#include "lua/LuaUtilLib.h"
#include "lua/LuaUtils.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <deque>
#include <strings.h>
#include <utility>
#include <vector>

namespace {

	const char *const Imports = "Imports";
	const char *const ImportPaths = "ImportPaths";
	const char *const CoreImports = "CoreImports";
	// Paths of module files that are running: importing one of them again is a cycle.
	const char *const ImportsRunning = "ImportsRunning";

	// Tried in this order, so a file at the top of the game data hides one of the same name below
	// libs.
	const char *const SearchPrefixes[] = { "/", "/libs/" };

	// NotFound leaves nothing on the stack and lets the search go on; the other two end it with a
	// value or a message on top.
	enum class FileResult {
		Resolved, // the value is pushed
		NotFound,
		Failed, // the error text is pushed
	};

	// Level 0 is the running C function and level 1 the function that called it. Lua marks a chunk
	// loaded from a file with a leading '@'; any other chunk gives an empty string.
	std::string CallerSource(lua_State *l, int level)
	{
		lua_Debug ar;
		if (!lua_getstack(l, level, &ar) || !lua_getinfo(l, "S", &ar) || !ar.source)
			return std::string();
		const char *src = ar.source;
		if (src[0] != '@')
			return std::string();
		// A bracketed mark of one character and a space go with the '@': "@[T] ui/a.lua" gives
		// "ui/a.lua".
		if (src[1] == '[' && std::strlen(src) > 5)
			return src + 5;
		return src + 1;
	}

	std::string CallerModuleFolder(lua_State *l, int level)
	{
		return kx_lua_path_to_module(CallerSource(l, level));
	}

	// The value of registry table name at key (a string), pushed.
	void GetRegistryField(lua_State *l, const char *table, const std::string &key)
	{
		lua_getfield(l, LUA_REGISTRYINDEX, table);
		lua_getfield(l, -1, key.c_str());
		// Takes the table out from under the value, so that the stack grows by the value alone.
		lua_remove(l, -2);
	}

	void SetRunning(lua_State *l, const std::string &path, bool running)
	{
		lua_getfield(l, LUA_REGISTRYINDEX, ImportsRunning);
		if (running)
			lua_pushboolean(l, 1);
		else
			lua_pushnil(l);
		// Setting nil removes the entry, so the path can be run again later.
		lua_setfield(l, -2, path.c_str());
		lua_pop(l, 1);
	}

	// entry: the script function that asked (for its refusal in a coroutine).
	FileResult ImportFile(lua_State *l, int imports, const std::string &name, const std::string &path, const char *entry)
	{
		// The cache is keyed by path, not by name: "ui.button" and "ui/button" both lead to
		// /ui/button.lua and share one value.
		lua_getfield(l, imports, path.c_str());
		if (!lua_isnil(l, -1))
			return FileResult::Resolved;
		lua_pop(l, 1);

		// The value enters Imports only after the file has ended, so without this mark two files
		// that import each other would run one another without end.
		GetRegistryField(l, ImportsRunning, path);
		const bool running = lua_toboolean(l, -1);
		lua_pop(l, 1);
		if (running) {
			lua_pushfstring(l, "could not load module '%s': it is imported again while its file '%s' runs",
				name.c_str(), path.c_str());
			return FileResult::Failed;
		}

		RefCountedPtr<FileSystem::FileData> code;
		try {
			// Candidate paths begin with "/", which is dropped for the lookup in the game data.
			const FileSystem::FileInfo info = FileSystem::gameDataFiles.Lookup(path.substr(1));
			// A directory of that name is no module file.
			if (info.IsFile() && info.GetSource())
				code = info.GetSource()->ReadFile(info.GetPath());
		} catch (const std::exception &) {
			code.Reset(); // a path no source can hold
		}
		if (!code)
			return FileResult::NotFound;
		// A module's file runs as the game's scripts do, on the main thread: its errors end the
		// program, and the bindings it calls refuse inside a coroutine. A module already loaded
		// is given in a coroutine too.
		if (!kx_lua_is_main_thread(l)) {
			lua_pushfstring(l, "%s: not callable from a coroutine", entry);
			return FileResult::Failed;
		}
		if (kx_lua_closing()) {
			lua_pushfstring(l, "%s: not callable while the game closes", entry);
			return FileResult::Failed;
		}

		luaL_checkstack(l, 5, "importing a module");
		SetRunning(l, path, true);
		const bool ok = kx_lua_dofile(l, *code, 1);
		SetRunning(l, path, false);
		if (!ok) {
			lua_pushfstring(l, "could not load module '%s': running '%s' failed", name.c_str(), path.c_str());
			return FileResult::Failed;
		}
		// A file that returns nothing counts as true. Storing nil would leave no entry in Imports,
		// and the file would run again at the next import.
		if (lua_isnil(l, -1)) {
			lua_pop(l, 1);
			lua_pushboolean(l, 1);
		}
		// lua_setfield pops the copy; the value itself stays on the stack as the result.
		lua_pushvalue(l, -1);
		lua_setfield(l, imports, path.c_str());
		return FileResult::Resolved;
	}

	// Candidate file paths of a module name, in the order they are tried; false when the name
	// would lead outside its search folder.
	bool Candidates(const std::string &name, std::vector<std::string> &out)
	{
		// For "ui.button" the list is /ui/button.lua, /ui/button/init.lua, /libs/ui/button.lua,
		// /libs/ui/button/init.lua. One path that no longer begins with its prefix once normalised
		// refuses the whole name, so the caller must not use out after false.
		std::string path = name;
		std::replace(path.begin(), path.end(), '.', '/');
		for (const char *prefix : SearchPrefixes) {
			for (const char *suffix : { ".lua", "/init.lua" }) {
				std::string candidate = FileSystem::NormalisePath(std::string(prefix) + path + suffix);
				if (candidate.compare(0, std::strlen(prefix), prefix) != 0)
					return false;
				out.push_back(std::move(candidate));
			}
		}
		return true;
	}

	// Follows the dotted name down from CoreImports, holding one value on the stack at a time: for
	// "a.b" the root gives way to a, and a to b. Pushes the value on true and leaves nothing on
	// false.
	bool WalkCoreImports(lua_State *l, const std::string &name)
	{
		lua_getfield(l, LUA_REGISTRYINDEX, CoreImports);
		size_t start = 0;
		while (true) {
			const size_t dot = name.find('.', start);
			const std::string component = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
			lua_getfield(l, -1, component.c_str());
			lua_remove(l, -2);
			if (dot == std::string::npos)
				break;
			// Checked before the next step indexes the value: lua_getfield on nil or a number
			// would raise a Lua error instead of reporting a miss.
			if (!lua_istable(l, -1) && !lua_isuserdata(l, -1)) {
				lua_pop(l, 1);
				return false;
			}
			start = dot + 1;
		}
		if (lua_isnil(l, -1)) {
			lua_pop(l, 1);
			return false;
		}
		return true;
	}

	// Leaves one value above what the caller had: the module on true, the error text on false.
	bool ImportCore(lua_State *l, const std::string &name, const char *entry)
	{
		// The lookups below pass the name as a C string, which ends at the first NUL, so a longer
		// name would be taken for the part before it.
		if (name.find('\0') != std::string::npos) {
			lua_pushstring(l, "could not load module: the name holds a NUL character");
			return false;
		}
		std::vector<std::string> candidates;
		try {
			if (!Candidates(name, candidates)) {
				lua_pushfstring(l, "could not load module '%s': the name climbs out of its folder", name.c_str());
				return false;
			}
		} catch (const std::invalid_argument &) {
			lua_pushfstring(l, "could not load module '%s': the name climbs out of its folder", name.c_str());
			return false;
		}

		lua_getfield(l, LUA_REGISTRYINDEX, Imports);
		// An absolute index, which still holds while values are pushed above the table.
		const int imports = lua_gettop(l);

		// The path that served this name before is tried first. When its file is gone and its
		// value dropped, the full search below starts afresh.
		GetRegistryField(l, ImportPaths, name);
		if (lua_type(l, -1) == LUA_TSTRING) {
			// Copied before the pop, after which Lua may free its own string.
			const std::string path = lua_tostring(l, -1);
			lua_pop(l, 1);
			const FileResult r = ImportFile(l, imports, name, path, entry);
			if (r != FileResult::NotFound) {
				lua_remove(l, imports);
				return r == FileResult::Resolved;
			}
		} else {
			lua_pop(l, 1);
		}

		std::vector<std::string> tried;
		for (const std::string &path : candidates) {
			tried.push_back(path);
			const FileResult r = ImportFile(l, imports, name, path, entry);
			// Only a missing file moves on to the next path. A file that fails ends the search, so
			// its error is not hidden by a later candidate or by an entry of CoreImports.
			if (r == FileResult::NotFound)
				continue;
			lua_remove(l, imports);
			if (r == FileResult::Resolved) {
				// The name is tied to the path only after success; l_reimport relies on this entry
				// to find the value it must drop.
				lua_getfield(l, LUA_REGISTRYINDEX, ImportPaths);
				lua_pushstring(l, path.c_str());
				lua_setfield(l, -2, name.c_str());
				lua_pop(l, 1);
				return true;
			}
			return false;
		}

		lua_pop(l, 1);
		if (WalkCoreImports(l, name))
			return true;

		std::string text = "could not load module '" + name + "'";
		text += "\n\tno entry Imports[\"" + name + "\"]";
		text += "\n\tno field package.core." + name;
		for (const std::string &path : tried)
			text += "\n\tno file '" + path + "'";
		lua_pushlstring(l, text.data(), text.size());
		return false;
	}

	// ImportCore with the file system's exceptions turned into the message it pushes.
	bool ImportCaught(lua_State *l, const std::string &name, const char *entry)
	{
		// Engine code may call this at any stack depth, so room is claimed here and not left to
		// the caller.
		luaL_checkstack(l, 8, "importing a module");
		try {
			return ImportCore(l, name, entry);
		} catch (const std::exception &e) {
			// Only the file system throws here, before anything is left on the stack for the caller.
			lua_pushfstring(l, "could not load module '%s': %s", name.c_str(), e.what());
			return false;
		}
	}

	// The fully-qualified name of argument 1: a name beginning with "." is taken relative to the
	// calling chunk's module folder.
	std::string ModuleName(lua_State *l)
	{
		size_t len = 0;
		const char *arg = luaL_checklstring(l, 1, &len);
		std::string name(arg, len);
		if (!name.empty() && name[0] == '.') {
			// In /ui/widgets/button.lua the name ".slider" becomes "ui.widgets.slider". A caller
			// without a module folder, such as a file at the top level, adds nothing, so the
			// leading dot stays and the name is refused. Level 1 is right only while the script
			// function calls ModuleName directly.
			name = CallerModuleFolder(l, 1) + name;
			if (name[0] == '.')
				luaL_error(l, "A fully-qualified module name cannot start with a '.' character. (%s)", name.c_str());
		}
		return name;
	}

	int l_require(lua_State *l)
	{
		const std::string name = ModuleName(l);
		bool ok = false;
		const int r = kx_lua_guard(l, "require", [&] {
			ok = ImportCaught(l, name, "require");
			return 1;
		});
		// The outcome leaves the guard through ok; on failure the text that ImportCaught pushed is
		// on top and becomes the error raised.
		if (!ok)
			return lua_error(l);
		return r;
	}

	int l_import(lua_State *l)
	{
		size_t len = 0;
		const char *arg = luaL_checklstring(l, 1, &len);
		const std::string name(arg, len);
		// The name as written is kept for the warning, while copy becomes a module name:
		// "ui/button.lua" turns into "ui.button".
		std::string copy = name;
		const size_t dot = copy.rfind('.');
		if (dot != std::string::npos && copy.compare(dot, 4, ".lua") == 0)
			copy.resize(dot);
		std::replace(copy.begin(), copy.end(), '/', '.');

		const std::string source = CallerSource(l, 1);
		if (copy != name)
			Log::Warning("the use of import(\"{}\") is deprecated; use require '{}' instead.\n\t({})\n", name, copy, source);
		else
			Log::Warning("the use of import() is deprecated; use require '{}' instead.\n\t({})\n", name, source);

		if (!copy.empty() && copy[0] == '.')
			copy = CallerModuleFolder(l, 1) + copy;
		bool ok = false;
		kx_lua_guard(l, "import", [&] {
			ok = ImportCaught(l, copy, "import");
			return 1;
		});
		if (!ok)
			return lua_error(l);
		return 1;
	}

	int l_reimport(lua_State *l)
	{
		// It drops the module first and always runs its file (see ImportFile).
		if (!kx_lua_is_main_thread(l))
			return kx_lua_refuse_coroutine(l, "package.reimport");
		// Without an argument the calling file names itself.
		const std::string name = lua_isnoneornil(l, 1) ? kx_lua_get_caller_module_prefix(l, 1) : ModuleName(l);
		GetRegistryField(l, ImportPaths, name);
		if (lua_type(l, -1) == LUA_TSTRING) {
			const std::string path = lua_tostring(l, -1);
			lua_getfield(l, LUA_REGISTRYINDEX, Imports);
			lua_pushnil(l);
			// With its value gone from Imports, ImportFile finds nothing kept and runs the file.
			// The ImportPaths entry stays, so the same path is tried first.
			lua_setfield(l, -2, path.c_str());
			lua_pop(l, 1);
		}
		lua_pop(l, 1);
		bool ok = false;
		kx_lua_guard(l, "package.reimport", [&] {
			ok = ImportCaught(l, name, "package.reimport");
			return 1;
		});
		if (ok)
			return 1;
		// Unlike require, a failure is returned and not raised: nil goes below the message, giving
		// the script nil and the text.
		lua_pushnil(l);
		lua_insert(l, -2);
		return 2;
	}

	int l_this_module(lua_State *l)
	{
		int level = int(kx_lua_opt_int32(l, 1, 1));
		// Level 0 would be this C function, which has no file to name.
		if (level < 1)
			level = 1;
		const std::string name = kx_lua_get_caller_module_prefix(l, level);
		lua_pushlstring(l, name.data(), name.size());
		return 1;
	}

	void NewRegistryTable(lua_State *l, const char *name)
	{
		lua_newtable(l);
		lua_setfield(l, LUA_REGISTRYINDEX, name);
	}

} // namespace

// For "/ui/widgets/button.lua" the loop takes "ui" and "widgets" at the slashes that end them and
// returns "ui.widgets"; no slash follows "button.lua", so it is left out.
std::string kx_lua_path_to_module(const std::string &path)
{
	std::string result;
	size_t start = (!path.empty() && path[0] == '/') ? 1 : 0;
	for (size_t i = start; i < path.size(); ++i) {
		if (path[i] != '/')
			continue;
		const std::string component = path.substr(start, i - start);
		start = i + 1;
		if (component.empty())
			continue;
		// A dot inside a folder name could not be told from the dot that separates components.
		if (component.find('.') != std::string::npos)
			return std::string();
		if (!result.empty())
			result += '.';
		result += component;
	}
	return result;
}

std::string kx_lua_get_caller_module_prefix(lua_State *l, int level)
{
	std::string source = CallerSource(l, level);
	if (source.size() >= 4 && source.compare(source.size() - 4, 4, ".lua") == 0)
		source.resize(source.size() - 4);
	// The added slash makes the file's own name count as a component: "/ui/button.lua" becomes
	// "/ui/button/" and then "ui.button". An empty source gives an empty name.
	return kx_lua_path_to_module(source + "/");
}

bool kx_lua_import_core(lua_State *l, const std::string &name)
{
	return ImportCaught(l, name, "require");
}

// With popResult unset, a successful call leaves the module on the stack for the caller to pop.
bool kx_lua_import(lua_State *l, const std::string &name, bool popResult)
{
	if (!kx_lua_import_core(l, name)) {
		Log::LogPrintf(Log::Severity::Info, "%s\n", lua_tostring(l, -1));
		lua_pop(l, 1);
		return false;
	}
	if (popResult)
		lua_pop(l, 1);
	return true;
}

void kx_lua_import_recursive(lua_State *l, const std::string &folder)
{
	std::string root = folder;
	std::replace(root.begin(), root.end(), '.', '/');
	// Each entry pairs a slash path for listing with the dotted name for importing, such as
	// "kxgui/modules" and "kxgui.modules".
	std::deque<std::pair<std::string, std::string>> queue { { root, folder } };
	while (!queue.empty()) {
		const auto [path, module] = queue.front();
		std::vector<FileSystem::FileInfo> entries;
		try {
			// The folder is listed in full before any of its files run. If listing fails, the
			// entries read so far are still imported and the walk goes on.
			for (FileSystem::FileEnumerator e(FileSystem::gameDataFiles, path, FileSystem::FileEnumerator::IncludeDirectories); !e.Finished(); e.Next())
				entries.push_back(e.Current());
		} catch (const std::exception &e) {
			Log::Info("could not list module folder '{}': {}\n", path, e.what());
		}
		for (const FileSystem::FileInfo &info : entries) {
			const std::string leaf = info.GetName();
			const std::string name = module + "." + leaf.substr(0, leaf.find('.'));
			if (info.IsDirectory()) {
				// Folders with a dot in their name are skipped, since the dot would split the
				// module name.
				if (leaf.find('.') == std::string::npos)
					queue.emplace_back(info.GetPath(), name);
			} else if (info.IsFile() && leaf.size() >= 4 && strcasecmp(leaf.c_str() + leaf.size() - 4, ".lua") == 0) {
				if (!kx_lua_import_core(l, name))
					Log::LogPrintf(Log::Severity::Info, "%s\n", lua_tostring(l, -1));
				// Success and failure both leave one value, the module or the error text.
				lua_pop(l, 1);
			}
		}
		queue.pop_front();
	}
}

// The loop runs one component behind: for "a.b.c" it opens a, then b, and pushes "c" unopened, so
// the caller can set the field itself. Repeated dots are skipped. luaL_getsubtable puts a new
// table in place of a value on the way that is not a table.
bool kx_lua_split_table_path(lua_State *l, const std::string &name)
{
	lua_getfield(l, LUA_REGISTRYINDEX, CoreImports);
	std::string current;
	size_t i = 0;
	while (i < name.size()) {
		if (name[i] == '.') {
			++i;
			continue;
		}
		if (!current.empty()) {
			luaL_getsubtable(l, -1, current.c_str());
			lua_remove(l, -2);
		}
		// npos is the largest size_t, so without a further dot the minimum is the end of the name.
		const size_t end = std::min(name.find('.', i), name.size());
		current = name.substr(i, end - i);
		i = end;
	}
	if (current.empty())
		return false;
	lua_pushlstring(l, current.data(), current.size());
	return true;
}

int kx_lua_open_import(lua_State *l)
{
	NewRegistryTable(l, Imports);
	NewRegistryTable(l, ImportPaths);
	NewRegistryTable(l, CoreImports);
	NewRegistryTable(l, ImportsRunning);

	static const luaL_Reg functions[] = {
		{ "reimport", l_reimport },
		{ "thisModule", l_this_module },
		{ "modulename", l_this_module },
		{ nullptr, nullptr },
	};
	luaL_newlib(l, functions);
	lua_getfield(l, LUA_REGISTRYINDEX, CoreImports);
	kx_lua_readonly_table_proxy(l, -1);
	// The library table is at -3 here, below CoreImports and the proxy; the pop then drops
	// CoreImports and leaves the library as the one result.
	lua_setfield(l, -3, "core");
	lua_pop(l, 1);

	lua_pushcfunction(l, l_require);
	lua_setglobal(l, "require");
	lua_pushcfunction(l, l_import);
	lua_setglobal(l, "import");
	return 1;
}
