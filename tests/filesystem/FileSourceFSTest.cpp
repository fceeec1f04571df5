/*
 * Runs the directory source on real files in a temporary folder and compares its answers with what
 * is on disk. A missing entry or one of the wrong kind gives null, false or NON_EXISTENT, while a
 * path that leaves the root throws, except from RemoveFile, which returns false. Two tests hand
 * ReadWholeStream a made-up stream instead, to get sizes that a real file would not give on
 * demand. The tests that change the working directory, which the whole process shares, return to
 * the old one before they check their results.
 */
#include "filesystem/FileSourceFS.h"
#include "filesystem/FileSystem.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "FileInfoPaths.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using FileInfoPaths::Paths;
using FileSystem::FileData;
using FileSystem::FileInfo;
using FileSystem::FileSourceFS;
using TestSupport::TempDir;

TEST(FileSourceFS, ReadsFilesWithTheirInfo)
{
	TempDir dir;
	dir.Write("ships/a.json", "{\"x\":1}");
	dir.Write("empty.txt", "");
	FileSourceFS source(dir.Path(), true);

	RefCountedPtr<FileData> data = source.ReadFile("ships/a.json");
	ASSERT_TRUE(data);
	EXPECT_EQ(data->AsStringView(), "{\"x\":1}");
	EXPECT_EQ(data->GetInfo().GetSource(), &source);
	EXPECT_EQ(data->GetInfo().GetPath(), "ships/a.json");
	EXPECT_TRUE(data->GetInfo().IsFile());
	EXPECT_TRUE(source.IsTrusted());

	// An empty file gives a data object of size 0, which callers can tell from the null of a
	// failed read.
	RefCountedPtr<FileData> empty = source.ReadFile("empty.txt");
	ASSERT_TRUE(empty);
	EXPECT_EQ(empty->GetSize(), 0u);

	EXPECT_FALSE(source.ReadFile("ships")); // a directory
	EXPECT_FALSE(source.ReadFile("missing")); // nothing there
}

TEST(FileSourceFS, RootIsMadeAbsolute)
{
	TempDir dir;
	char before[4096];
	ASSERT_TRUE(getcwd(before, sizeof(before)));
	ASSERT_EQ(chdir(dir.Path().c_str()), 0);
	// The relative root is joined to the working directory at construction, so the later chdir
	// back does not move it; the folder data need not exist.
	FileSourceFS source("data");
	char cwd[4096];
	// The result is kept and asserted later, since a failing ASSERT returns at once and would skip
	// the chdir back.
	const bool gotCwd = getcwd(cwd, sizeof(cwd)) != nullptr;
	// Back where the program started, so that later tests see the working directory unchanged.
	ASSERT_EQ(chdir(before), 0);
	ASSERT_TRUE(gotCwd);
	EXPECT_EQ(source.GetRoot(), std::string(cwd) + "/data");
}

TEST(FileSourceFS, LookupGivesTypeAndLocalModificationTime)
{
	TempDir dir;
	const std::string file = dir.Write("a/f.txt", "x");
	ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
	ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);

	struct tm when = {};
	// tm counts years from 1900 and months from 0, so 120 and 5 mean June 2020.
	when.tm_year = 2020 - 1900;
	when.tm_mon = 5;
	when.tm_mday = 15;
	when.tm_hour = 12;
	when.tm_min = 34;
	when.tm_sec = 56;
	// -1 lets mktime find out whether daylight saving applies; 0 would put the time an hour off
	// where it does in June.
	when.tm_isdst = -1;
	const utimbuf times = { mktime(&when), mktime(&when) };
	ASSERT_EQ(utime(file.c_str(), &times), 0);

	FileSourceFS source(dir.Path());
	const FileInfo info = source.Lookup("a/f.txt");
	EXPECT_TRUE(info.IsFile());
	EXPECT_EQ(info.GetName(), "f.txt");
	EXPECT_EQ(info.GetModificationTime(), DateTime(2020, 6, 15, 12, 34, 56));

	EXPECT_TRUE(source.Lookup("").IsDirectory()); // the root itself
	EXPECT_TRUE(source.Lookup("a/").IsDirectory());
	EXPECT_TRUE(source.Lookup("pipe").IsSpecial());
	// Lookup follows links, so one with no target counts as missing although the link itself is
	// there.
	EXPECT_EQ(source.Lookup("dangling").GetType(), FileInfo::NON_EXISTENT);
	const FileInfo missing = source.Lookup("missing");
	EXPECT_FALSE(missing.Exists());
	EXPECT_EQ(missing.GetModificationTime(), FileInfo::NoTime());
}

TEST(FileSourceFS, ListingsAreSortedAndNamedBelowTheListedPath)
{
	TempDir dir;
	for (const char *name : { "c", "a", "B", "b.txt", "a.txt" })
		dir.Write(std::string("d/") + name, "");
	dir.MakeDir("d/sub");
	dir.Write("top", "");
	ASSERT_EQ(symlink("gone", (dir / "d/link").c_str()), 0);
	FileSourceFS source(dir.Path());

	// A listing appends: the entry put in beforehand stays first, and only the new ones are
	// sorted, by byte value, so B comes before a.
	std::vector<FileInfo> out = { FileInfo(&source, "kept", FileInfo::REGULAR_FILE) };
	ASSERT_TRUE(source.ReadDirectory("d", out));
	EXPECT_EQ(Paths(out), (std::vector<std::string> { "kept", "d/B", "d/a", "d/a.txt", "d/b.txt", "d/c", "d/link", "d/sub" }));
	EXPECT_TRUE(out.back().IsDirectory());
	EXPECT_EQ(out[6].GetType(), FileInfo::NON_EXISTENT);

	std::vector<FileInfo> root;
	ASSERT_TRUE(source.ReadDirectory("", root));
	EXPECT_EQ(Paths(root), (std::vector<std::string> { "d", "top" }));

	std::vector<FileInfo> none;
	EXPECT_FALSE(source.ReadDirectory("top", none));
	EXPECT_FALSE(source.ReadDirectory("missing", none));
	EXPECT_TRUE(none.empty());
}

TEST(FileSourceFS, EscapingPathsThrowFromEveryOperation)
{
	TempDir dir;
	// The root is one level down, so that ../secret names a file that does exist; in
	// a/../../secret the first .. cancels a and the second leaves the root.
	FileSourceFS source(dir / "root");
	dir.Write("root/in", "x");
	dir.Write("secret", "x");
	std::vector<FileInfo> out;
	for (const char *path : { "../secret", "/etc/passwd", "a/../../secret" }) {
		SCOPED_TRACE(path);
		EXPECT_THROW(source.Lookup(path), std::invalid_argument);
		EXPECT_THROW(source.ReadFile(path), std::invalid_argument);
		EXPECT_THROW(source.ReadDirectory(path, out), std::invalid_argument);
		EXPECT_THROW(source.MakeDirectory(path), std::invalid_argument);
		EXPECT_THROW(source.OpenReadStream(path), std::invalid_argument);
		EXPECT_THROW(source.OpenWriteStream(path), std::invalid_argument);
		EXPECT_THROW(source.WriteFileAtomic(path, "x"), std::invalid_argument);
		EXPECT_FALSE(source.RemoveFile(path));
	}
	EXPECT_TRUE(dir.Exists("secret"));
}

TEST(FileSourceFS, MakeDirectoryCreatesParents)
{
	TempDir dir;
	FileSourceFS source(dir / "user");
	EXPECT_TRUE(source.MakeDirectory(""));
	EXPECT_TRUE(source.MakeDirectory("a/b/c"));
	EXPECT_TRUE(source.Lookup("a/b/c").IsDirectory());
	EXPECT_TRUE(source.MakeDirectory("a/b")); // already there
	dir.Write("user/f/file", "");
	// A regular file in the way is neither replaced nor used as a parent.
	EXPECT_FALSE(source.MakeDirectory("f/file"));
	EXPECT_FALSE(source.MakeDirectory("f/file/below"));
}

TEST(FileSourceFS, RemoveFileStaysInsideTheRoot)
{
	TempDir dir;
	dir.Write("outside/victim", "x");
	dir.Write("root/plain", "x");
	dir.Write("root/target", "x");
	dir.MakeDir("root/folder");
	ASSERT_EQ(symlink((dir / "outside/victim").c_str(), (dir / "root/out-link").c_str()), 0);
	ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "root/out-dir").c_str()), 0);
	ASSERT_EQ(symlink("target", (dir / "root/in-link").c_str()), 0);
	FileSourceFS source(dir / "root");

	struct Case {
		const char *path;
		bool removed;
	} cases[] = {
		{ "", false },
		{ "missing", false },
		{ "folder", false }, // not a regular file
		{ "out-link", false }, // a link to a file outside
		{ "out-dir/victim", false }, // a linked folder that leads outside
		{ "../outside/victim", false }, // climbing out
		{ "plain", true },
		{ "in-link", true }, // a link inside the root: the link goes, not its target
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.path);
		EXPECT_EQ(source.RemoveFile(c.path), c.removed);
	}
	EXPECT_TRUE(dir.Exists("outside/victim"));
	EXPECT_FALSE(dir.Exists("root/plain"));
	EXPECT_TRUE(dir.Exists("root/target"));
	EXPECT_FALSE(dir.Exists("root/in-link"));
	// Reading through a link is allowed; only removal is confined.
	EXPECT_TRUE(source.ReadFile("out-link"));
}

TEST(FileSourceFS, RemoveFileWorksBelowALinkedRoot)
{
	TempDir dir;
	dir.Write("real/save", "x");
	ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "alias").c_str()), 0);
	// The root resolves to the folder real. Confinement has to compare resolved paths on both
	// sides: real/save lies outside alias by its text alone, and would be refused.
	FileSourceFS source(dir / "alias");
	EXPECT_TRUE(source.RemoveFile("save"));
	EXPECT_FALSE(dir.Exists("real/save"));
}

TEST(FileSourceFS, ShortReadGivesNoDataAndALogLine)
{
	// A stream that claims 100 bytes but delivers 10, as a file cut short while being read does.
	struct Fake {
		long pos = 0;
	} fake;
	cookie_io_functions_t io = {};
	io.read = [](void *cookie, char *buf, size_t size) -> ssize_t {
		Fake *f = static_cast<Fake *>(cookie);
		// Bytes left of the 10: a first read gets up to 10 and moves pos to 10, the next gets 0,
		// which stdio takes as end of file.
		const size_t left = f->pos < 10 ? size_t(10 - f->pos) : 0;
		const size_t n = std::min(size, left);
		std::memset(buf, 'a', n);
		f->pos += long(n);
		return ssize_t(n);
	};
	// stdio passes the offset in and expects the new position back through the same pointer. From
	// SEEK_END the base is 100, which is where the claimed size comes from: seeking to the end
	// reports 100.
	io.seek = [](void *cookie, off64_t *offset, int whence) -> int {
		Fake *f = static_cast<Fake *>(cookie);
		f->pos = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos
															  : 100) +
			long(*offset);
		*offset = f->pos;
		return 0;
	};
	std::FILE *stream = fopencookie(&fake, "rb", io);
	ASSERT_TRUE(stream);

	TestSupport::LogCapture log;
	EXPECT_FALSE(FileSystem::ReadWholeStream(stream, FileInfo(nullptr, "f", FileInfo::REGULAR_FILE), "/data/f"));
	// ReadWholeStream leaves the stream open, even when it fails, so closing it is up to the
	// caller.
	std::fclose(stream);
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0], "file '/data/f' truncated!");
	EXPECT_EQ(log.severities[0], Log::Severity::Info);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) // they stop a huge malloc
TEST(FileSourceFS, AFileTooLargeForMemoryGivesNoDataAndAnInfoLine)
{
	// A stream that claims more bytes than any allocation can hold.
	cookie_io_functions_t io = {};
	io.read = [](void *, char *, size_t) -> ssize_t { return 0; };
	// Seeking to the end gives 2 to the power 62, a valid off64_t but more than an address space
	// holds, so the size is accepted and the allocation fails.
	io.seek = [](void *cookie, off64_t *offset, int whence) -> int {
		off64_t &pos = *static_cast<off64_t *>(cookie);
		if (whence == SEEK_SET)
			pos = 0;
		else if (whence == SEEK_END)
			pos = off64_t(1) << 62;
		pos += *offset;
		*offset = pos;
		return 0;
	};
	off64_t pos = 0;
	std::FILE *stream = fopencookie(&pos, "rb", io);
	ASSERT_TRUE(stream);

	TestSupport::LogCapture log;
	EXPECT_FALSE(FileSystem::ReadWholeStream(stream, FileInfo(nullptr, "f", FileInfo::REGULAR_FILE), "/data/f"));
	std::fclose(stream);
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0], "failed when allocating buffer for '/data/f'");
	EXPECT_EQ(log.severities[0], Log::Severity::Info);
}
#endif

TEST(FileSourceFS, ARemovedWorkingDirectoryLeavesPathsRelativeWithAnInfoLine)
{
	TempDir dir;
	dir.Write("gone/.keep", "");
	ASSERT_EQ(unlink((dir / "gone/.keep").c_str()), 0);
	char before[4096];
	ASSERT_TRUE(getcwd(before, sizeof(before)));
	ASSERT_EQ(chdir((dir / "gone").c_str()), 0);
	// Linux lets a process remove the folder it stands in; getcwd then fails, which is the case
	// wanted. The result is asserted only after the chdir back.
	const int removed = rmdir((dir / "gone").c_str());
	TestSupport::LogCapture log;
	const std::string absolute = removed == 0 ? FileSystem::AbsolutePath("x") : std::string();
	// Back where the program started, so that later tests see the working directory unchanged.
	ASSERT_EQ(chdir(before), 0);
	ASSERT_EQ(removed, 0);
	EXPECT_EQ(absolute, "x");
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0], "failed to get current working directory");
	// At Error it would raise a message box, for a condition the caller already answers.
	EXPECT_EQ(log.severities[0], Log::Severity::Info);
}

TEST(FileSourceFS, WriteStreams)
{
	TempDir dir;
	FileSourceFS source(dir.Path());
	// The old text is longer than the new, so a file that was not emptied on opening would still
	// show its tail.
	dir.Write("f", "old contents");
	std::FILE *out = source.OpenWriteStream("f", FileSourceFS::WRITE_TEXT);
	ASSERT_TRUE(out);
	std::fputs("new", out);
	std::fclose(out);
	EXPECT_EQ(dir.Read("f"), "new");
	EXPECT_FALSE(source.OpenWriteStream("no/such/folder/f"));

	std::FILE *in = source.OpenReadStream("f");
	ASSERT_TRUE(in);
	std::fclose(in);
	EXPECT_FALSE(source.OpenReadStream("missing"));
}

// A log file in the user folder may be a pipe or a link to one: a pipe that somebody reads gets
// the text, one that nobody reads is refused at once rather than holding the program, and a
// folder is refused. Reading a pipe in a file's place gives no data and no wait either.
TEST(FileSourceFS, PipesNeverHoldAWriteStreamOrAReader)
{
	TempDir dir;
	FileSourceFS source(dir.Path());
	ASSERT_EQ(mkfifo((dir / "editor.txt").c_str(), 0644), 0);
	ASSERT_EQ(symlink("editor.txt", (dir / "linked.txt").c_str()), 0);
	dir.MakeDir("folder");

	for (const char *name : { "editor.txt", "linked.txt", "folder" })
		EXPECT_FALSE(source.OpenWriteStream(name)) << name;
	EXPECT_FALSE(source.ReadFile("editor.txt"));
	EXPECT_FALSE(source.ReadFile("linked.txt"));

	// Without O_NONBLOCK this open would wait for a writer, and this same thread is to be the
	// writer. With a reader present the open below succeeds, through the link as well.
	const int reader = open((dir / "editor.txt").c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(reader, 0);
	std::FILE *out = source.OpenWriteStream("linked.txt", FileSourceFS::WRITE_TEXT);
	ASSERT_TRUE(out);
	std::fputs("a log line\n", out);
	std::fclose(out);
	char buf[64] = {};
	// fclose has flushed the text into the pipe, so one read gets all 11 bytes; the byte held back
	// keeps buf terminated.
	EXPECT_EQ(read(reader, buf, sizeof buf - 1), 11);
	EXPECT_STREQ(buf, "a log line\n");
	close(reader);

	struct stat st;
	// lstat does not follow links; it shows that the pipe is still there and was not replaced by a
	// regular file.
	ASSERT_EQ(lstat((dir / "editor.txt").c_str(), &st), 0);
	EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
