/*
 * Checks the binary serializer byte for byte, first what Writer appends and then how Reader takes
 * it back. The stream carries no type tags, so reads must mirror the writes in type and order.
 * Bytes spells out expected or hand-made streams, including ones cut short.
 */
#include "collider/SerializerReader.h"
#include "collider/SerializerWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace {
	std::string Bytes(std::initializer_list<int> b)
	{
		std::string s;
		for (int v : b)
			s.push_back(char(v));
		return s;
	}
} // namespace

TEST(Serializer, WritesLittleEndianWithoutPadding)
{
	Serializer::Writer w;
	w.Int32(0x096D6773);
	w.Int16(0xBEEF);
	w.Byte(0x7F);
	w.Bool(true);
	w.Bool(false);
	w.Float(1.0f);
	w.Double(-2.0);
	w.String("ab");
	// A null pointer is stored as a count of zero, so it reads back as an empty string.
	w.String(static_cast<const char *>(nullptr));
	// Blob stores no count, so the reader has to know the length of 3 itself.
	w.Blob("xyz", 3);
	EXPECT_EQ(w.GetData(),
		Bytes({ 0x73, 0x67, 0x6D, 0x09, 0xEF, 0xBE, 0x7F, 1, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0, 2, 0, 0,
			0, 'a', 'b', 0, 0, 0, 0, 'x', 'y', 'z' }));

	Serializer::Reader r(w.GetData());
	EXPECT_EQ(r.Int32(), 0x096D6773u);
	EXPECT_EQ(r.Int16(), 0xBEEF);
	EXPECT_EQ(r.Byte(), 0x7F);
	EXPECT_TRUE(r.Bool());
	EXPECT_FALSE(r.Bool());
	EXPECT_EQ(r.Float(), 1.0f);
	EXPECT_EQ(r.Double(), -2.0);
	EXPECT_EQ(r.String(), "ab");
	EXPECT_EQ(r.String(), "");
	char blob[3];
	r.Blob(blob, 3);
	EXPECT_EQ(std::string(blob, 3), "xyz");
	EXPECT_TRUE(r.AtEnd());
}

TEST(Serializer, ReadsBoolByItsLowestBitAndDropsOneTrailingNul)
{
	// Bit 0 of 2 is clear and of 3 is set. The second string holds two NULs and loses just one.
	const std::string data = Bytes({ 2, 3, 3, 0, 0, 0, 'h', 'i', 0, 2, 0, 0, 0, 0, 0 });
	Serializer::Reader r(data);
	EXPECT_FALSE(r.Bool());
	EXPECT_TRUE(r.Bool());
	EXPECT_EQ(r.String(), "hi");
	EXPECT_EQ(r.String(), std::string(1, '\0'));
}

TEST(Serializer, ReadsPastTheEndThrowAndKeepTheCursor)
{
	const std::string data = Bytes({ 1, 2, 3, 10, 0, 0, 0, 'a' });
	Serializer::Reader r(data.data(), data.data() + 3);
	EXPECT_THROW(r.Int32(), std::out_of_range);
	EXPECT_THROW(r.Double(), std::out_of_range);
	EXPECT_THROW(r.Skip(4), std::out_of_range);
	EXPECT_EQ(r.Position(), 0u);
	EXPECT_EQ(r.Int16(), 0x0201);
	EXPECT_EQ(r.Byte(), 3);
	EXPECT_THROW(r.Byte(), std::out_of_range);

	// A string whose count runs past the data.
	Serializer::Reader s(data.data() + 3, data.data() + data.size());
	try {
		s.String();
		FAIL() << "no exception";
	} catch (const std::out_of_range &e) {
		EXPECT_STREQ(e.what(), "Serializer::Reader encountered truncated stream.");
	}
	// The count of 10 was readable, yet the cursor stands before it again.
	EXPECT_EQ(s.Position(), 0u);
}
