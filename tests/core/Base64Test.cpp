#include "core/Base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

	std::string Encode(const std::string &bytes)
	{
		std::string out((bytes.size() + 2) / 3 * 4, '#');
		EXPECT_TRUE(Base64Encode(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), out.data(), out.size()));
		return out;
	}

} // namespace

TEST(Base64, EncodesWithPadding)
{
	EXPECT_EQ(Encode("abc"), "YWJj");
	EXPECT_EQ(Encode("ab"), "YWI=");
	EXPECT_EQ(Encode("a"), "YQ==");
	EXPECT_EQ(Encode(""), "");
	EXPECT_EQ(Encode(std::string("\xfb\xff\x00", 3)), "+/8A");

	// One character short: false and nothing written.
	char buffer[8] = "#######";
	EXPECT_FALSE(Base64Encode(reinterpret_cast<const unsigned char *>("abcd"), 4, buffer, 7));
	EXPECT_STREQ(buffer, "#######");
	EXPECT_TRUE(Base64Encode(nullptr, 0, nullptr, 0));
}

TEST(Base64, DecodesOnlyWellFormedText)
{
	struct Case {
		const char *text;
		std::string bytes; // the output, whose length the text fixes
		bool ok;
	};
	const Case cases[] = {
		{ "YWJj", "abc", true },
		{ "YWI=", "ab", true },
		{ "YWI", "ab", true },
		{ "YQ==", "a", true },
		{ "", "", true },
		{ "+/8A", std::string("\xfb\xff\x00", 3), true },
		// Characters outside the alphabet are errors, white space and line breaks included.
		{ "YW J", std::string("a`\x09", 3), false },
		{ "YWJj\n", std::string("abc", 3), false },
		{ "Y*I=", std::string("`\x02", 2), false },
		// An "=" in the middle stops decoding short of the fixed length.
		{ "YQ==YQ==", std::string("a\0\0\0", 4), false },
		// Malformed lengths: never written past the fixed size.
		{ "YWJj=", std::string("ab", 2), false },
		{ "=", "", false },
		{ "====", "", false },
	};
	for (const auto &c : cases) {
		std::string out = "previous contents";
		EXPECT_EQ(Base64Decode(c.text, out), c.ok) << c.text;
		EXPECT_EQ(out, c.bytes) << c.text;
	}
}

TEST(Base64, RoundTripsEveryLength)
{
	std::mt19937 rng(11);
	for (size_t n = 0; n < 70; n++) {
		std::string bytes(n, '\0');
		for (auto &b : bytes)
			b = char(rng() & 0xFF);
		std::string back;
		EXPECT_TRUE(Base64Decode(Encode(bytes), back)) << n;
		EXPECT_EQ(back, bytes) << n;
	}
}
