/*
 * Stacks two directory sources in a union and checks which one answers. The order of the source
 * list is the order of precedence for Lookup, ReadFile and LookupAll, and results carry the source
 * that holds the file, so that callers can still ask that source whether it is trusted. Listings
 * merge the sources into one sorted list, and enumerators walk these merged listings folder by
 * folder. The enumerator tests also set the calling order: Finished before Current, then Next.
 */
#include "filesystem/FileSourceFS.h"
#include "filesystem/FileSourceUnion.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using FileSystem::FileData;
using FileSystem::FileEnumerator;
using FileSystem::FileInfo;
using FileSystem::FileSource;
using FileSystem::FileSourceFS;
using FileSystem::FileSourceUnion;
using TestSupport::TempDir;

namespace {

	// Two directory sources, user data over game data, as the programs stack them.
	struct UnionFixture : public ::testing::Test {
		// Declared first because the two sources below take their roots from it. The union is
		// handed only pointers, so the sources stand before it and are destroyed after it.
		TempDir dir;
		FileSourceFS user { dir / "user", false };
		FileSourceFS game { dir / "game", true };
		FileSourceUnion files;

		UnionFixture()
		{
			dir.MakeDir("user");
			dir.MakeDir("game");
			files.AppendSource(&user);
			files.AppendSource(&game);
		}
	};

	// (path, source) of every result of an enumerator.
	std::vector<std::pair<std::string, FileSource *>> Walk(FileEnumerator e)
	{
		std::vector<std::pair<std::string, FileSource *>> out;
		// Finished has to come before Current, which ends the program once there is no result
		// left.
		for (; !e.Finished(); e.Next())
			out.emplace_back(e.Current().GetPath(), e.Current().GetSource());
		return out;
	}

	std::vector<std::string> Paths(FileEnumerator e)
	{
		std::vector<std::string> out;
		for (const auto &result : Walk(std::move(e)))
			out.push_back(result.first);
		return out;
	}

} // namespace

TEST_F(UnionFixture, UserDataOverridesGameData)
{
	dir.Write("user/ships/a.json", "user");
	dir.Write("game/ships/a.json", "game");
	dir.Write("game/ships/b.json", "game b");
	dir.Write("game/scripts/s.lua", "game script");
	dir.Write("user/scripts/t.lua", "user script");

	RefCountedPtr<FileData> a = files.ReadFile("ships/a.json");
	ASSERT_TRUE(a);
	EXPECT_EQ(a->AsStringView(), "user");
	EXPECT_EQ(a->GetInfo().GetSource(), &user);
	EXPECT_EQ(files.Lookup("ships/a.json").GetSource(), &user);
	EXPECT_EQ(files.Lookup("ships/b.json").GetSource(), &game);

	// The real source, not the union, decides whether a script is trusted.
	EXPECT_TRUE(files.ReadFile("scripts/s.lua")->GetInfo().GetSource()->IsTrusted());
	EXPECT_FALSE(files.ReadFile("scripts/t.lua")->GetInfo().GetSource()->IsTrusted());
	// The union as a whole is untrusted even though one of its sources is trusted.
	EXPECT_FALSE(files.IsTrusted());

	// A miss is reported by the union itself, since no source holds the path.
	const FileInfo missing = files.Lookup("ships/none.json");
	EXPECT_FALSE(missing.Exists());
	EXPECT_EQ(missing.GetSource(), &files);
	EXPECT_FALSE(files.ReadFile("ships/none.json"));
}

TEST_F(UnionFixture, AReadFailureFallsThroughToLaterSources)
{
	dir.MakeDir("user/ships/a.json"); // a directory in user data hides nothing readable
	dir.Write("game/ships/a.json", "game");
	RefCountedPtr<FileData> a = files.ReadFile("ships/a.json");
	ASSERT_TRUE(a);
	EXPECT_EQ(a->GetInfo().GetSource(), &game);
	EXPECT_TRUE(files.Lookup("ships/a.json").IsDirectory()); // while Lookup answers first
}

TEST_F(UnionFixture, ListingsMergeInUnionOrder)
{
	dir.Write("user/ships/a.json", "");
	dir.Write("user/ships/c.json", "");
	dir.Write("game/ships/a.json", "");
	dir.Write("game/ships/b.json", "");
	dir.Write("user/ships/d", "a file in user data");
	dir.MakeDir("game/ships/d");

	std::vector<FileInfo> out;
	ASSERT_TRUE(files.ReadDirectory("ships", out));
	ASSERT_EQ(out.size(), 4u);
	// Six entries give four results: a.json and d exist on both sides and are listed once. For
	// a.json the first source stands; for d the folder does, though its source comes later.
	const std::pair<const char *, FileSource *> expected[] = {
		{ "ships/a.json", &user },
		{ "ships/b.json", &game },
		{ "ships/c.json", &user },
		{ "ships/d", &game },
	};
	for (size_t i = 0; i < out.size(); ++i) {
		EXPECT_EQ(out[i].GetPath(), expected[i].first);
		EXPECT_EQ(out[i].GetSource(), expected[i].second) << expected[i].first;
	}
	// The listing shows the later source's directory, Lookup the earlier source's file.
	EXPECT_TRUE(out[3].IsDirectory());
	EXPECT_TRUE(files.Lookup("ships/d").IsFile());

	std::vector<FileInfo> none;
	EXPECT_FALSE(files.ReadDirectory("nothing", none));
	EXPECT_TRUE(none.empty());
}

TEST_F(UnionFixture, LookupAllFindsEverySource)
{
	dir.Write("user/ships/a.json.patch", "");
	dir.Write("game/ships/a.json.patch", "");
	dir.Write("game/ships/b.json.patch", "");
	const std::vector<FileInfo> all = files.LookupAll("ships/a.json.patch");
	ASSERT_EQ(all.size(), 2u);
	// All matches come back, in union order; a source without the path adds nothing.
	EXPECT_EQ(all[0].GetSource(), &user);
	EXPECT_EQ(all[1].GetSource(), &game);
	EXPECT_EQ(files.LookupAll("ships/b.json.patch").size(), 1u);
	EXPECT_TRUE(files.LookupAll("ships/none").empty());
}

TEST_F(UnionFixture, SourceListOperations)
{
	dir.Write("user/f", "user");
	dir.Write("game/f", "game");
	files.AppendSource(&user); // moves, never duplicates
	// Appending a source already in the list moves it to the end, so game now answers first.
	EXPECT_EQ(files.GetSources(), (std::vector<FileSource *> { &game, &user }));
	EXPECT_EQ(files.ReadFile("f")->GetInfo().GetSource(), &game);
	EXPECT_EQ(files.LookupAll("f").size(), 2u);
	files.PrependSource(&user);
	EXPECT_EQ(files.GetSources(), (std::vector<FileSource *> { &user, &game }));
	EXPECT_EQ(files.ReadFile("f")->GetInfo().GetSource(), &user);
	files.RemoveSource(&user);
	EXPECT_EQ(files.GetSources(), std::vector<FileSource *> { &game });
	EXPECT_EQ(files.LookupAll("f").size(), 1u);
	files.RemoveSource(&game);

	// With no sources left, even the root cannot be listed, and an enumeration is finished from
	// the start.
	std::vector<FileInfo> out;
	EXPECT_FALSE(files.ReadDirectory("", out));
	EXPECT_EQ(files.Lookup("f").GetSource(), &files);
	EXPECT_FALSE(files.Lookup("f").Exists());
	EXPECT_TRUE(files.Enumerate("", FileEnumerator::IncludeDirectories).Finished());
}

TEST_F(UnionFixture, EnumeratorFlags)
{
	dir.Write("game/r/f1", "");
	dir.Write("game/r/f2", "");
	dir.Write("game/r/d/g", "");
	dir.Write("user/r/d/e/h", "");
	dir.Write("user/r/f0", "");
	ASSERT_EQ(mkfifo((dir / "game/r/p").c_str(), 0600), 0);

	EXPECT_EQ(Paths(files.Enumerate("r", 0)), (std::vector<std::string> { "r/f0", "r/f1", "r/f2" }));
	EXPECT_EQ(Paths(files.Enumerate("r", FileEnumerator::IncludeDirectories | FileEnumerator::ExcludeFiles)),
		(std::vector<std::string> { "r/d" }));
	EXPECT_EQ(Paths(files.Enumerate("r", FileEnumerator::IncludeSpecialFiles | FileEnumerator::ExcludeFiles)),
		(std::vector<std::string> { "r/p" }));
	// Breadth first over the merged listings of both sources.
	EXPECT_EQ(Paths(files.RecursiveEnumerate("r", FileEnumerator::IncludeDirectories)),
		(std::vector<std::string> { "r/d", "r/f0", "r/f1", "r/f2", "r/d/e", "r/d/g", "r/d/e/h" }));
	// Folders are walked even when they are not reported: r/d is absent here, yet r/d/g and then
	// the deeper r/d/e/h appear.
	EXPECT_EQ(Paths(files.RecursiveEnumerate("r", 0)), (std::vector<std::string> { "r/f0", "r/f1", "r/f2", "r/d/g", "r/d/e/h" }));

	EXPECT_TRUE(files.Enumerate("r/f1", 9).Finished());
	FileEnumerator missing = files.Enumerate("missing", 9);
	EXPECT_TRUE(missing.Finished());
	missing.Next(); // past the end
	EXPECT_TRUE(missing.Finished());

	// An enumerator without a root starts out finished and comes back to life when one is added.
	// Roots are worked through in the order added, so r/d/g comes before r/f1.
	FileEnumerator two = game.Enumerate(0);
	EXPECT_TRUE(two.Finished());
	two.AddSearchRoot("r/d");
	two.AddSearchRoot("r");
	EXPECT_EQ(Paths(std::move(two)), (std::vector<std::string> { "r/d/g", "r/f1", "r/f2" }));
}

TEST_F(UnionFixture, CurrentOfAFinishedEnumeratorExitsWithHowToFix)
{
	// The threadsafe style starts the test program afresh for the child, which runs this test from
	// the top, so the files and the enumerator are set up there again.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	dir.Write("game/r/f1", "");
	FileEnumerator e = files.Enumerate("r", 0);
	ASSERT_FALSE(e.Finished());
	EXPECT_EQ(e.Current().GetPath(), "r/f1");
	e.Next();
	ASSERT_TRUE(e.Finished());
	// The call must end the process with status 1 and print the text on stderr; a crash by signal
	// would not match.
	EXPECT_EXIT((void)e.Current(), testing::ExitedWithCode(1), "test Finished\\(\\) first");
}
