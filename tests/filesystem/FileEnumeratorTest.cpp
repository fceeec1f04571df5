#include "filesystem/FileEnumerator.h"

#include "filesystem/FileSourceFS.h"
#include "filesystem/FileSourceUnion.h"
#include "filesystem/FileSystem.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace FileSystem;
using TestSupport::LogCapture;
using TestSupport::TempDir;

namespace {
	// Links back up the tree: two to the folder itself (each doubles an endless walk), one from a
	// subfolder to its parent, and one sideways link that is no loop and is walked.
	void MakeLoopingTree(TempDir &dir)
	{
		dir.Write("data/a.txt", "a");
		dir.Write("data/sub/b.txt", "b");
		dir.Write("other/c.txt", "c");
		ASSERT_EQ(::symlink(".", (dir / "data/self1").c_str()), 0);
		ASSERT_EQ(::symlink(".", (dir / "data/self2").c_str()), 0);
		ASSERT_EQ(::symlink("..", (dir / "data/sub/up").c_str()), 0);
		ASSERT_EQ(::symlink("../other", (dir / "data/side").c_str()), 0);
	}

	// At most `limit` results, so that an endless walk fails instead of hanging.
	std::vector<std::string> Walk(FileSource &source, const std::string &path, int flags, size_t limit = 1000)
	{
		std::vector<std::string> paths;
		for (FileEnumerator e(source, path, flags | FileEnumerator::Recurse); !e.Finished() && paths.size() < limit; e.Next())
			paths.push_back(e.Current().GetPath());
		std::sort(paths.begin(), paths.end());
		return paths;
	}
} // namespace

TEST(FileEnumerator, LinksBackToAFolderOnThePathAreNotWalkedInto)
{
	TempDir dir;
	MakeLoopingTree(dir);
	FileSourceFS fs(dir.Path());
	FileSourceUnion both;
	both.AppendSource(&fs);

	for (FileSource *source : { static_cast<FileSource *>(&fs), static_cast<FileSource *>(&both) }) {
		SCOPED_TRACE(source->GetRoot());
		LogCapture log;
		EXPECT_EQ(Walk(*source, "data", 0), (std::vector<std::string> { "data/a.txt", "data/side/c.txt", "data/sub/b.txt" }));
		EXPECT_EQ(log.Count("it leads back to a folder it is inside"), 3);
		EXPECT_EQ(log.Count(dir / "data/self1"), 1) << "the warning names the link";
		// The links themselves are still entries of their folders.
		EXPECT_EQ(Walk(*source, "data", FileEnumerator::IncludeDirectories | FileEnumerator::ExcludeFiles),
			(std::vector<std::string> { "data/self1", "data/self2", "data/side", "data/sub", "data/sub/up" }));
	}
}

TEST(FileEnumerator, CopyingAFolderWithLinksBackCopiesEachFileOnce)
{
	TempDir dir;
	MakeLoopingTree(dir);
	dir.MakeDir("copy");
	FileSourceFS fs(dir.Path());
	LogCapture log;
	ASSERT_TRUE(CopyDirectory(fs, "data", fs, "copy", false));
	EXPECT_EQ(Walk(fs, "copy", 0), (std::vector<std::string> { "copy/a.txt", "copy/side/c.txt", "copy/sub/b.txt" }));
}
