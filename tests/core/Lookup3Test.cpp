#include "core/Lookup3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Expected values were worked out from the algorithm's definition (mix and final rounds, initial
// state 0xDEADBEEF + length + initval), independently of this code.

namespace {
	const std::string kFourScore = "Four score and seven years ago"; // 30 bytes: two blocks and a tail
}

TEST(Lookup3, WordHashReferenceValues)
{
	const uint32_t w[] = { 1, 2, 3, 4, 5, 6, 7 };
	struct Case {
		size_t count;
		uint32_t init;
		uint32_t expected;
	};
	const Case cases[] = {
		{ 0, 0, 0xDEADBEEFu }, // nothing to mix: the initial state itself
		{ 1, 0, 0x72A82A9Bu },
		{ 3, 0, 0xA46158F5u }, // exactly one block, taken by the final round
		{ 7, 5, 0x3B0D1FDBu }, // two mixed blocks and a one-word tail, with an initial value
	};
	for (const Case &c : cases)
		EXPECT_EQ(lookup3_words(w, c.count, c.init), c.expected) << c.count << " words";

	const uint32_t seed = 0xABCD1234u;
	EXPECT_EQ(lookup3_words(&seed, 1, 0), 0xD91F48E1u);
}

TEST(Lookup3, TwoResultFormsAgreeWithTheSingleForms)
{
	const uint32_t w[] = { 1, 2, 3, 4, 5, 6, 7 };
	uint32_t pc = 5, pb = 9;
	lookup3_words2(w, 7, &pc, &pb);
	EXPECT_EQ(pc, 0xB6116FCFu);
	EXPECT_EQ(pb, 0x19D860AAu);

	// With a zero secondary value the primary result is the single-result hash.
	pc = 5;
	pb = 0;
	lookup3_words2(w, 7, &pc, &pb);
	EXPECT_EQ(pc, lookup3_words(w, 7, 5));

	struct Case {
		uint32_t pc, pb;
		uint32_t outC, outB;
	};
	const Case cases[] = {
		{ 0, 0, 0x17770551u, 0xCE7226E6u },
		{ 1, 0, 0xCD628161u, 0x6CBEA4B3u },
		{ 0, 1, 0xE3607CAEu, 0xBD371DE4u },
	};
	for (const Case &c : cases) {
		uint32_t outC = c.pc, outB = c.pb;
		lookup3_bytes2(kFourScore.data(), kFourScore.size(), &outC, &outB);
		EXPECT_EQ(outC, c.outC) << c.pc << "," << c.pb;
		EXPECT_EQ(outB, c.outB) << c.pc << "," << c.pb;
	}

	// Empty input: the secondary value only reaches c.
	uint32_t outC = 0, outB = 0xDEADBEEFu;
	lookup3_bytes2("", 0, &outC, &outB);
	EXPECT_EQ(outC, 0xBD5B7DDEu);
	EXPECT_EQ(outB, 0xDEADBEEFu);
}

TEST(Lookup3, ByteHashReferenceValues)
{
	EXPECT_EQ(lookup3_bytes("", 0, 0), 0xDEADBEEFu);
	EXPECT_EQ(lookup3_bytes("a", 1, 0), 0x58D68708u);
	EXPECT_EQ(lookup3_bytes(kFourScore.data(), kFourScore.size(), 0), 0x17770551u);
	EXPECT_EQ(lookup3_bytes(kFourScore.data(), kFourScore.size(), 1), 0xCD628161u);

	EXPECT_EQ(lookup3_bytes_big("", 0, 0), 0xDEADBEEFu);
	EXPECT_EQ(lookup3_bytes_big("a", 1, 0), 0xE4ECAA40u);
	EXPECT_EQ(lookup3_bytes_big(kFourScore.data(), kFourScore.size(), 0), 0x65E759CBu);
}

TEST(Lookup3, ByteHashIgnoresAlignmentAndReadsOnlyItsBytes)
{
	// Little-endian bytes of whole words hash like the words themselves.
	const uint8_t asBytes[] = { 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0 };
	EXPECT_EQ(lookup3_bytes(asBytes, sizeof asBytes, 0), 0xA46158F5u);

	// Every length and every start offset: the result depends only on the key bytes, never on the
	// alignment or on what lies after the key (each copy sits at the very end of its own buffer,
	// so a sanitizer build would catch an over-read).
	const std::string text = kFourScore + "0123456789";
	for (size_t len = 0; len <= text.size(); ++len) {
		const std::string key = text.substr(0, len);
		const uint32_t little = lookup3_bytes(key.data(), len, 7);
		const uint32_t big = lookup3_bytes_big(key.data(), len, 7);
		for (size_t offset = 1; offset < 4; ++offset) {
			std::vector<uint8_t> buffer(offset + len);
			std::memcpy(buffer.data() + offset, key.data(), len);
			EXPECT_EQ(lookup3_bytes(buffer.data() + offset, len, 7), little) << len << " @" << offset;
			EXPECT_EQ(lookup3_bytes_big(buffer.data() + offset, len, 7), big) << len << " @" << offset;
		}
	}
}
