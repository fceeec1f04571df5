#include "filesystem/AtomicFileWriter.h"
#include "filesystem/FileSourceFS.h"

#include "FailingSystemCall.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
	EXPECT_EQ(Entries(dir.Path()), std::vector<std::string> { "config.ini" }); // no temporary left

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
	EXPECT_EQ(Entries(dir.Path()), std::vector<std::string> { "save" });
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
	EXPECT_EQ(Entries(dir.Path()), std::vector<std::string> { "taken" });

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

namespace {

	bool IsType(const std::string &path, mode_t type)
	{
		struct stat st;
		return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
	}

	std::string ReadAvailable(int fd)
	{
		std::string got;
		char buf[256];
		ssize_t n;
		while ((n = read(fd, buf, sizeof buf)) > 0)
			got.append(buf, size_t(n));
		return got;
	}

} // namespace

// A pipe is written to, not replaced: with a reader the bytes arrive there; without one the
// writer refuses at once instead of waiting for a reader that never comes.
TEST(AtomicFileWriter, APipeIsWrittenThroughAndOneWithoutAReaderIsRefused)
{
	TempDir dir;
	ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
	ASSERT_EQ(symlink("pipe", (dir / "out.json").c_str()), 0);

	{
		AtomicFileWriter unread(dir / "pipe");
		EXPECT_FALSE(unread.GetStream());
		EXPECT_FALSE(unread.Commit());
	}
	EXPECT_FALSE(FileSystem::WriteRawFileAtomic(dir / "out.json", "lost"));
	EXPECT_TRUE(IsType(dir / "pipe", S_IFIFO));
	EXPECT_TRUE(IsType(dir / "out.json", S_IFLNK));

	const int reader = open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(reader, 0);
	for (const char *target : { "pipe", "out.json" }) {
		SCOPED_TRACE(target);
		AtomicFileWriter writer(dir / target);
		ASSERT_TRUE(writer.GetStream());
		EXPECT_TRUE(writer.IsDirect());
		ASSERT_TRUE(writer.Write("{\"dump\": 1}\n"));
		ASSERT_TRUE(writer.Commit());
		EXPECT_EQ(ReadAvailable(reader), "{\"dump\": 1}\n");
	}
	close(reader);
	EXPECT_TRUE(IsType(dir / "pipe", S_IFIFO));
	EXPECT_TRUE(IsType(dir / "out.json", S_IFLNK));
	EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string> { "out.json", "pipe" })) << "no temporary file";
}

// Device nodes made in the test's own folder (only root may make them): a character device like
// the null device takes the bytes; a block device is never written or replaced.
TEST(AtomicFileWriter, DevicesAreNeverReplaced)
{
	TempDir dir;
	if (mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
		GTEST_SKIP() << "device nodes cannot be made here (" << std::strerror(errno) << "); the pipe test covers writing through";
	const int probe = open((dir / "null").c_str(), O_WRONLY);
	if (probe < 0)
		GTEST_SKIP() << "device nodes cannot be opened in this folder (" << std::strerror(errno) << ")";
	close(probe);
	ASSERT_EQ(mknod((dir / "disk").c_str(), S_IFBLK | 0600, makedev(7, 250)), 0);
	ASSERT_EQ(symlink((dir / "null").c_str(), (dir / "editor.ini").c_str()), 0);
	ASSERT_EQ(symlink("disk", (dir / "disk-link").c_str()), 0);

	for (const char *target : { "null", "editor.ini" }) {
		SCOPED_TRACE(target);
		AtomicFileWriter writer(dir / target);
		ASSERT_TRUE(writer.GetStream());
		EXPECT_TRUE(writer.Write("ScrWidth=1600\n"));
		EXPECT_TRUE(writer.Commit());
	}
	for (const char *target : { "disk", "disk-link" }) {
		SCOPED_TRACE(target);
		AtomicFileWriter writer(dir / target);
		EXPECT_FALSE(writer.GetStream());
		EXPECT_FALSE(writer.Commit());
	}
	EXPECT_TRUE(IsType(dir / "null", S_IFCHR));
	EXPECT_TRUE(IsType(dir / "disk", S_IFBLK));
	EXPECT_TRUE(IsType(dir / "editor.ini", S_IFLNK));
	EXPECT_TRUE(IsType(dir / "disk-link", S_IFLNK));
	EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string> { "disk", "disk-link", "editor.ini", "null" }));
}

// A link is followed to what it names, through a chain of relative links; a link to nothing
// creates the file it names. A link to a folder, a link into a folder that does not exist and a
// loop of links are refused. The links themselves always stay.
TEST(AtomicFileWriter, LinksAreFollowedAndNeverReplaced)
{
	TempDir dir;
	dir.Write("real/settings.ini", "old");
	dir.MakeDir("real/folder");
	const struct {
		const char *link, *text;
		const char *writes; // the file that must hold the new contents; null: refused
	} cases[] = {
		{ "chain.ini", "hop.ini", "real/settings.ini" },
		{ "hop.ini", "real/settings.ini", "real/settings.ini" },
		{ "dangling.ini", "real/made.ini", "real/made.ini" },
		{ "dangling-chain.ini", "dangling2.ini", "real/made2.ini" },
		{ "dangling2.ini", "real/made2.ini", "real/made2.ini" },
		{ "folder.ini", "real/folder", nullptr },
		{ "nowhere.ini", "missing/folder/x.ini", nullptr },
		{ "loop-a.ini", "loop-b.ini", nullptr },
		{ "loop-b.ini", "loop-a.ini", nullptr },
	};
	for (const auto &c : cases)
		ASSERT_EQ(symlink(c.text, (dir / c.link).c_str()), 0) << c.link;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.link);
		const std::string text = std::string("new ") + c.link;
		EXPECT_EQ(FileSystem::WriteRawFileAtomic(dir / c.link, text), c.writes != nullptr);
		if (c.writes) {
			EXPECT_EQ(dir.Read(c.writes), text);
			EXPECT_TRUE(IsType(dir / c.writes, S_IFREG));
		}
	}
	for (const auto &c : cases)
		EXPECT_TRUE(IsType(dir / c.link, S_IFLNK)) << c.link;
	EXPECT_TRUE(IsType(dir / "real/folder", S_IFDIR));
	EXPECT_TRUE(Entries(dir / "real/folder").empty());
	EXPECT_FALSE(dir.Exists("missing"));
	EXPECT_EQ(Entries(dir / "real"), (std::vector<std::string> { "folder", "made.ini", "made2.ini", "settings.ini" }));
}

// The new file takes the replaced one's permissions; when they could not be set (the call went
// unchecked) a private file came back readable by everyone. Nothing is replaced then, and the
// writer keeps the system's reason, naming the file. The failure is made by the kernel itself,
// in a child process.
TEST(AtomicFileWriter, PermissionsThatCannotBeSetReplaceNothing)
{
	TempDir dir;
	dir.Write("private.ini", "secret");
	ASSERT_EQ(chmod((dir / "private.ini").c_str(), 0600), 0);
	const TestSupport::ProcessResult r = TestSupport::RunInChild([&] {
		if (!TestSupport::FailSystemCall(SYS_fchmod, EIO))
			return 10;
		const int folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		AtomicFileWriter byPath(dir / "private.ini");
		AtomicFileWriter inFolder(folder, "private.ini");
		close(folder);
		int failed = 0;
		for (AtomicFileWriter *out : { &byPath, &inFolder }) {
			if (out->GetStream() || (out->Write("x") && out->Commit()) || out->GetError() != EIO)
				return 1;
			std::printf("%s\n", out->DescribeError().c_str());
			++failed;
		}
		// A new file has no permissions to carry over, and is written.
		return failed == 2 && FileSystem::WriteRawFileAtomic(dir / "new.ini", "fresh") ? 0 : 2;
	});
	ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
	const std::string reason = std::string(": ") + std::strerror(EIO);
	EXPECT_NE(r.out.find("could not write '" + (dir / "private.ini") + "'" + reason), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("could not write 'private.ini'" + reason), std::string::npos) << r.out;
	EXPECT_EQ(dir.Read("private.ini"), "secret");
	struct stat st;
	ASSERT_EQ(stat((dir / "private.ini").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	EXPECT_EQ(dir.Read("new.ini"), "fresh");
	EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string> { "new.ini", "private.ini" })) << "no temporary file left";
}
