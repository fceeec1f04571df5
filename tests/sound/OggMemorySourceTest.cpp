/*
 * Exercises a byte source over file data held in memory, whose read, seek, tell and close follow
 * the conventions of C stdio, and then a decoder stream opened on the same kind of data. Each test
 * builds its data with MakeData, so neither files nor the game data union are involved.
 */
#include "sound/OggMemorySource.h"

#include "sound/OggStream.h"

#include "OggEncoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using Sound::OggMemorySource;
using Sound::OggStream;

namespace {

	// Copies the bytes, so a temporary string may be passed. The extra byte keeps malloc from
	// being asked for zero bytes when the string is empty; it is not counted in the size.
	RefCountedPtr<FileSystem::FileData> MakeData(const std::string &bytes)
	{
		void *copy = std::malloc(bytes.size() + 1);
		std::memcpy(copy, bytes.data(), bytes.size());
		return RefCountedPtr<FileSystem::FileData>(new FileSystem::FileDataMalloc(FileSystem::FileInfo(), copy, bytes.size()));
	}

} // namespace

TEST(OggMemorySource, ReadsWholeItemsUpToTheEnd)
{
	OggMemorySource source(MakeData("abcdefghij"));
	char buffer[16] = {};
	EXPECT_EQ(source.Read(buffer, 3, 2), 2u); // six bytes
	EXPECT_EQ(std::string(buffer, 6), "abcdef");
	EXPECT_EQ(source.Tell(), 6);
	// Only whole items are consumed: the cursor moves from 6 to 9, which leaves the "j" for the
	// next read.
	EXPECT_EQ(source.Read(buffer, 3, 5), 1u); // four left: one whole item
	EXPECT_EQ(std::string(buffer, 3), "ghi");
	EXPECT_EQ(source.Read(buffer, 1, 5), 1u);
	EXPECT_EQ(source.Read(buffer, 1, 5), 0u); // at the end
	EXPECT_EQ(source.Read(buffer, 0, 5), 0u); // no items of size 0
}

TEST(OggMemorySource, SeeksFromEachOrigin)
{
	struct Case {
		int64_t offset;
		int whence;
		int result;
		long cursor;
	};
	const Case cases[] = {
		{ 4, SEEK_SET, 0, 4 },
		{ 3, SEEK_CUR, 0, 5 }, // from 2
		{ -1, SEEK_CUR, 0, 1 },
		{ -3, SEEK_END, 0, 7 },
		{ 5, SEEK_END, 0, 15 }, // past the end: reads give nothing
		{ -1, SEEK_SET, -1, 2 }, // before the start: refused, cursor kept
		{ 0, 42, -1, 2 }, // unknown origin
	};
	// Each case gets a fresh source with two bytes read, so relative seeks start from 2 and a
	// refused seek must leave 2.
	for (const Case &c : cases) {
		OggMemorySource source(MakeData("0123456789"));
		char buffer[4];
		source.Read(buffer, 1, 2);
		EXPECT_EQ(source.Seek(c.offset, c.whence), c.result) << c.offset << " " << c.whence;
		EXPECT_EQ(source.Tell(), c.cursor) << c.offset << " " << c.whence;
	}
	OggMemorySource past(MakeData("0123"));
	char buffer[4];
	// The cursor may lie beyond the data, so a read must not take 4 - 10 as an unsigned count of
	// bytes left.
	past.Seek(10, SEEK_SET);
	EXPECT_EQ(past.Read(buffer, 1, 4), 0u);
}

TEST(OggMemorySource, CloseReleasesTheDataOnce)
{
	RefCountedPtr<FileSystem::FileData> data = MakeData("xyz");
	OggMemorySource source(data);
	EXPECT_EQ(data->GetRefCount(), 2);
	char buffer[4];
	source.Read(buffer, 1, 2);
	EXPECT_EQ(source.Close(), 0);
	// Close gives up the source's reference at once, without waiting for the destructor; the
	// caller's own remains.
	EXPECT_EQ(data->GetRefCount(), 1);
	EXPECT_EQ(source.Tell(), 0);
	EXPECT_EQ(source.Close(), -1);
	EXPECT_EQ(source.Read(buffer, 1, 2), 0u);
}

TEST(OggStream, MeasuresAndDecodesAFileInMemory)
{
	std::unique_ptr<OggStream> stream = OggStream::Open(MakeData(TestSupport::EncodeTone(22050, 2, 3000)));
	ASSERT_TRUE(stream);
	EXPECT_EQ(stream->GetRate(), 22050);
	EXPECT_EQ(stream->GetChannels(), 2);
	EXPECT_EQ(stream->GetFrames(), 3000);

	// 3000 stereo frames are 6000 values. The 100 extra start as 7, so finding zeros there proves
	// that Read wrote them.
	std::vector<int16_t> first(6000 + 100, 7);
	// Sizes are in bytes: 12200 are asked for, and the 12000 returned leave out the silence.
	EXPECT_EQ(stream->Read(first.data(), first.size() * 2, true), 12000u);
	EXPECT_EQ(first[6000], 0); // the rest is silence
	EXPECT_EQ(first[6099], 0);
	ASSERT_TRUE(stream->Rewind());
	std::vector<int16_t> again(6000);
	EXPECT_EQ(stream->Read(again.data(), again.size() * 2, false), 12000u);
	EXPECT_TRUE(std::equal(again.begin(), again.end(), first.begin()));

	EXPECT_FALSE(OggStream::Open(MakeData("OggS, then nothing of use")));
	EXPECT_FALSE(OggStream::Open(nullptr));
}
