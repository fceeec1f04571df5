#include "game/LuaFileSystem.h"

#include "core/DateTime.h"
#include "filesystem/FileSystem.h"
#include "game/LuaModuleTable.h"
#include "lua/LuaObjectBase.h"
#include "lua/LuaUtils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

	lua_CFunction s_rawIoOpen = nullptr;

	enum class Root {
		None,
		User,
		Data,
	};

	struct SchemePath {
		Root root = Root::None;
		std::string path;
	};

	bool EqualsNoCase(const std::string &a, const char *b)
	{
		const std::string other(b);
		return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
			return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
		});
	}

	SchemePath SplitScheme(const std::string &text)
	{
		SchemePath out;
		const size_t sep = text.find("://");
		if (sep == std::string::npos)
			return out;
		const std::string scheme = text.substr(0, sep);
		out.path = text.substr(sep + 3);
		if (EqualsNoCase(scheme, "user"))
			out.root = Root::User;
		else if (EqualsNoCase(scheme, "data"))
			out.root = Root::Data;
		return out;
	}

	FileSystem::FileSource &SourceOf(Root root)
	{
		if (root == Root::User)
			return FileSystem::userFiles;
		return FileSystem::gameDataFiles;
	}

	// True when path is absolute or climbs above the root of its source.
	bool Escapes(const std::string &path)
	{
		try {
			FileSystem::JoinPathBelow("root", path);
			return false;
		} catch (const std::invalid_argument &) {
			return true;
		}
	}

	int InvalidScheme(lua_State *l, const char *argument)
	{
		return luaL_error(l, "Path '%s' does not contain a valid scheme, must be user:// or data://", argument);
	}

	// The entry's parent folder on disk, for a file that does not exist yet.
	std::string ParentOf(const std::string &path)
	{
		const size_t slash = path.find_last_of('/');
		return slash == std::string::npos ? std::string() : path.substr(0, slash);
	}

	void PushFileEntry(lua_State *l, const FileSystem::FileInfo &info)
	{
		lua_createtable(l, 0, 3);
		const std::string name = info.GetName();
		lua_pushlstring(l, name.data(), name.size());
		lua_setfield(l, -2, "name");
		lua_pushlstring(l, info.GetPath().data(), info.GetPath().size());
		lua_setfield(l, -2, "path");
		LuaFileSystem::PushDateTime(l, info.GetModificationTime());
		lua_setfield(l, -2, "mtime");
	}

	int l_filesystem_read_directory(lua_State *l)
	{
		const char *argument = luaL_checkstring(l, 1);
		const SchemePath sp = SplitScheme(argument);
		if (sp.root == Root::None)
			return InvalidScheme(l, argument);
		if (Escapes(sp.path))
			return luaL_error(l, "'%s' is not a valid path", argument);
		FileSystem::FileSource &source = SourceOf(sp.root);
		if (!source.Lookup(sp.path).IsDirectory())
			return luaL_error(l, "'%s' is not a directory", argument);

		lua_newtable(l); // files
		lua_newtable(l); // directories
		const int files = lua_gettop(l) - 1;
		const int dirs = files + 1;
		for (FileSystem::FileEnumerator e(source, sp.path, FileSystem::FileEnumerator::IncludeDirectories); !e.Finished(); e.Next()) {
			const FileSystem::FileInfo &info = e.Current();
			const int into = info.IsDirectory() ? dirs : files;
			PushFileEntry(l, info);
			lua_rawseti(l, into, lua_Integer(lua_rawlen(l, into)) + 1);
		}
		return 2;
	}

	int l_filesystem_join_path(lua_State *l)
	{
		std::string path;
		const int n = lua_gettop(l);
		for (int i = 1; i <= n; ++i)
			path = FileSystem::JoinPath(path, luaL_checkstring(l, i));
		try {
			path = FileSystem::NormalisePath(path);
		} catch (const std::invalid_argument &) {
			return luaL_error(l, "result is not a valid path");
		}
		lua_pushlstring(l, path.data(), path.size());
		return 1;
	}

	// True when an entry (a link too, followed or not) exists at the path on disk.
	bool EntryExists(const std::string &onDisk)
	{
		struct stat st;
		return ::lstat(onDisk.c_str(), &st) == 0;
	}

	// The deepest part of the user folder's path that exists, on disk; empty when a part that
	// exists is a link leading to nothing.
	std::string DeepestExisting(FileSystem::FileSourceFS &fs, const std::string &path)
	{
		std::string at = FileSystem::JoinPath(fs.GetRoot(), path);
		while (!at.empty()) {
			struct stat st;
			if (::stat(at.c_str(), &st) == 0)
				return at;
			if (EntryExists(at))
				return std::string();
			at = ParentOf(at);
		}
		return fs.GetRoot();
	}

	int l_filesystem_make_directory(lua_State *l)
	{
		const char *argument = luaL_checkstring(l, 1);
		const SchemePath sp = SplitScheme(argument);
		if (sp.root == Root::Data)
			return luaL_error(l, "'%s' does not support file operations that modify it, only things in the user folder do", argument);
		if (sp.root != Root::User)
			return InvalidScheme(l, argument);
		// A link in the user folder must not lead the new folders out of it: the part of the path
		// that exists already is judged by where it really is.
		if (Escapes(sp.path) || !FileSystem::userFiles.IsInsideRoot(DeepestExisting(FileSystem::userFiles, sp.path)))
			return luaL_error(l, "unable to create directory '%s' the argument is invalid", argument);
		FileSystem::userFiles.MakeDirectory(sp.path);
		lua_pushboolean(l, FileSystem::userFiles.Lookup(sp.path).IsDirectory());
		return 1;
	}

} // namespace

void LuaFileSystem::SetRawIoOpen(lua_CFunction rawOpen)
{
	s_rawIoOpen = rawOpen;
}

void LuaFileSystem::PushDateTime(lua_State *l, const DateTime &dt)
{
	int year, month, day, hour, minute, second;
	dt.GetDateParts(&year, &month, &day);
	dt.GetTimeParts(&hour, &minute, &second);
	lua_createtable(l, 0, 7);
	const std::pair<const char *, int> parts[] = {
		{ "year", year }, { "month", month }, { "day", day }, { "hour", hour }, { "minute", minute }, { "second", second }
	};
	for (const auto &[name, value] : parts) {
		lua_pushinteger(l, value);
		lua_setfield(l, -2, name);
	}
	lua_pushnumber(l, dt.ToGameTime());
	lua_setfield(l, -2, "timestamp");
}

namespace {

	bool Writes(const char *mode) { return std::string(mode).find_first_of("+aw") != std::string::npos; }

	// True when path (below the user folder) names something inside the scripts' own folder.
	bool InScriptFiles(const std::string &path)
	{
		std::string normal;
		try {
			normal = FileSystem::NormalisePath(path);
		} catch (const std::invalid_argument &) {
			return false;
		}
		const std::string folder = std::string(LuaFileSystem::kScriptFilesFolder) + "/";
		return normal.size() > folder.size() && normal.compare(0, folder.size(), folder) == 0;
	}

	// Writes of untrusted code go below the scripts' folder only: a mod must not truncate a saved
	// game or add a line to the settings (enabling another mod, say).
	void HoldToScriptFiles(lua_State *l, const char *argument, const std::string &path)
	{
		if (!InScriptFiles(path))
			luaL_error(l, "File '%s' is read-only for this script: it may write only below user://%s/", argument,
				LuaFileSystem::kScriptFilesFolder);
	}

	int CloseHeld(lua_State *l)
	{
		luaL_Stream *stream = static_cast<luaL_Stream *>(luaL_checkudata(l, 1, LUA_FILEHANDLE));
		const bool closed = std::fclose(stream->f) == 0;
		return luaL_fileresult(l, closed, nullptr);
	}

	// A held write: the scripts' folder (made on the first write) and the folders below it are
	// opened one by one without following a link, and the file relative to the last of them, so
	// that neither a link planted beforehand nor a folder swapped for a link meanwhile can send
	// the write elsewhere; a file with other names is refused before it is truncated. The handle
	// is an ordinary Lua file.
	int OpenHeld(lua_State *l, const char *argument, const std::string &path, const char *mode)
	{
		// Made before the file is opened, so that nothing is left open if Lua cannot allocate it.
		luaL_Stream *handle = static_cast<luaL_Stream *>(lua_newuserdata(l, sizeof(luaL_Stream)));
		handle->f = nullptr;
		handle->closef = nullptr;
		luaL_setmetatable(l, LUA_FILEHANDLE);
		std::string message;
		{
			const std::string normal = FileSystem::NormalisePath(path);
			const size_t slash = normal.rfind('/');
			const std::string below = normal.substr(0, slash).substr(std::string(LuaFileSystem::kScriptFilesFolder).size());
			FileSystem::ConfinedResult why = FileSystem::ConfinedResult::OK;
			const FileSystem::ConfinedFolder scripts =
				FileSystem::ConfinedFolder::Open(FileSystem::userFiles.GetRoot(), LuaFileSystem::kScriptFilesFolder, true, &why);
			const FileSystem::ConfinedFolder folder = scripts.IsOpen() ? scripts.OpenFolder(below, false, &why) : FileSystem::ConfinedFolder();
			if (folder.IsOpen())
				handle->f = folder.OpenFile(normal.substr(slash + 1), mode, &why);
			if (handle->f) {
				handle->closef = CloseHeld;
				return 1;
			}
			message = std::string(argument) + ": " + FileSystem::DescribeConfinedResult(why, errno);
		}
		lua_pushnil(l);
		lua_pushlstring(l, message.data(), message.size());
		return 2;
	}

	int Open(lua_State *l, bool untrusted)
	{
		const char *argument = luaL_checkstring(l, 1);
		const SchemePath sp = SplitScheme(argument);
		if (sp.root == Root::None)
			return InvalidScheme(l, argument);
		const char *mode = lua_isnoneornil(l, 2) ? "r" : luaL_checkstring(l, 2);
		if (sp.root == Root::Data && Writes(mode))
			return luaL_error(l, "File '%s' is read-only.", argument);
		if (Escapes(sp.path))
			return luaL_error(l, "'%s' is not a valid file in its scheme root' - Is the file location within the root?", argument);
		// The value untrusted code holds is held to the folder whoever calls it; untrusted code
		// calling the trusted one directly is held too.
		const bool held = sp.root == Root::User && Writes(mode) && (untrusted || !kx_lua_caller_is_trusted(l));
		if (held) {
			HoldToScriptFiles(l, argument, sp.path);
			return OpenHeld(l, argument, sp.path, mode);
		}

		const FileSystem::FileInfo info = SourceOf(sp.root).Lookup(sp.path);
		FileSystem::FileSource *owner = info.GetSource() ? info.GetSource() : &SourceOf(sp.root);
		const std::string onDisk = FileSystem::JoinPath(owner->GetRoot(), info.GetPath());

		// What the user folder or a mod holds is not trusted: a named pipe would hold the script
		// until someone writes to it, and a link could lead the open out of the tree.
		auto refuse = [&](const char *why) {
			lua_pushnil(l);
			lua_pushfstring(l, "%s: %s", argument, why);
			return 2;
		};
		if (info.IsSpecial())
			return refuse("not a regular file");
		if (auto *fs = dynamic_cast<FileSystem::FileSourceFS *>(owner)) {
			// A link to nothing: opening it to write would create its target, wherever that is.
			if (!info.Exists() && EntryExists(onDisk))
				return refuse("a link that leads to no file");
			const std::string checked = info.Exists() ? onDisk : ParentOf(onDisk);
			if (!checked.empty() && (info.Exists() || fs->Lookup(ParentOf(info.GetPath())).IsDirectory()) && !fs->IsInsideRoot(checked))
				return refuse("leads outside its scheme root");
		}

		if (!s_rawIoOpen)
			return luaL_error(l, "io.open is not available");
		lua_pushlstring(l, onDisk.data(), onDisk.size());
		lua_replace(l, 1);
		return s_rawIoOpen(l);
	}

} // namespace

int LuaFileSystem::l_filesystem_open(lua_State *l)
{
	return Open(l, false);
}

int LuaFileSystem::l_filesystem_open_untrusted(lua_State *l)
{
	return Open(l, true);
}

void LuaFileSystem::Register()
{
	static const luaL_Reg functions[] = {
		{ "ReadDirectory", l_filesystem_read_directory },
		{ "JoinPath", l_filesystem_join_path },
		{ "MakeDirectory", l_filesystem_make_directory },
		{ "Open", l_filesystem_open },
		{ nullptr, nullptr },
	};
	LuaModuleTable::Publish("FileSystem", functions, nullptr, true);
}
