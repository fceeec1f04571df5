#include "filesystem/ConfinedFolder.h"

#include "FailingSystemCall.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

using FileSystem::ConfinedFolder;
using FileSystem::ConfinedResult;
using TestSupport::TempDir;
namespace fs = std::filesystem;

namespace {

	// Resets the hook whatever the test's outcome.
	struct HookGuard {
		~HookGuard() { FileSystem::detail::SetBeforeConfinedOpen({}); }
	};

	// Writes text through a stream of the folder and closes it; the result of the open.
	ConfinedResult WriteThrough(const ConfinedFolder &folder, const std::string &name, const char *mode, const std::string &text)
	{
		ConfinedResult why = ConfinedResult::OK;
		if (std::FILE *f = folder.OpenFile(name, mode, &why)) {
			std::fputs(text.c_str(), f);
			std::fclose(f);
		}
		return why;
	}

} // namespace

// A link planted in the folder (to a file, to nothing, to a folder, a hard link of a file kept
// elsewhere) led writes out of it: the path was judged by where it really led, and a hard link
// leads nowhere else. Nothing is followed, a file with other names is refused before anything of
// it changes, and a pipe is refused at once.
TEST(ConfinedFolder, RefusesLinksHardLinksAndSpecialFiles)
{
	TempDir dir;
	dir.Write("config.ini", "[settings]\n");
	dir.Write("scripts/own/mine.txt", "old");
	dir.MakeDir("elsewhere");
	fs::create_symlink("../config.ini", dir / "scripts/settings");
	fs::create_symlink(dir / "elsewhere/new.txt", dir / "scripts/dangling");
	fs::create_symlink("own/mine.txt", dir / "scripts/alias");
	fs::create_symlink(dir / "elsewhere", dir / "scripts/away");
	fs::create_hard_link(dir / "config.ini", dir / "scripts/cfg");
	ASSERT_EQ(mkfifo((dir / "scripts/pipe").c_str(), 0600), 0);

	ConfinedResult why = ConfinedResult::FAILED;
	const ConfinedFolder scripts = ConfinedFolder::Open(dir.Path(), "scripts", false, &why);
	ASSERT_TRUE(scripts.IsOpen());
	EXPECT_EQ(why, ConfinedResult::OK);

	struct Case {
		const char *name;
		ConfinedResult result;
	};
	const Case cases[] = {
		{ "settings", ConfinedResult::LINK },
		{ "dangling", ConfinedResult::LINK },
		{ "alias", ConfinedResult::LINK },
		{ "cfg", ConfinedResult::OTHER_NAMES },
		{ "pipe", ConfinedResult::NOT_REGULAR },
		{ "own", ConfinedResult::NOT_REGULAR },
		{ "..", ConfinedResult::INVALID },
		{ "own/mine.txt", ConfinedResult::INVALID },
		{ "new.txt", ConfinedResult::OK },
	};
	for (const char *mode : { "r+", "w", "a", "w+b", "a+" }) {
		for (const Case &c : cases) {
			// r+ makes nothing: a new name is simply not there.
			const ConfinedResult expected = std::string(mode) == "r+" && std::string(c.name) == "new.txt" ? ConfinedResult::NOT_FOUND : c.result;
			EXPECT_EQ(WriteThrough(scripts, c.name, mode, "x"), expected) << mode << " " << c.name;
		}
	}
	EXPECT_EQ(dir.Read("config.ini"), "[settings]\n");
	EXPECT_EQ(dir.Read("scripts/own/mine.txt"), "old");
	EXPECT_FALSE(fs::exists(dir / "elsewhere/new.txt"));
	EXPECT_EQ(dir.Read("scripts/new.txt"), "xx"); // "w+b" truncated, "a+" appended
	EXPECT_TRUE(fs::is_symlink(dir / "scripts/settings"));

	// Folders on the way: a link is refused whether it leads out or stays inside.
	for (const char *below : { "away", "alias", "settings" }) {
		EXPECT_FALSE(scripts.OpenFolder(below, false, &why).IsOpen()) << below;
		EXPECT_EQ(why, ConfinedResult::LINK) << below;
	}
	EXPECT_FALSE(scripts.OpenFolder("away/made", true, &why).IsOpen());
	EXPECT_FALSE(fs::exists(dir / "elsewhere/made"));
	EXPECT_FALSE(scripts.OpenFolder("own/mine.txt", false, &why).IsOpen());
	EXPECT_EQ(why, ConfinedResult::NOT_FOLDER);
	EXPECT_FALSE(scripts.OpenFolder("missing", false, &why).IsOpen());
	EXPECT_EQ(why, ConfinedResult::NOT_FOUND);
	EXPECT_TRUE(scripts.OpenFolder("made/deeper", true, &why).IsOpen());
	EXPECT_TRUE(fs::is_directory(dir / "scripts/made/deeper"));
	// The root itself is taken as given; the folders below it are not.
	fs::create_symlink("scripts", dir / "scriptlink");
	EXPECT_FALSE(ConfinedFolder::Open(dir.Path(), "scriptlink", false, &why).IsOpen());
	EXPECT_EQ(why, ConfinedResult::LINK);
	EXPECT_TRUE(ConfinedFolder::Open(dir / "scriptlink", "own", false).IsOpen());
}

// Another process swapped a folder for a link between the check and the open, and the write
// landed where the link led: the file was opened again by its name. Opened relative to the folder
// as it was held, the swap cannot redirect it.
TEST(ConfinedFolder, AFolderSwappedForALinkAfterItIsHeldDoesNotRedirectTheWrite)
{
	TempDir dir;
	dir.MakeDir("scripts/sub");
	dir.Write("saves/_quicksave", "saved");
	HookGuard guard;
	FileSystem::detail::SetBeforeConfinedOpen([&](const std::string &) {
		fs::rename(dir / "scripts/sub", dir / "scripts/held");
		fs::create_symlink("../saves", dir / "scripts/sub");
	});
	const ConfinedFolder sub = ConfinedFolder::Open(dir.Path(), "scripts/sub", false);
	ASSERT_TRUE(sub.IsOpen());
	EXPECT_EQ(WriteThrough(sub, "_quicksave", "w", "overwritten"), ConfinedResult::OK);
	EXPECT_EQ(dir.Read("saves/_quicksave"), "saved");
	EXPECT_EQ(dir.Read("scripts/held/_quicksave"), "overwritten");
}

// A whole-file replacement in a held folder: the temporary file and the rename are relative to
// the folder, so a link where the file is (to nothing: it would make a file anywhere) is refused,
// and a folder swapped for a link before the commit does not move the new file elsewhere.
TEST(ConfinedFolder, AtomicWritesStayInTheHeldFolder)
{
	TempDir dir;
	dir.MakeDir("saves");
	dir.MakeDir("outside");
	dir.Write("config.ini", "[settings]\n");
	fs::create_symlink(dir / "outside/made", dir / "saves/dangling");
	fs::create_symlink("../config.ini", dir / "saves/settings");
	const ConfinedFolder saves = ConfinedFolder::Open(dir.Path(), "saves", false);
	ASSERT_TRUE(saves.IsOpen());
	for (const char *name : { "dangling", "settings", "..", "a/b", "" }) {
		FileSystem::AtomicFileWriter out = saves.OpenAtomicWriter(name);
		EXPECT_FALSE(out.Write("x") && out.Commit()) << name;
	}
	EXPECT_FALSE(fs::exists(dir / "outside/made"));
	EXPECT_EQ(dir.Read("config.ini"), "[settings]\n");

	// A link that appears where the file is while it is written is not replaced either.
	{
		FileSystem::AtomicFileWriter out = saves.OpenAtomicWriter("late");
		ASSERT_NE(out.GetStream(), nullptr);
		fs::create_symlink("../config.ini", dir / "saves/late");
		EXPECT_FALSE(out.Write("x") && out.Commit());
		EXPECT_TRUE(fs::is_symlink(dir / "saves/late"));
	}

	FileSystem::AtomicFileWriter out = saves.OpenAtomicWriter("mine");
	ASSERT_NE(out.GetStream(), nullptr);
	ASSERT_TRUE(out.Write("new save"));
	fs::rename(dir / "saves", dir / "held");
	fs::create_symlink("outside", dir / "saves");
	EXPECT_TRUE(out.Commit());
	EXPECT_EQ(dir.Read("held/mine"), "new save");
	EXPECT_FALSE(fs::exists(dir / "outside/mine"));
	// No temporary file left in either folder.
	EXPECT_EQ(std::distance(fs::directory_iterator(dir / "held"), fs::directory_iterator()), 4);
	EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

// A folder that could not be made (no permission, a full disk) was reported as one that is not
// there. The reason is the system's, in errno and in the text; a folder already there is opened
// without making anything. The kernel refuses the calls in a child process.
TEST(ConfinedFolder, AFolderThatCannotBeMadeSaysWhy)
{
	TempDir dir;
	dir.MakeDir("scriptfiles/old");
	for (const int error : { EACCES, ENOSPC }) {
		const TestSupport::ProcessResult r = TestSupport::RunInChild([&] {
			if (!TestSupport::FailSystemCall(SYS_mkdirat, error))
				return 10;
			ConfinedResult why = ConfinedResult::OK;
			if (!ConfinedFolder::Open(dir.Path(), "scriptfiles/old", true, &why).IsOpen() || why != ConfinedResult::OK)
				return 1;
			const bool opened = ConfinedFolder::Open(dir.Path(), "scriptfiles/new/below", true, &why).IsOpen();
			const int reason = errno;
			std::printf("%d %s\n", int(why), FileSystem::DescribeConfinedResult(why, reason).c_str());
			return !opened && why == ConfinedResult::FAILED && reason == error ? 0 : 2;
		});
		EXPECT_EQ(r.exitCode, 0) << std::strerror(error) << ": " << r.out << r.err;
		EXPECT_NE(r.out.find(std::strerror(error)), std::string::npos) << r.out;
		EXPECT_FALSE(fs::exists(dir / "scriptfiles/new"));
	}
}
