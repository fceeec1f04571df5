// The Lua module "FileSystem" and io.open: the two schemes, the read-only data tree, paths that
// climb out, and what the user folder may hold (pipes, links out of it).

#include "GameLuaFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
	void WriteFile(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

	std::string ReadFile(const std::string &path)
	{
		std::ifstream in(path, std::ios::binary);
		return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	}
} // namespace

TEST_F(GameLua, FileSystemSchemesAndPaths)
{
	dir.Write("mod/libs/foo.lua", "-- from the mod");
	dir.Write("data/libs/foo.lua", "-- from the data");
	dir.Write("data/libs/bar.lua", "-- bar");
	ExpectTrusted({
		{ "return FileSystem.MakeDirectory('USER://saves')", "true" },
		{ "local f = FileSystem.Open('User://saves/x.txt', 'w') f:write('written') f:close()"
		  " local g = io.open('user://saves/x.txt') local s = g:read('*a') g:close() return s",
			"written" },
		{ "FileSystem.Open('user:/x')", "error: Path 'user:/x' does not contain a valid scheme, must be user:// or data://" },
		{ "FileSystem.Open('x.txt')", "error: Path 'x.txt' does not contain a valid scheme, must be user:// or data://" },
		{ "FileSystem.ReadDirectory('ftp://x')", "error: Path 'ftp://x' does not contain a valid scheme, must be user:// or data://" },
		{ "local f = FileSystem.Open('data://libs/foo.lua', 'rb') local s = f:read('*a') f:close() return s", "-- from the mod" },
		{ "FileSystem.Open('data://libs/foo.lua', 'w')", "error: File 'data://libs/foo.lua' is read-only." },
		{ "FileSystem.Open('DATA://libs/foo.lua', 'a+')", "error: File 'DATA://libs/foo.lua' is read-only." },
		{ "FileSystem.Open('data://libs/foo.lua', 'r+')", "error: File 'data://libs/foo.lua' is read-only." },
		{ "FileSystem.Open('user://../x', 'w')", "error: 'user://../x' is not a valid file in its scheme root' - Is the file location within the root?" },
		{ "FileSystem.Open('data:///etc/passwd')", "error: 'data:///etc/passwd' is not a valid file in its scheme root' - Is the file location within the root?" },
		{ "local f, message = FileSystem.Open('data://nowhere.txt') return f, type(message)", "nil string" },
		{ R"(local files, dirs = FileSystem.ReadDirectory('data://')
			local seen = {}
			for _, d in ipairs(dirs) do seen[d.name] = (seen[d.name] or 0) + 1 end
			return seen.libs, seen.lang, #files >= 0)",
			"1 1 true" },
		{ R"(local files = FileSystem.ReadDirectory('data://libs')
			local names = {}
			for _, f in ipairs(files) do
				if f.name == 'foo.lua' or f.name == 'bar.lua' then names[#names + 1] = f.name .. '=' .. f.path end
			end
			return table.concat(names, ' '))",
			"bar.lua=libs/bar.lua foo.lua=libs/foo.lua" },
		{ R"(local files = FileSystem.ReadDirectory('user://saves')
			local t = files[1].mtime
			return files[1].name, t.year >= 2024, t.month >= 1, t.timestamp < 0, math.type == nil)",
			"x.txt true true true true" },
		{ "FileSystem.ReadDirectory('data://libs/foo.lua')", "error: 'data://libs/foo.lua' is not a directory" },
		{ "FileSystem.ReadDirectory('user://../..')", "error: 'user://../..' is not a valid path" },
		{ "return FileSystem.JoinPath('a', 'b/../c'), FileSystem.JoinPath('a', '/b'), FileSystem.JoinPath()", "a/c /b " },
		{ "FileSystem.JoinPath('..')", "error: result is not a valid path" },
		{ "return FileSystem.MakeDirectory('user://a/b/c')", "true" },
		{ "FileSystem.MakeDirectory('data://x')", "error: 'data://x' does not support file operations that modify it, only things in the user folder do" },
		{ "FileSystem.MakeDirectory('x')", "error: Path 'x' does not contain a valid scheme, must be user:// or data://" },
		{ "FileSystem.MakeDirectory('user://../out')", "error: unable to create directory 'user://../out' the argument is invalid" },
	});
	const std::string user = FileSystem::userFiles.GetRoot();
	EXPECT_TRUE(fs::is_directory(user + "/a/b/c"));
	EXPECT_FALSE(fs::exists(fs::path(user).parent_path() / "out"));
	EXPECT_EQ(dir.Read("data/libs/foo.lua"), "-- from the data");

	// Untrusted scripts reach io.open but not the module.
	ExpectCases(l, {
					   { "local f = io.open('data://libs/bar.lua') local s = f:read('*a') f:close() return s", "-- bar" },
					   { "return FileSystem.JoinPath('a')", "error: attempt to access protected method or attribute from untrusted script blocked" },
				   });
}

TEST_F(GameLua, FileSystemOpenRefusesPipesAndLinksOutOfItsTree)
{
	const std::string user = FileSystem::userFiles.GetRoot();
	fs::create_directories(user + "/hostile");
	ASSERT_EQ(mkfifo((user + "/hostile/pipe").c_str(), 0600), 0);
	dir.Write("outside.txt", "secret");
	fs::create_symlink(dir / "outside.txt", user + "/hostile/link");
	fs::create_symlink(dir.Path(), user + "/hostile/dirlink");
	fs::create_directories(user + "/hostile/inner");
	fs::create_symlink(user + "/hostile/inner", user + "/hostile/innerlink");
	fs::create_symlink(dir / "planted.txt", user + "/hostile/dangling");
	fs::create_symlink(dir / "nowhere", user + "/hostile/danglingdir");
	ExpectTrusted({
		{ "local f, message = FileSystem.Open('user://hostile/pipe') return f, message", "nil user://hostile/pipe: not a regular file" },
		{ "local f, message = FileSystem.Open('user://hostile/link') return f, message", "nil user://hostile/link: leads outside its scheme root" },
		{ "local f, message = FileSystem.Open('user://hostile/dirlink/new.txt', 'w') return f, message", "nil user://hostile/dirlink/new.txt: leads outside its scheme root" },
		{ "local f = FileSystem.Open('user://hostile/innerlink/new.txt', 'w') f:write('in') f:close() return 1", "1" },
		// A link to nothing would have the open create its target outside the tree.
		{ "local f, message = FileSystem.Open('user://hostile/dangling', 'w') return f, message", "nil user://hostile/dangling: a link that leads to no file" },
		{ "local f, message = FileSystem.Open('user://hostile/dangling', 'a+') return f, message", "nil user://hostile/dangling: a link that leads to no file" },
		// New folders go where the existing part of their path really is.
		{ "FileSystem.MakeDirectory('user://hostile/dirlink/made/deeper')", "error: unable to create directory 'user://hostile/dirlink/made/deeper' the argument is invalid" },
		{ "FileSystem.MakeDirectory('user://hostile/danglingdir/made')", "error: unable to create directory 'user://hostile/danglingdir/made' the argument is invalid" },
		{ "return FileSystem.MakeDirectory('user://hostile/innerlink/made/deeper')", "true" },
	});
	// Untrusted code writes only its own folder, where the same link is refused.
	fs::create_directories(user + "/scriptfiles");
	fs::create_symlink(dir / "planted.txt", user + "/scriptfiles/dangling");
	ExpectCases(l, {
					   { "local f, message = io.open('user://scriptfiles/dangling', 'w') return f, message", "nil user://scriptfiles/dangling: a link, which is never followed here" },
					   { "local f, message = io.open('user://hostile/dangling', 'w') return f, message", "error: File 'user://hostile/dangling' is read-only for this script: it may write only below user://scriptfiles/" },
				   });
	fs::remove_all(user + "/scriptfiles");
	EXPECT_FALSE(fs::exists(dir / "new.txt"));
	EXPECT_FALSE(fs::exists(dir / "planted.txt"));
	EXPECT_FALSE(fs::exists(dir / "made"));
	EXPECT_FALSE(fs::exists(dir / "nowhere"));
	EXPECT_TRUE(fs::exists(user + "/hostile/inner/new.txt"));
	EXPECT_TRUE(fs::is_directory(user + "/hostile/inner/made/deeper"));
	fs::remove_all(user + "/hostile");
}

// Every script's io.open wrote anywhere in the user folder: a mod truncated the quick save and
// appended to the settings. Untrusted code writes only below "user://scriptfiles/"; the io.open
// it holds keeps that limit when trusted code calls it on its behalf; reading is as it was.
TEST_F(GameLua, UntrustedScriptsWriteOnlyTheirOwnFolder)
{
	const std::string user = FileSystem::userFiles.GetRoot();
	fs::create_directories(user + "/savefiles");
	WriteFile(user + "/savefiles/_quicksave", "saved");
	WriteFile(user + "/config.ini", "[settings]\n");
	// A trusted library that calls what it is given, as the event queue calls handlers.
	dir.Write("data/libs/deputy.lua", "return function(f, ...) return f(...) end");

	int files = 0;
	auto untrusted = [&](const std::string &chunk) {
		const std::string name = "untrusted" + std::to_string(++files) + ".lua";
		dir.Write("mod/" + name, chunk);
		RefCountedPtr<FileSystem::FileData> code = mod->ReadFile(name);
		const int top = lua_gettop(l);
		if (!code || kx_lua_load_chunk(l, *code) != LUA_OK) {
			lua_settop(l, top);
			return std::string("error: chunk did not load");
		}
		kx_lua_give_fresh_environment(l);
		std::string out = lua_pcall(l, 0, 1, 0) == LUA_OK ? luaL_tolstring(l, -1, nullptr) : std::string("error: ") + lua_tostring(l, -1);
		lua_settop(l, top);
		return out;
	};

	const std::string refused = "may write only below user://scriptfiles/";
	const char *const writes[] = {
		"return io.open('user://savefiles/_quicksave', 'w')",
		"return io.open('user://config.ini', 'a')",
		"return io.open('user://config.ini', 'r+')",
		"return io.open('USER://savefiles/_quicksave', 'wb')",
		"return io.open('user://scriptfiles/../savefiles/_quicksave', 'w')",
		"return io.open('user://scriptfiles', 'w')",
		"return io.open('user://mods/enabled.lua', 'w')",
		"return io.open('user://data/libs/autoload.lua', 'a+')",
		"return (require 'deputy')(io.open, 'user://config.ini', 'a')",
		"return (require 'deputy')(io.open, 'user://savefiles/_quicksave', 'w')",
	};
	for (const char *chunk : writes) {
		const std::string got = untrusted(chunk);
		EXPECT_NE(got.find(refused), std::string::npos) << chunk << "\n  got: " << got;
	}
	// A chunk that reads the real globals is held by the caller check.
	const std::string direct = LuaEval(l, "return io.open('user://config.ini', 'a')");
	EXPECT_NE(direct.find(refused), std::string::npos) << direct;
	EXPECT_EQ(ReadFile(user + "/savefiles/_quicksave"), "saved");
	EXPECT_EQ(ReadFile(user + "/config.ini"), "[settings]\n");
	EXPECT_FALSE(fs::exists(user + "/mods/enabled.lua"));

	// The scripts' own folder, made on the first write; reading everywhere as before.
	EXPECT_EQ(untrusted("local f = io.open('user://scriptfiles/notes.txt', 'w') f:write('mine') f:close()"
						" local g = io.open('user://scriptfiles/notes.txt') local s = g:read('*a') g:close() return s"),
		"mine");
	EXPECT_EQ(ReadFile(user + "/scriptfiles/notes.txt"), "mine");
	EXPECT_EQ(untrusted("local f = io.open('user://savefiles/_quicksave') local s = f:read('*a') f:close() return s"), "saved");
	EXPECT_NE(untrusted("return io.open('data://libs/deputy.lua', 'w')").find("is read-only."), std::string::npos);

	// Trusted scripts write the user folder as before.
	ExpectTrusted({ { "local f = io.open('user://savefiles/_quicksave', 'w') f:write('again') f:close() return 1", "1" } });
	EXPECT_EQ(ReadFile(user + "/savefiles/_quicksave"), "again");
	fs::remove_all(user + "/savefiles");
	fs::remove_all(user + "/scriptfiles");
	fs::remove(user + "/config.ini");
}

// Links placed beforehand in the scripts' own folder led an untrusted write to the settings and
// the saves: the target was judged against the user folder. What untrusted code opens for writing
// is reached below user://scriptfiles/ without a link on the way or at the end, in every writing
// mode; a pipe there is refused at once instead of holding the game.
TEST_F(GameLua, UntrustedWritesDoNotFollowLinksOutOfTheirFolder)
{
	const std::string user = FileSystem::userFiles.GetRoot();
	const std::string scripts = user + "/scriptfiles";
	fs::create_directories(user + "/savefiles");
	fs::create_directories(scripts + "/own");
	WriteFile(user + "/savefiles/_quicksave", "saved");
	WriteFile(user + "/config.ini", "[settings]\n");
	fs::create_symlink("../config.ini", scripts + "/settings"); // a file link, relative
	fs::create_symlink("../savefiles", scripts + "/saves"); // a folder link, relative
	fs::create_symlink(user + "/savefiles/_quicksave", scripts + "/quick"); // a file link, absolute
	fs::create_symlink(user + "/savefiles", scripts + "/own/deep"); // a folder link one level down
	ASSERT_EQ(mkfifo((scripts + "/pipe").c_str(), 0600), 0);
	fs::create_symlink("pipe", scripts + "/pipelink");
	WriteFile(scripts + "/own/mine.txt", "");
	fs::create_symlink("own/mine.txt", scripts + "/alias"); // a link that stays inside

	struct Target {
		const char *path;
		const char *why; // the refusal, or null: the write goes through
	};
	const char *const kLink = "a link, which is never followed here";
	const Target targets[] = {
		{ "user://scriptfiles/settings", kLink },
		{ "user://scriptfiles/quick", kLink },
		{ "user://scriptfiles/saves/_quicksave", kLink },
		{ "user://scriptfiles/saves/planted.sav", kLink },
		{ "user://scriptfiles/own/deep/planted.sav", kLink },
		{ "user://scriptfiles/pipe", "not a regular file" },
		{ "user://scriptfiles/pipelink", kLink },
		{ "user://scriptfiles/alias", kLink }, // inside, but no link is written through
		{ "user://scriptfiles/own/mine.txt", nullptr },
	};
	for (const char *mode : { "w", "a", "r+", "w+b", "a+", "wb" }) {
		for (const Target &t : targets) {
			const std::string chunk = std::string("local f, message = io.open('") + t.path + "', '" + mode + "')"
																											 " if f then f:write('x') f:close() return 'opened' end return message";
			const std::string got = LuaEval(l, chunk);
			if (t.why)
				EXPECT_EQ(got, std::string(t.path) + ": " + t.why) << mode << " " << t.path;
			else
				EXPECT_EQ(got, "opened") << mode << " " << t.path;
		}
	}
	EXPECT_EQ(ReadFile(user + "/config.ini"), "[settings]\n");
	EXPECT_EQ(ReadFile(user + "/savefiles/_quicksave"), "saved");
	EXPECT_FALSE(fs::exists(user + "/savefiles/planted.sav"));
	EXPECT_EQ(ReadFile(scripts + "/own/mine.txt"), "x"); // truncated by the last mode
	EXPECT_TRUE(fs::is_symlink(scripts + "/alias"));

	// The folder itself a link to the user folder would make all of it the scripts' own.
	fs::remove_all(scripts);
	fs::create_symlink(".", scripts);
	EXPECT_EQ(LuaEval(l, "local f, message = io.open('user://scriptfiles/config.ini', 'a') return f, message"),
		"nil user://scriptfiles/config.ini: a link, which is never followed here");
	EXPECT_EQ(ReadFile(user + "/config.ini"), "[settings]\n");
	fs::remove(scripts);
	fs::remove_all(user + "/savefiles");
	fs::remove(user + "/config.ini");
}

// A hard link placed in the scripts' folder beforehand ("ln config.ini scriptfiles/cfg") let an
// untrusted write rewrite the settings or truncate a save: the check followed real paths, and a
// hard link is the file itself. A folder of the scripts' swapped for a link by another process
// between the check and the open sent the write into the saves: the file was opened again by its
// name. Untrusted writes refuse a file with other names before touching it, and open the file
// relative to the folder as it was checked.
TEST_F(GameLua, UntrustedWritesReachNoFileWithOtherNamesAndNoSwappedFolder)
{
	const std::string user = FileSystem::userFiles.GetRoot();
	const std::string scripts = user + "/scriptfiles";
	struct Cleanup {
		std::string user;
		~Cleanup()
		{
			FileSystem::detail::SetBeforeConfinedOpen({});
			fs::remove_all(user + "/scriptfiles");
			fs::remove_all(user + "/savefiles");
			fs::remove(user + "/config.ini");
		}
	} cleanup { user };
	fs::create_directories(user + "/savefiles");
	fs::create_directories(scripts + "/notes");
	WriteFile(user + "/config.ini", "[settings]\n");
	WriteFile(user + "/savefiles/_quicksave", "saved");
	fs::create_hard_link(user + "/config.ini", scripts + "/cfg");
	fs::create_hard_link(user + "/savefiles/_quicksave", scripts + "/notes/quick");
	for (const char *mode : { "w", "a", "r+", "w+", "a+b" }) {
		for (const char *path : { "user://scriptfiles/cfg", "user://scriptfiles/notes/quick" }) {
			const std::string open = std::string("local f, message = io.open('") + path + "', '" + mode + "')";
			const std::string chunk = open + " if f then f:write('x') f:close() return 'opened' end return message";
			EXPECT_EQ(LuaEval(l, chunk), std::string(path) + ": a file that has other names (a hard link)") << mode << " " << path;
		}
	}
	EXPECT_EQ(ReadFile(user + "/config.ini"), "[settings]\n");
	EXPECT_EQ(ReadFile(user + "/savefiles/_quicksave"), "saved");

	// The swap, made where another process would make it: after the folders are checked.
	FileSystem::detail::SetBeforeConfinedOpen([&](const std::string &) {
		fs::rename(scripts + "/notes", scripts + "/checked");
		fs::create_symlink("../savefiles", scripts + "/notes");
	});
	EXPECT_EQ(LuaEval(l, "local f = io.open('user://scriptfiles/notes/_quicksave', 'w') f:write('mine') f:close() return 1"), "1");
	FileSystem::detail::SetBeforeConfinedOpen({});
	EXPECT_EQ(ReadFile(user + "/savefiles/_quicksave"), "saved");
	EXPECT_EQ(ReadFile(scripts + "/checked/_quicksave"), "mine");
	// Trusted scripts still write through their links as before.
	ExpectTrusted({ { "local f = io.open('user://scriptfiles/notes/_quicksave', 'w') f:write('game') f:close() return 1", "1" } });
	EXPECT_EQ(ReadFile(user + "/savefiles/_quicksave"), "game");
}
