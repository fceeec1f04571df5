/*
 * Checks that a compressed frame restores its input exactly, that bytes after the frame's end are
 * ignored, and that cut or damaged frames raise DecompressionFailedException instead of yielding
 * partial data.
 */
#include "scenegraph/loader/Lz4Frame.h"

#include <gtest/gtest.h>

TEST(Lz4Frame, RoundTripsAndIgnoresTrailingBytes)
{
	std::string input;
	for (int i = 0; i < 300000; ++i) input.push_back(char((i * 7) % 251));
	for (const std::string &data : { std::string(), std::string("x"), input }) {
		const std::string frame = lz4::CompressFrame(data.data(), data.size(), 6);
		EXPECT_TRUE(lz4::IsFrame(frame.data(), frame.size()));
		EXPECT_EQ(lz4::DecompressFrame(frame.data(), frame.size()), data);
		const std::string padded = frame + "unrelated";
		EXPECT_EQ(lz4::DecompressFrame(padded.data(), padded.size()), data);
	}
}

TEST(Lz4Frame, EveryTruncatedPrefixThrows)
{
	std::string input;
	for (int i = 0; i < 100000; ++i) input.push_back(char(i % 13 == 0 ? i : 'a'));
	const std::string frame = lz4::CompressFrame(input.data(), input.size(), 6);
	// Length 0 is tried and the full length is not, so even a frame lacking just its final byte
	// must throw.
	for (size_t n = 0; n < frame.size(); ++n)
		EXPECT_THROW(lz4::DecompressFrame(frame.data(), n), lz4::DecompressionFailedException) << n;
}

TEST(Lz4Frame, DamagedHeaderAndShortData)
{
	std::string frame = lz4::CompressFrame("hello", 5, 6);
	// Bytes 0 to 3 are the magic number and stay intact, so the failure has to come from reading
	// the descriptor.
	frame[4] = char(0x00); // version bits of the descriptor
	try {
		lz4::DecompressFrame(frame.data(), frame.size());
		FAIL() << "no exception";
	} catch (const lz4::DecompressionFailedException &e) {
		EXPECT_NE(std::string(e.what()), "");
	}
	const char magic[] = { 0x04, 0x22, 0x4D, 0x18 };
	EXPECT_TRUE(lz4::IsFrame(magic, 4));
	EXPECT_FALSE(lz4::IsFrame(magic, 3));
	EXPECT_FALSE(lz4::IsFrame("PK\3\4", 4));
}
