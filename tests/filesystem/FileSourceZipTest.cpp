/*
 * Reads zip archives through the zip source and checks the tree it builds from their entry names.
 * An archive is made with the zip command or byte by byte, sometimes damaged or renamed in place,
 * and then opened through a directory source. The constructor reads the entry list and settles
 * which names are kept; contents are extracted, limited in size and checked against their CRC only
 * in ReadFile. Hence a damaged entry is still found by Lookup and fails alone, while an archive
 * that cannot be opened gives a source that finds nothing.
 */
#include "filesystem/FileSourceZip.h"

#include "core/Log.h"
#include "filesystem/FileSourceFS.h"
#include "filesystem/FileSourceUnion.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "FileInfoPaths.h"
#include "ZipTestTools.h"

#include <gtest/gtest.h>
#include <latch>
#include <stdexcept>
#include <thread>

using FileInfoPaths::Paths;
using FileSystem::FileData;
using FileSystem::FileInfo;
using FileSystem::FileSourceFS;
using FileSystem::FileSourceZip;
using TestSupport::LogCapture;
using TestSupport::TempDir;
using ZipTestTools::MakeZip;
using ZipTestTools::PatchBytes;

namespace {

	// A failed read becomes "<null>", which keeps it apart from an empty file, whose text is "".
	std::string Contents(FileSourceZip &zip, const std::string &path)
	{
		RefCountedPtr<FileData> data = zip.ReadFile(path);
		return data ? std::string(data->AsStringView()) : "<null>";
	}

	// Large and repetitive, so that zip deflates it.
	std::string BigText()
	{
		std::string text;
		for (int i = 0; i < 2000; ++i)
			text += "line " + std::to_string(i % 17) + " of the language file\n";
		return text;
	}

	// One archive, two forms: with the directory entries zip writes by default, and without them
	// (-D), where every directory is made up from the paths below it.
	class ZipTree : public ::testing::TestWithParam<bool> {
	protected:
		void SetUp() override
		{
			dir.Write("in/textures/a/b.png", "PNG");
			dir.Write("in/lang/core/en.json", BigText());
			dir.Write("in/x/y.txt", "why");
			dir.Write("in/zero.txt", "");
			dir.MakeDir("in/empty");
			// With -D the folder empty leaves no trace in the archive, since no path runs through
			// it; the other folders can be derived from their files.
			const bool dirEntries = GetParam();
			// The archive path is relative to the folder being packed, so tree.zip lands beside
			// in, at the root of the source that opens it.
			MakeZip(dir / "in", "../tree.zip", { "textures", "lang", "x", "zero.txt", "empty" },
				dirEntries ? std::vector<std::string> {} : std::vector<std::string> { "-D" });
		}

		TempDir dir;
	};

} // namespace

TEST_P(ZipTree, ReadsBackTreeAndContents)
{
	FileSourceFS from(dir.Path());
	FileSourceZip zip(from, "tree.zip");
	EXPECT_EQ(zip.GetRoot(), "tree.zip");
	EXPECT_FALSE(zip.IsTrusted());

	EXPECT_EQ(Contents(zip, "textures/a/b.png"), "PNG");
	EXPECT_EQ(Contents(zip, "lang/core/en.json"), BigText());
	EXPECT_EQ(Contents(zip, "zero.txt"), "");

	RefCountedPtr<FileData> data = zip.ReadFile("x/y.txt");
	ASSERT_TRUE(data);
	EXPECT_EQ(data->GetInfo().GetSource(), &zip);
	EXPECT_EQ(data->GetInfo().GetPath(), "x/y.txt");
	EXPECT_TRUE(data->GetInfo().IsFile());

	const bool listed = GetParam();
	for (const char *path : { "textures", "textures/a", "x", "lang/core" }) {
		const FileInfo info = zip.Lookup(path);
		EXPECT_TRUE(info.IsDirectory()) << path;
		EXPECT_EQ(info.GetPath(), path);
		EXPECT_EQ(info.GetModificationTime(), FileInfo::NoTime()) << path;
	}

	std::vector<FileInfo> list;
	EXPECT_TRUE(zip.ReadDirectory("textures", list));
	EXPECT_EQ(Paths(list), std::vector<std::string> { "textures/a" });
	list.clear();
	EXPECT_TRUE(zip.ReadDirectory("x", list));
	EXPECT_EQ(Paths(list), std::vector<std::string> { "x/y.txt" });
	list.clear();
	// Only an archive's own entry can tell of an empty directory.
	EXPECT_EQ(zip.Lookup("empty").IsDirectory(), listed);
	// The return value alone tells an empty folder from an unknown one, since the list stays empty
	// in both cases.
	EXPECT_EQ(zip.ReadDirectory("empty", list), listed);
	EXPECT_TRUE(list.empty());
	// The root lists the top level, in name order.
	EXPECT_TRUE(zip.ReadDirectory("", list));
	std::vector<std::string> top = { "lang", "textures", "x", "zero.txt" };
	if (listed) top.insert(top.begin(), "empty");
	EXPECT_EQ(Paths(list), top);
	EXPECT_TRUE(zip.Lookup("").IsDirectory());
	EXPECT_FALSE(zip.ReadDirectory("x/y.txt", list));
}

TEST_P(ZipTree, PathsAreNormalisedAndMissingOnesAreQuiet)
{
	FileSourceFS from(dir.Path());
	FileSourceZip zip(from, "tree.zip");
	LogCapture log;

	// A leading slash is dropped here, where the directory source throws; . and doubled slashes
	// vanish and .. is resolved within the tree.
	EXPECT_EQ(zip.Lookup("/x/y.txt").GetPath(), "x/y.txt");
	EXPECT_EQ(zip.Lookup("./x//y.txt").GetPath(), "x/y.txt");
	EXPECT_EQ(Contents(zip, "x/../x/y.txt"), "why");

	const FileInfo missing = zip.Lookup("x/nothing");
	EXPECT_EQ(missing.GetType(), FileInfo::NON_EXISTENT);
	EXPECT_EQ(missing.GetPath(), "x/nothing");
	EXPECT_FALSE(zip.ReadFile("x/nothing"));
	EXPECT_FALSE(zip.ReadFile("nowhere/y.txt"));
	// A path that is not in the archive is an ordinary miss and does not give this message, which
	// is kept for names the tree knows but cannot extract.
	EXPECT_EQ(log.Count("couldn't extract"), 0);

	std::vector<FileInfo> list;
	// A .. throws once it climbs above the root: x/../x/y.txt stays inside, x/../../a does not.
	EXPECT_THROW(zip.Lookup("../a"), std::invalid_argument);
	EXPECT_THROW(zip.ReadFile("x/../../a"), std::invalid_argument);
	EXPECT_THROW(zip.ReadDirectory("..", list), std::invalid_argument);
}

// Runs each ZipTree test twice, with GetParam false and true; the lambda turns the value into the
// suffix of the test name.
INSTANTIATE_TEST_SUITE_P(DirectoryEntries, ZipTree, ::testing::Bool(),
	[](const ::testing::TestParamInfo<bool> &p) { return p.param ? "Listed" : "MadeUp"; });

TEST(FileSourceZip, MadeUpDirectoriesHaveNoEntryAndCannotBeRead)
{
	TempDir dir;
	dir.Write("in/textures/a/b.png", "PNG");
	MakeZip(dir / "in", "../one.zip", { "textures" }, { "-D" });
	FileSourceFS from(dir.Path());
	FileSourceZip zip(from, "one.zip");
	LogCapture log;

	// The folder is in the tree but has no entry to extract, so unlike a missing path this read
	// leaves a log line.
	EXPECT_FALSE(zip.ReadFile("textures/a"));
	EXPECT_EQ(log.Count("FileSourceZip::ReadFile: couldn't extract 'textures/a'"), 1);
}

TEST(FileSourceZip, CorruptedEntryFailsItsCrc)
{
	TempDir dir;
	dir.Write("in/good.txt", "left alone");
	dir.Write("in/bad.txt", "THE-STORED-PAYLOAD");
	// -0 stores the bytes uncompressed, so the payload can be found and changed as plain text.
	MakeZip(dir / "in", "../crc.zip", { "good.txt", "bad.txt" }, { "-0" });
	// The replacement has the same length, so offsets and sizes still hold; only the last letter
	// differs, and the recorded CRC no longer matches. The result counts the places changed: one,
	// as the payload occurs once.
	ASSERT_EQ(PatchBytes(dir / "crc.zip", "THE-STORED-PAYLOAD", "THE-STORED-PAYLOAX"), 1);

	FileSourceFS from(dir.Path());
	FileSourceZip zip(from, "crc.zip");
	LogCapture log;
	EXPECT_TRUE(zip.Lookup("bad.txt").IsFile()); // the directory is intact
	EXPECT_FALSE(zip.ReadFile("bad.txt"));
	EXPECT_EQ(log.Count("couldn't extract 'bad.txt'"), 1);
	EXPECT_EQ(Contents(zip, "good.txt"), "left alone");
}

TEST(FileSourceZip, DamagedDeflateStreamFails)
{
	TempDir dir;
	dir.Write("in/big.txt", BigText());
	MakeZip(dir / "in", "../deflate.zip", { "big.txt" }, { "-9" });
	// Overwrite the middle of the compressed data.
	std::string bytes = ZipTestTools::ReadBytes(dir / "deflate.zip");
	ASSERT_GT(bytes.size(), 200u);
	// XOR with a non-zero value changes each of these 40 bytes. The length check above keeps them
	// away from the end, where the zip format puts the entry list, so the list itself stays whole.
	for (size_t i = 60; i < 100; ++i)
		bytes[i] = char(bytes[i] ^ 0x5A);
	ZipTestTools::WriteBytes(dir / "deflate.zip", bytes);

	FileSourceFS from(dir.Path());
	FileSourceZip zip(from, "deflate.zip");
	EXPECT_FALSE(zip.ReadFile("big.txt"));
}

TEST(FileSourceZip, FirstOfTwoEntriesWithOneNameWins)
{
	TempDir dir;
	dir.Write("in/a1.txt", "first");
	dir.Write("in/a2.txt", "second");
	MakeZip(dir / "in", "../dup.zip", { "a1.txt", "a2.txt" });
	// Rename the second entry to the first one's name in its local and central headers.
	ASSERT_EQ(PatchBytes(dir / "dup.zip", "a2.txt", "a1.txt"), 2);

	FileSourceFS from(dir.Path());
	FileSourceZip zip(from, "dup.zip");
	// The entries are neither renamed nor merged: the later one is dropped, so the name is listed
	// once.
	EXPECT_EQ(Contents(zip, "a1.txt"), "first");
	std::vector<FileInfo> list;
	EXPECT_TRUE(zip.ReadDirectory("", list));
	EXPECT_EQ(Paths(list), std::vector<std::string> { "a1.txt" });
}

TEST(FileSourceZip, EntriesNamingPlacesOutsideTheTreeAreLeftOut)
{
	TempDir dir;
	dir.Write("in/aa/x.txt", "climbs out");
	dir.Write("in/bb/y.txt", "stays");
	MakeZip(dir / "in", "../slip.zip", { "aa/x.txt", "bb/y.txt" }, { "-D" });
	// Both names are 8 characters long, so the archive stays well formed. Two changes are expected
	// because zip keeps each name twice, in the local header and in the central one.
	ASSERT_EQ(PatchBytes(dir / "slip.zip", "aa/x.txt", "../x.txt"), 2);
	FileSourceFS from(dir.Path());
	FileSourceZip zip(from, "slip.zip");
	std::vector<FileInfo> list;
	EXPECT_TRUE(zip.ReadDirectory("", list));
	EXPECT_EQ(Paths(list), std::vector<std::string> { "bb" });
	EXPECT_EQ(Contents(zip, "bb/y.txt"), "stays");
}

TEST(FileSourceZip, OddEntryNamesAreListedBelowTheirFolder)
{
	TempDir dir;
	dir.Write("in/aa/x.txt", "rooted");
	dir.Write("in/bb/y.txt", "doubled");
	MakeZip(dir / "in", "../odd.zip", { "aa/x.txt", "bb/y.txt" }, { "-D" });
	ASSERT_EQ(PatchBytes(dir / "odd.zip", "aa/x.txt", "/a/x.txt"), 2);
	ASSERT_EQ(PatchBytes(dir / "odd.zip", "bb/y.txt", "b//y.txt"), 2);
	FileSourceFS from(dir.Path());
	FileSourceZip zip(from, "odd.zip");

	std::vector<FileInfo> list;
	EXPECT_TRUE(zip.ReadDirectory("a", list));
	// No clear in between: ReadDirectory appends, so the list holds the results of both folders.
	EXPECT_TRUE(zip.ReadDirectory("b", list));
	EXPECT_EQ(Paths(list), (std::vector<std::string> { "a/x.txt", "b/y.txt" }));
	EXPECT_EQ(zip.Lookup("b/y.txt").GetPath(), "b/y.txt");

	// Every path a walk yields can be read back through a union that also holds a directory
	// source, which would refuse an absolute path.
	FileSystem::FileSourceUnion all;
	all.AppendSource(&from);
	all.AppendSource(&zip);
	std::vector<std::string> read;
	for (FileSystem::FileEnumerator e = all.RecursiveEnumerate("", 0); !e.Finished(); e.Next()) {
		// The walk also meets the directory source's own files, the inputs and odd.zip itself;
		// only the zip's entries are of interest.
		if (e.Current().GetSource() != &zip) continue;
		RefCountedPtr<FileData> data = all.ReadFile(e.Current().GetPath());
		read.push_back(data ? std::string(data->AsStringView()) : "<null>");
	}
	EXPECT_EQ(read, (std::vector<std::string> { "rooted", "doubled" }));
}

TEST(FileSourceZip, EncryptedEntriesAreLeftOut)
{
	TempDir dir;
	dir.Write("in/secret.txt", "hidden");
	MakeZip(dir / "in", "../enc.zip", { "secret.txt" }, { "-P", "password" });
	FileSourceFS from(dir.Path());
	FileSourceZip zip(from, "enc.zip");
	EXPECT_FALSE(zip.Lookup("secret.txt").Exists());
	EXPECT_FALSE(zip.ReadFile("secret.txt"));
}

TEST(FileSourceZip, UnreadableArchiveIsAnEmptySource)
{
	TempDir dir;
	dir.Write("notzip.zip", "this is plain text, not an archive");
	FileSourceFS from(dir.Path());

	for (const char *name : { "notzip.zip", "missing.zip" }) {
		LogCapture log;
		FileSourceZip zip(from, name);
		EXPECT_EQ(log.Count(std::string("FileSourceZip: unable to open '") + name + "'"), 1);
		std::vector<FileInfo> list;
		// Even the root is missing here, which tells this source from an opened archive, whose
		// root is a folder.
		EXPECT_EQ(zip.Lookup("").GetType(), FileInfo::NON_EXISTENT);
		EXPECT_EQ(zip.Lookup("a").GetType(), FileInfo::NON_EXISTENT);
		EXPECT_FALSE(zip.ReadFile("a"));
		EXPECT_FALSE(zip.ReadDirectory("", list));
		EXPECT_TRUE(list.empty());

		// It still stands in a union without disturbing it.
		FileSystem::FileSourceUnion all;
		all.AppendSource(&zip);
		all.AppendSource(&from);
		EXPECT_TRUE(all.ReadFile("notzip.zip"));
	}
	// A path that leaves the directory source throws from the constructor instead of giving an
	// empty source.
	EXPECT_THROW(FileSourceZip(from, "../outside.zip"), std::invalid_argument);
	EXPECT_THROW(FileSourceZip(from, "/etc/outside.zip"), std::invalid_argument);
}

TEST(FileSourceZip, ReadsFromSeveralThreadsTakeTurns)
{
	TempDir dir;
	std::vector<std::string> names;
	for (int i = 0; i < 8; ++i) {
		const std::string name = "f" + std::to_string(i) + ".txt";
		dir.Write("in/" + name, BigText() + name);
		names.push_back(name);
	}
	MakeZip(dir / "in", "../many.zip", names);
	FileSourceFS from(dir.Path());
	FileSourceZip zip(from, "many.zip");

	// One counter per thread: each thread writes its own element alone, so no lock is needed, and
	// the vector is read only after the joins.
	std::vector<int> failures(names.size(), 0);
	std::vector<std::thread> threads;
	// The count equals the number of threads, so the first reads begin together once the last
	// thread has arrived.
	std::latch start(std::ptrdiff_t(names.size()));
	for (size_t t = 0; t < names.size(); ++t) {
		threads.emplace_back([&, t] {
			start.arrive_and_wait();
			for (int round = 0; round < 40; ++round) {
				// Threads start on different files and move on by one each round: thread 3 in
				// round 6 reads (3 + 6) % 8 = 1, f1.txt. In 40 rounds a thread reads each file 5
				// times.
				const std::string &name = names[(t + size_t(round)) % names.size()];
				if (Contents(zip, name) != BigText() + name) ++failures[t];
			}
		});
	}
	for (std::thread &th : threads)
		th.join();
	EXPECT_EQ(failures, std::vector<int>(names.size(), 0));
}

namespace {
	using ZipTestTools::BuildZip;
	using ZipTestTools::RawEntry;
	using ZipTestTools::StoredEntry;

	// Deep(3, "f") gives d/d/d/f, so a name has one part more than levels; the leaf counts towards
	// the depth limit, which is why MaxNameDepth - 1 levels still pass.
	std::string Deep(int levels, const std::string &leaf)
	{
		std::string name;
		for (int i = 0; i < levels; ++i)
			name += "d/";
		return name + leaf;
	}
} // namespace

TEST(FileSourceZip, OverlongOrOverdeepNamesAreSkippedWithAWarning)
{
	struct Case {
		std::string name;
		bool kept;
	};
	const Case cases[] = {
		{ Deep(int(FileSourceZip::MaxNameDepth) - 1, "f"), true }, // exactly the deepest allowed
		{ Deep(int(FileSourceZip::MaxNameDepth), "f"), false },
		{ Deep(5000, "f"), false }, // used to cost memory growing with the square of the depth
		{ std::string(FileSourceZip::MaxNameLength, 'n'), true },
		{ std::string(FileSourceZip::MaxNameLength + 1, 'n'), false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name.substr(0, 40) + "... (" + std::to_string(c.name.size()) + " bytes)");
		TempDir dir;
		dir.Write("mod.zip", BuildZip({ StoredEntry(c.name, "deep"), StoredEntry("ok.txt", "fine") }));
		FileSourceFS from(dir.Path());
		// The capture has to stand before the zip is opened, since the warning comes from the
		// constructor.
		LogCapture log;
		FileSourceZip zip(from, "mod.zip");
		EXPECT_EQ(log.Count("FileSourceZip: 'mod.zip': skipped an entry"), c.kept ? 0 : 1);
		EXPECT_EQ(Contents(zip, c.name), c.kept ? "deep" : "<null>");
		EXPECT_EQ(Contents(zip, "ok.txt"), "fine") << "the other entries stay";
	}
}

TEST(FileSourceZip, MadeUpDirectoriesAnswerWithThePathTheyWereFoundBy)
{
	TempDir dir;
	// No entry names a, a/b or a/b/c, so they exist only as parts of the file paths. However the
	// path is spelt, the answer carries the normalised form.
	dir.Write("mod.zip", BuildZip({ StoredEntry("a/b/c/f.txt", "F"), StoredEntry("a/x.txt", "X") }));
	FileSourceFS from(dir.Path());
	FileSourceZip zip(from, "mod.zip");

	for (const char *asked : { "a/b", "./a//b", "/a/b/" }) {
		const FileInfo info = zip.Lookup(asked);
		EXPECT_TRUE(info.IsDirectory()) << asked;
		EXPECT_EQ(info.GetPath(), "a/b") << asked;
	}
	std::vector<FileInfo> list;
	ASSERT_TRUE(zip.ReadDirectory("a", list));
	EXPECT_EQ(Paths(list), (std::vector<std::string> { "a/b", "a/x.txt" }));
	list.clear();
	ASSERT_TRUE(zip.ReadDirectory("a/b", list));
	ASSERT_EQ(list.size(), 1u);
	EXPECT_EQ(list[0].GetPath(), "a/b/c");
	EXPECT_TRUE(list[0].IsDirectory());
	list.clear();
	ASSERT_TRUE(zip.ReadDirectory("", list));
	EXPECT_EQ(Paths(list), (std::vector<std::string> { "a" }));
}

TEST(FileSourceZip, EntriesInflatingPastTheCapAreRefused)
{
	// About 1.3 MB of archive for 1 GiB + 16 MiB of zeros.
	const uint32_t megabytes = uint32_t(FileSourceZip::MaxEntrySize >> 20) + 16;
	TempDir dir;
	dir.Write("bomb.zip", BuildZip({ ZipTestTools::ZeroBombEntry("big.bin", megabytes), StoredEntry("ok.txt", "fine") }));
	ASSERT_LT(ZipTestTools::ReadBytes(dir / "bomb.zip").size(), 4u << 20);
	FileSourceFS from(dir.Path());
	FileSourceZip zip(from, "bomb.zip");
	LogCapture log;

	// The limit applies on reading: the entry keeps its place in the tree, and the refusal neither
	// ends the program nor spoils the next read.
	EXPECT_EQ(zip.Lookup("big.bin").GetType(), FileInfo::REGULAR_FILE) << "still listed";
	EXPECT_FALSE(zip.ReadFile("big.bin"));
	EXPECT_EQ(log.Count("FileSourceZip: 'big.bin' in 'bomb.zip' would inflate to"), 1);
	EXPECT_EQ(Contents(zip, "ok.txt"), "fine");
}

TEST(FileSourceZip, SmallZeroBombBelowTheCapReadsBack)
{
	// The bomb builder itself, checked on a size that may be read: 3 MiB of zeros.
	TempDir dir;
	dir.Write("small.zip", BuildZip({ ZipTestTools::ZeroBombEntry("z.bin", 3) }));
	FileSourceFS from(dir.Path());
	FileSourceZip zip(from, "small.zip");
	RefCountedPtr<FileData> data = zip.ReadFile("z.bin");
	ASSERT_TRUE(data);
	EXPECT_EQ(data->AsStringView(), std::string(3u << 20, '\0'));
}

TEST(FileSourceZip, DirectoryEntriesAreNeverFileData)
{
	// Directory entries that carry bytes anyway, empty ones, and the zip command's own.
	TempDir dir;
	dir.Write("mod.zip", BuildZip({ StoredEntry("x.json.patch/", "{\"a\":1}"), StoredEntry("empty/", ""), StoredEntry("x.json.patch/inner.txt", "in") }));
	FileSourceFS from(dir.Path());
	FileSourceZip zip(from, "mod.zip");
	// The trailing slash in the name makes an entry a folder, whatever it contains: the 7 bytes
	// stored under x.json.patch/ are not offered as a file.
	for (const char *path : { "x.json.patch", "empty" }) {
		EXPECT_TRUE(zip.Lookup(path).IsDirectory()) << path;
		EXPECT_FALSE(zip.ReadFile(path)) << path;
	}
	std::vector<FileInfo> list;
	ASSERT_TRUE(zip.ReadDirectory("x.json.patch", list));
	EXPECT_EQ(Paths(list), (std::vector<std::string> { "x.json.patch/inner.txt" }));
}

TEST(FileSourceZip, ANameThatIsBothFileAndFolderKeepsItsFirstMeaning)
{
	struct Case {
		std::vector<RawEntry> entries;
		bool aIsFile;
	};
	// The entry that comes first in the archive decides. Once a is a file, later entries below it
	// are dropped, together with the folders they would need, such as a/c; once a is a folder,
	// even if only implied by a/b, a later file a is dropped.
	const Case cases[] = {
		{ { StoredEntry("a", "file"), StoredEntry("a/b", "below") }, true },
		{ { StoredEntry("a", "file"), StoredEntry("a/", "") }, true },
		{ { StoredEntry("a", "file"), StoredEntry("a/c/d", "below") }, true },
		{ { StoredEntry("a/b", "below"), StoredEntry("a", "file") }, false },
		{ { StoredEntry("a/", ""), StoredEntry("a", "file"), StoredEntry("a/b", "below") }, false },
	};
	int n = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE("case " + std::to_string(n++));
		TempDir dir;
		dir.Write("mod.zip", BuildZip(c.entries));
		FileSourceFS from(dir.Path());
		FileSourceZip zip(from, "mod.zip");
		std::vector<FileInfo> list;
		const bool listed = zip.ReadDirectory("a", list);
		if (c.aIsFile) {
			EXPECT_EQ(zip.Lookup("a").GetType(), FileInfo::REGULAR_FILE);
			EXPECT_EQ(Contents(zip, "a"), "file");
			EXPECT_FALSE(listed);
			EXPECT_EQ(zip.Lookup("a/b").GetType(), FileInfo::NON_EXISTENT);
			EXPECT_EQ(zip.Lookup("a/c").GetType(), FileInfo::NON_EXISTENT);
		} else {
			EXPECT_TRUE(zip.Lookup("a").IsDirectory());
			EXPECT_FALSE(zip.ReadFile("a"));
			EXPECT_TRUE(listed);
			EXPECT_EQ(Paths(list), (std::vector<std::string> { "a/b" }));
			EXPECT_EQ(Contents(zip, "a/b"), "below");
		}
	}
}

TEST(FileSourceZip, EveryTruncatedPrefixOfAnArchiveIsReadSafely)
{
	TempDir in;
	in.Write("in/lang/core/en.json", BigText());
	in.Write("in/x/y.txt", "why");
	MakeZip(in / "in", "../full.zip", { "lang", "x" });
	const std::string bytes = ZipTestTools::ReadBytes(in / "full.zip");
	ASSERT_GT(bytes.size(), 200u);

	TempDir dir;
	FileSourceFS from(dir.Path());
	int readable = 0;
	// Runs from the empty file to the whole archive, since length may equal the size.
	for (size_t length = 0; length <= bytes.size(); ++length) {
		dir.Write("cut.zip", bytes.substr(0, length));
		LogCapture quiet;
		FileSourceZip zip(from, "cut.zip");
		for (const char *path : { "lang/core/en.json", "x/y.txt", "x", "lang" }) {
			// The result does not matter for a cut archive; the call only has to return.
			zip.Lookup(path);
			std::vector<FileInfo> list;
			zip.ReadDirectory(path, list);
			if (RefCountedPtr<FileData> data = zip.ReadFile(path)) {
				// A prefix that still reads must read the true contents (the CRC guards them).
				EXPECT_EQ(data->AsStringView(), path[0] == 'x' ? std::string("why") : BigText()) << length;
				++readable;
			}
		}
	}
	// The full length alone gives two reads, en.json and y.txt; the two folders give none.
	EXPECT_GE(readable, 2) << "the whole archive reads";
}
