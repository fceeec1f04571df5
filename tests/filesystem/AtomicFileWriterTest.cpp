#include "filesystem/AtomicFileWriter.h"
#include "filesystem/FileSourceFS.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using FileSystem::AtomicFileWriter;
using FileSystem::FileSourceFS;
using TestSupport::TempDir;

namespace {

	std::vector<std::string> Entries(const std::string &path)
	{
		std::vector<std::string> names;
		if (DIR *d = opendir(path.c_str())) {
			while (const dirent *e = readdir(d))
				if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
					names.push_back(e->d_name);
			closedir(d);
		}
		std::sort(names.begin(), names.end());
		return names;
	}

} // namespace

TEST(AtomicFileWriter, ReplacesTheWholeFileOnlyOnCommit)
{
	TempDir dir;
	dir.Write("config.ini", "old");
	chmod((dir / "config.ini").c_str(), 0640);
	FileSourceFS source(dir.Path());

	AtomicFileWriter writer = source.OpenAtomicWriter("config.ini");
	ASSERT_TRUE(writer.GetStream());
	ASSERT_TRUE(writer.Write("new "));
	std::fputs("contents", writer.GetStream());
	EXPECT_EQ(dir.Read("config.ini"), "old"); // untouched until the commit
	ASSERT_TRUE(writer.Commit());
	EXPECT_EQ(dir.Read("config.ini"), "new contents");
	EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{ "config.ini" }); // no temporary left

	struct stat st;
	ASSERT_EQ(stat((dir / "config.ini").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0640u);
	EXPECT_FALSE(writer.Commit()); // once only
}

TEST(AtomicFileWriter, AbandonedWritesLeaveTheOldFile)
{
	TempDir dir;
	dir.Write("save", "old");
	{
		AtomicFileWriter writer(dir / "save");
		ASSERT_TRUE(writer.Write("half"));
	}
	EXPECT_EQ(dir.Read("save"), "old");
	EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{ "save" });
}

TEST(AtomicFileWriter, WritesThroughALink)
{
	TempDir dir;
	dir.Write("kept/config.ini", "old");
	ASSERT_EQ(symlink((dir / "kept/config.ini").c_str(), (dir / "config.ini").c_str()), 0);
	ASSERT_TRUE(FileSystem::WriteRawFileAtomic(dir / "config.ini", "new"));
	EXPECT_EQ(dir.Read("kept/config.ini"), "new");
	struct stat st;
	ASSERT_EQ(lstat((dir / "config.ini").c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(AtomicFileWriter, FailuresAreReported)
{
	TempDir dir;
	FileSourceFS source(dir.Path());
	EXPECT_FALSE(source.WriteFileAtomic("no/folder/f", "x"));
	dir.MakeDir("taken");
	EXPECT_FALSE(source.WriteFileAtomic("taken", "x")); // a directory is never replaced
	EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{ "taken" });

	AtomicFileWriter none(dir / "missing/f");
	EXPECT_FALSE(none.GetStream());
	EXPECT_FALSE(none.Write("x"));
	EXPECT_FALSE(none.Commit());

	EXPECT_TRUE(source.WriteFileAtomic("new", ""));
	EXPECT_EQ(dir.Read("new"), "");
	EXPECT_TRUE(FileSystem::WriteRawFileAtomic(dir / "raw", "bytes\0more"));
	EXPECT_EQ(dir.Read("raw"), "bytes");
}

TEST(AtomicFileWriter, TargetNamesUpToTheSystemLimitCanBeWritten)
{
	TempDir dir;
	for (size_t length : { size_t(250), size_t(NAME_MAX) }) {
		const std::string name(length, 'n');
		ASSERT_TRUE(FileSystem::WriteRawFileAtomic(dir / name, "long")) << length;
		EXPECT_EQ(dir.Read(name), "long");
	}
	EXPECT_EQ(Entries(dir.Path()).size(), 2u) << "no temporary file left";
}

TEST(AtomicFileWriter, StaleTempFilesOfDeadWritersAreRemovedAndOthersKept)
{
	TempDir dir;
	dir.Write("save.json", "old");
	// A writer that dies before committing, as under kill -9: no destructor runs.
	const TestSupport::ProcessResult r = TestSupport::RunInChild([&] {
		AtomicFileWriter writer(dir / "save.json");
		writer.Write("partial");
		std::fflush(writer.GetStream());
		_exit(writer.GetStream() ? 0 : 1);
		return 1;
	});
	ASSERT_EQ(r.exitCode, 0);
	std::vector<std::string> left = Entries(dir.Path());
	ASSERT_EQ(left.size(), 2u);
	const std::string stale = left[0] == "save.json" ? left[1] : left[0];
	EXPECT_EQ(stale.rfind(".kxtmp-", 0), 0u) << stale;

	// Names that merely look alike, and the file of a writer still running (this process).
	const std::string alive = ".kxtmp-" + std::to_string(::getpid()) + "-7";
	const std::vector<std::string> kept = { alive, ".kxtmp-x1-2", ".kxtmp-12-", ".kxtmp--3", ".kxtmp-1-2-3", "notes.kxtmp-1-2" };
	for (const std::string &name : kept)
		dir.Write(name, "keep");
	dir.MakeDir(".kxtmp-999999999-1"); // folders are never removed

	EXPECT_EQ(FileSystem::RemoveStaleTempFiles(dir.Path()), 1);
	std::vector<std::string> expected = kept;
	expected.push_back(".kxtmp-999999999-1");
	expected.push_back("save.json");
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(Entries(dir.Path()), expected);
	EXPECT_EQ(dir.Read("save.json"), "old");
}
