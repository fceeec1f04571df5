/*
 * Checks how an entry record splits a given path into path and name, and how a list of such
 * records sorts. No file is touched: the sources are null or invented pointers, so the code under
 * test may compare and return them but not follow them.
 */
#include "filesystem/FileInfo.h"

#include <algorithm>
#include <gtest/gtest.h>

using FileSystem::FileInfo;
using FileSystem::FileSource;

TEST(FileInfo, PathAndName)
{
	// One trailing slash is dropped, and the name is what follows the last slash still there:
	// "a//" becomes "a/", whose name is empty.
	struct Case {
		const char *given, *path, *name;
	} cases[] = {
		{ "lang/core/en.json", "lang/core/en.json", "en.json" },
		{ "fonts/", "fonts", "fonts" },
		{ "a//", "a/", "" },
		{ "/", "", "" },
		{ "", "", "" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.given);
		const FileInfo info(nullptr, c.given, FileInfo::REGULAR_FILE);
		EXPECT_EQ(info.GetPath(), c.path);
		EXPECT_EQ(info.GetName(), c.name);
	}
	EXPECT_EQ(FileInfo::NoTime().GetTimestamp(), -12622780800000000LL);
	EXPECT_EQ(FileInfo(nullptr, "x", FileInfo::DIRECTORY).GetModificationTime(), FileInfo::NoTime());
}

TEST(FileInfo, OrderIsPathThenTypeThenSource)
{
	FileSource *low = reinterpret_cast<FileSource *>(0x1000);
	FileSource *high = reinterpret_cast<FileSource *>(0x2000);
	std::vector<FileInfo> infos = {
		FileInfo(high, "b", FileInfo::REGULAR_FILE),
		FileInfo(low, "b", FileInfo::REGULAR_FILE),
		FileInfo(high, "b", FileInfo::DIRECTORY),
		FileInfo(low, "ab", FileInfo::REGULAR_FILE),
		FileInfo(low, "a", FileInfo::SPECIAL),
		FileInfo(low, "B", FileInfo::SPECIAL),
		FileInfo(low, "\xe9", FileInfo::SPECIAL), // bytes above 0x7f sort after ASCII
	};
	std::sort(infos.begin(), infos.end());
	const std::vector<std::pair<std::string, FileSource *>> expected = {
		{ "B", low },
		{ "a", low },
		{ "ab", low },
		{ "b", high },
		{ "b", low },
		{ "b", high },
		{ "\xe9", low },
	};
	ASSERT_EQ(infos.size(), expected.size());
	for (size_t i = 0; i < infos.size(); ++i) {
		EXPECT_EQ(infos[i].GetPath(), expected[i].first) << i;
		EXPECT_EQ(infos[i].GetSource(), expected[i].second) << i;
	}
	// Entries 3 and 5 share path and source, so only the type shows that the folder sorts first.
	EXPECT_TRUE(infos[3].IsDirectory());
}
