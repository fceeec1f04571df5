#include "core/IniConfig.h"
#include "core/Log.h"
#include "filesystem/FileSourceFS.h"
#include "filesystem/FileSourceUnion.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using TestSupport::TempDir;

namespace {

	std::vector<std::string> CaptureLog(const std::function<void()> &fn)
	{
		TestSupport::LogCapture capture;
		fn();
		return capture.lines;
	}

} // namespace

TEST(IniConfigFiles, RoundTripKeepsSectionsAndDropsCommentsAndLineEnds)
{
	TempDir dir;
	dir.Write("my.ini", "\xEF\xBB\xBF# top comment\r\ntop=1\r\n[Input]\r\nfire = Key32\r\n\r\n[Alpha]\nx=y\n");
	FileSystem::FileSourceFS source(dir.Path());
	IniConfig cfg;
	cfg.Read(source, "my.ini");
	EXPECT_FALSE(cfg.IsDirty());
	EXPECT_EQ(cfg.String("Input", "fire"), "Key32");

	cfg.SetString("Input", "jump", "Key40");
	ASSERT_TRUE(cfg.IsDirty());
	ASSERT_TRUE(cfg.Save());
	EXPECT_FALSE(cfg.IsDirty());
	EXPECT_EQ(dir.Read("my.ini"), "top=1\n\n[Alpha]\nx=y\n\n[Input]\nfire=Key32\njump=Key40\n");

	IniConfig again;
	again.Read(source, "my.ini");
	EXPECT_EQ(again.GetSections(), cfg.GetSections());
}

TEST(IniConfigFiles, MissingFileKeepsDefaultsDirtyAndSaveCreatesIt)
{
	TempDir dir;
	FileSystem::FileSourceFS source(dir.Path());
	IniConfig cfg;
	cfg.SetString("", "ScrWidth", "1280");
	cfg.Read(source, "sub/new.ini");
	EXPECT_TRUE(cfg.IsDirty());
	EXPECT_EQ(cfg.Int("", "ScrWidth", 0), 1280);
	dir.MakeDir("sub");
	ASSERT_TRUE(cfg.Save());
	EXPECT_EQ(dir.Read("sub/new.ini"), "ScrWidth=1280\n");
}

TEST(IniConfigFiles, SaveRefusesWhatWasNotReadFromADirectory)
{
	TempDir dir;
	dir.Write("a.ini", "k=v\n");
	FileSystem::FileSourceFS source(dir.Path());
	FileSystem::FileSourceUnion onion;
	onion.AppendSource(&source);

	IniConfig never;
	IniConfig fromUnion;
	fromUnion.Read(onion, "a.ini");
	EXPECT_EQ(fromUnion.String("", "k"), "v");
	for (IniConfig *cfg : { &never, &fromUnion }) {
		cfg->SetString("", "k", "changed");
		std::vector<std::string> log = CaptureLog([&] { EXPECT_FALSE(cfg->Save()); });
		ASSERT_EQ(log.size(), 1u);
		EXPECT_EQ(log[0], "Attempted to write uninitialized IniConfig. Did you forget to Read() first?");
		EXPECT_TRUE(cfg->IsDirty());
	}
	EXPECT_EQ(dir.Read("a.ini"), "k=v\n");
}

TEST(IniConfigFiles, FailedWriteIsReportedAndLeavesTheStoreDirty)
{
	TempDir dir;
	FileSystem::FileSourceFS source(dir.Path());
	IniConfig cfg;
	cfg.Read(source, "nofolder/x.ini"); // the folder never exists, so writing must fail
	cfg.SetString("", "k", "v");
	std::vector<std::string> log = CaptureLog([&] { EXPECT_FALSE(cfg.Save()); });
	ASSERT_FALSE(log.empty());
	EXPECT_EQ(log.back(), "Could not write config file '" + dir.Path() + "/nofolder/x.ini'");
	EXPECT_TRUE(cfg.IsDirty());

	// A path that climbs out of the source is a failure, not an exception or a write elsewhere.
	EXPECT_FALSE(cfg.Write(source, "../escape.ini"));
}

namespace {

	bool IsType(const std::string &path, mode_t type)
	{
		struct stat st;
		return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
	}

} // namespace

// A settings file the reader could not read is the user's: the defaults are used in memory, the
// failure is logged with the file's path, and Save never writes over it (nor over what a link
// leads to). Only a file that is not there at all is created.
TEST(IniConfigFiles, WhatCouldNotBeReadIsNeverWrittenOver)
{
	TempDir dir;
	const std::string ini = dir / "my.ini";
	struct Case {
		const char *name;
		std::function<bool()> make; // false: this kind cannot be made here
		std::function<bool()> unchanged;
	};
	const Case cases[] = {
		{ "a pipe", [&] { return mkfifo(ini.c_str(), 0644) == 0; }, [&] { return IsType(ini, S_IFIFO); } },
		{ "a link to a pipe",
			[&] { return mkfifo((dir / "pipe").c_str(), 0644) == 0 && symlink("pipe", ini.c_str()) == 0; },
			[&] { return IsType(ini, S_IFLNK) && IsType(dir / "pipe", S_IFIFO); } },
		// As the null device, made in the test's folder (only root may make one).
		{ "a link to a device",
			[&] { return mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 && symlink((dir / "null").c_str(), ini.c_str()) == 0; },
			[&] { return IsType(ini, S_IFLNK) && IsType(dir / "null", S_IFCHR); } },
		{ "a folder", [&] { return mkdir(ini.c_str(), 0755) == 0; }, [&] { return IsType(ini, S_IFDIR); } },
		{ "a link to a folder",
			[&] { return mkdir((dir / "folder").c_str(), 0755) == 0 && symlink("folder", ini.c_str()) == 0; },
			[&] { return IsType(ini, S_IFLNK) && IsType(dir / "folder", S_IFDIR); } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		if (!c.make()) {
			EXPECT_EQ(c.name, std::string("a link to a device")) << "could not make it: " << std::strerror(errno);
			continue;
		}
		FileSystem::FileSourceFS source(dir.Path());
		IniConfig cfg;
		cfg.SetString("", "ScrWidth", "1600");
		std::vector<std::string> log = CaptureLog([&] { cfg.Read(source, "my.ini"); });
		EXPECT_EQ(cfg.GetFileState(), IniConfig::FileState::Refused);
		EXPECT_EQ(cfg.Int("", "ScrWidth", 0), 1600);
		ASSERT_EQ(log.size(), 1u);
		EXPECT_NE(log[0].find("Could not read config file '" + ini + "'"), std::string::npos) << log[0];

		log = CaptureLog([&] { EXPECT_FALSE(cfg.Save()); });
		ASSERT_EQ(log.size(), 1u);
		EXPECT_EQ(log[0], "Not writing config file '" + ini + "': it exists but could not be read");
		EXPECT_TRUE(c.unchanged());
		EXPECT_TRUE(cfg.IsDirty());
		std::filesystem::remove_all(ini);
		for (const char *extra : { "pipe", "null", "folder" })
			std::filesystem::remove_all(dir / extra);
	}
}

// A file without read permission, as an ordinary user meets it (root reads it anyway, so a root
// test drops to the unprivileged "nobody" in a child process).
TEST(IniConfigFiles, AFileWithoutReadPermissionIsNotReplacedByTheDefaults)
{
	TempDir dir;
	ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
	const std::string text = "# my settings\nLang=\nScrWidth=800\n";
	dir.Write("my.ini", text);
	ASSERT_EQ(chmod((dir / "my.ini").c_str(), 0), 0);
	const TestSupport::ProcessResult r = TestSupport::RunInChild([&] {
		if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
			return 10;
		FileSystem::FileSourceFS source(dir.Path());
		IniConfig cfg;
		cfg.SetString("", "ScrWidth", "1600");
		cfg.Read(source, "my.ini");
		if (cfg.GetFileState() != IniConfig::FileState::Refused)
			return 11;
		if (cfg.Int("", "ScrWidth", 0) != 1600)
			return 12;
		return cfg.Save() ? 13 : 0;
	});
	EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
	ASSERT_EQ(chmod((dir / "my.ini").c_str(), 0644), 0);
	EXPECT_EQ(dir.Read("my.ini"), text);
}

TEST(IniConfigFiles, LinksAreReadAndWrittenThroughAndOnlyAbsentFilesAreCreated)
{
	TempDir dir;
	dir.Write("kept/real.ini", "k=old\n");
	ASSERT_EQ(symlink("kept/real.ini", (dir / "linked.ini").c_str()), 0);
	ASSERT_EQ(symlink("kept/later.ini", (dir / "dangling.ini").c_str()), 0);
	FileSystem::FileSourceFS source(dir.Path());

	IniConfig linked;
	linked.Read(source, "linked.ini");
	EXPECT_EQ(linked.GetFileState(), IniConfig::FileState::Read);
	linked.SetString("", "k", "new");
	ASSERT_TRUE(linked.Save());
	EXPECT_EQ(dir.Read("kept/real.ini"), "k=new\n");
	EXPECT_TRUE(IsType(dir / "linked.ini", S_IFLNK));

	// A link to nothing counts as missing: the file is made where it points, the link stays.
	IniConfig dangling;
	dangling.SetString("", "k", "default");
	dangling.Read(source, "dangling.ini");
	EXPECT_EQ(dangling.GetFileState(), IniConfig::FileState::Missing);
	ASSERT_TRUE(dangling.Save());
	EXPECT_EQ(dir.Read("kept/later.ini"), "k=default\n");
	EXPECT_TRUE(IsType(dir / "dangling.ini", S_IFLNK));

	IniConfig absent;
	absent.Read(source, "absent.ini");
	EXPECT_EQ(absent.GetFileState(), IniConfig::FileState::Missing);
}
