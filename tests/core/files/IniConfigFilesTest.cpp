#include "core/IniConfig.h"
#include "core/Log.h"
#include "filesystem/FileSourceFS.h"
#include "filesystem/FileSourceUnion.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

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
