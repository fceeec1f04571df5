// The Lua module "FileSystem" and io.open: the two schemes, the read-only data tree, paths that
// climb out, and what the user folder may hold (pipes, links out of it).

#include "GameLuaFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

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
	ExpectCases(l, {
					   { "local f, message = io.open('user://hostile/dangling', 'w') return f, message", "nil user://hostile/dangling: a link that leads to no file" },
				   });
	EXPECT_FALSE(fs::exists(dir / "new.txt"));
	EXPECT_FALSE(fs::exists(dir / "planted.txt"));
	EXPECT_FALSE(fs::exists(dir / "made"));
	EXPECT_FALSE(fs::exists(dir / "nowhere"));
	EXPECT_TRUE(fs::exists(user + "/hostile/inner/new.txt"));
	EXPECT_TRUE(fs::is_directory(user + "/hostile/inner/made/deeper"));
	fs::remove_all(user + "/hostile");
}
