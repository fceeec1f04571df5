/*
 * Builds gzip members by hand, sound and damaged, and checks that GZipStream reaches the same
 * verdict and the same bytes as gzip::DecompressGZip does on the whole member. Member assembles
 * the input, the first test breaks copies of it at known offsets, and Stream and Whole turn
 * DecompressionFailedException into nullopt so that the two results compare directly. The second
 * test covers Peek and Drain, and the moment at which a wrong trailer comes to light.
 */
#include "tools/drellic/GZipStream.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

	const unsigned char *Bytes(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

	void AppendLE(std::string &out, uint32_t value, int bytes)
	{
		for (int i = 0; i < bytes; ++i)
			out.push_back(char(value >> (8 * i)));
	}

	// A gzip member with the given flags and optional fields around a raw deflate stream of data.
	std::string Member(const std::string &data, unsigned char flags, const std::string &between = "")
	{
		// The fixed header takes ten bytes, so the first optional field starts at offset 10; the
		// tests that damage a member by index rely on this.
		std::string m = { '\x1f', '\x8b', '\x08', char(flags), 0, 0, 0, 0, 0, '\xff' };
		if (flags & 0x04) {
			AppendLE(m, 3, 2);
			m += "xyz";
		}
		if (flags & 0x08)
			m += std::string("name.json") + '\0';
		if (flags & 0x10)
			m += std::string("a comment") + '\0';
		// The header checksum is the low 16 bits of the CRC-32 of all that precedes it, so this
		// must stay after the other optional fields and before the deflate data.
		if (flags & 0x02)
			AppendLE(m, gzip::Crc32(Bytes(m), m.size()) & 0xffff, 2);
		gzip::CompressDeflate(Bytes(data), data.size(), m);
		m += between;
		AppendLE(m, gzip::Crc32(Bytes(data), data.size()), 4);
		AppendLE(m, uint32_t(data.size()), 4);
		return m;
	}

	// Everything an adapter reads from stream.
	std::string ReadAll(GZipStream &stream)
	{
		GZipStream::Adapter input(stream);
		std::string text;
		// The comparison comes before the narrowing to char: where char is signed, a 0xff byte
		// held in a char would equal the usual eof of -1 and end the text early.
		for (auto c = input.get_character(); c != std::char_traits<char>::eof(); c = input.get_character())
			text.push_back(std::char_traits<char>::to_char_type(c));
		return text;
	}

	// The inflated bytes, or nullopt when the stream refuses the member.
	std::optional<std::string> Stream(const std::string &member)
	{
		try {
			GZipStream stream(Bytes(member), member.size());
			return ReadAll(stream);
		} catch (const gzip::DecompressionFailedException &) {
			return std::nullopt;
		}
	}

	std::optional<std::string> Whole(const std::string &member)
	{
		try {
			return gzip::DecompressGZip(Bytes(member), member.size());
		} catch (const gzip::DecompressionFailedException &) {
			return std::nullopt;
		}
	}

	TEST(GZipStream, DecidesEveryMemberAsTheWholeDecoderDoes)
	{
		std::string big;
		for (int i = 0; i < 200000; ++i)
			big += std::to_string(i * 7919 % 100003) + ",";
		const std::string data = "{\"saved\": \"game\"}";
		const std::string good = Member(data, 0x0a);
		std::string badHeaderCrc = good;
		badHeaderCrc[12] ^= 1; // inside the name: the header checksum no longer matches
		// The trailer is the last eight bytes, CRC-32 then length, both low byte first. Offset
		// size - 6 is therefore the third byte of the CRC, and size - 2 below is the third byte of
		// the length, which turns 17 into 65553.
		std::string badCrc = good;
		badCrc[badCrc.size() - 6] ^= 1;
		std::string badLength = good;
		badLength[badLength.size() - 2] ^= 1;
		std::string reserved = good;
		reserved[3] |= 0x20;
		std::string method = good;
		method[2] = 7;
		std::string damaged = Member(big, 0);
		damaged[damaged.size() / 2] ^= 0x55;

		// The truncated case keeps 25 bytes, 22 of header (10 fixed, 10 for the name and its zero,
		// 2 of checksum) and 3 of deflate data, and then adds the intact trailer.
		const struct {
			const char *what;
			std::string member;
			bool accepted;
		} cases[] = {
			{ "name and header checksum", good, true },
			{ "no optional fields", Member(data, 0), true },
			{ "extra field, name and comment", Member(data, 0x1c), true },
			{ "every field", Member(data, 0x1e), true },
			{ "empty data", Member("", 0x0a), true },
			{ "larger than one piece", Member(big, 0x08), true },
			{ "bytes between the stream and the trailer", Member(data, 0, "junk"), false },
			{ "a zero byte between the stream and the trailer", Member(data, 0, std::string(1, '\0')), false },
			{ "header checksum", badHeaderCrc, false },
			{ "data checksum", badCrc, false },
			{ "length", badLength, false },
			{ "reserved flag", reserved, false },
			{ "method", method, false },
			{ "damaged deflate data", damaged, false },
			{ "truncated stream", good.substr(0, 25) + good.substr(good.size() - 8), false },
			{ "two members", good + Member("other", 0x0a), false },
			{ "one member twice", good + good, false }, // the second trailer checks out for the first
			{ "name without its end", std::string("\x1f\x8b\x08\x08\0\0\0\0\0\xff", 10) + std::string(20, 'n'), false },
		};
		for (const auto &c : cases) {
			SCOPED_TRACE(c.what);
			const std::optional<std::string> whole = Whole(c.member);
			// The table pins the verdict first, because the comparison below would also pass if
			// both decoders were wrong in the same way.
			ASSERT_EQ(whole.has_value(), c.accepted);
			EXPECT_EQ(Stream(c.member), whole);
		}
	}

	TEST(GZipStream, PeeksWithoutConsumingAndDrainsToTheChecks)
	{
		const std::string member = Member("{}", 0);
		GZipStream stream(Bytes(member), member.size());
		EXPECT_EQ(stream.Peek(), '{');
		EXPECT_EQ(ReadAll(stream), "{}");

		const std::string empty = Member("", 0);
		GZipStream none(Bytes(empty), empty.size());
		EXPECT_EQ(none.Peek(), -1);

		// A reader that stops in the first piece still learns that the trailer is wrong; a stream
		// that fits one piece is checked before its first byte is handed out.
		std::string text = "{";
		for (int i = 0; i < 100000; ++i)
			text += "\"k" + std::to_string(i) + "\": " + std::to_string(i * 31) + ",";
		std::string bad = Member(text, 0);
		// Only the lowest CRC byte changes, so the deflate data still inflates in full and nothing
		// but the trailer check can fail.
		bad[bad.size() - 8] ^= 1;
		GZipStream partial(Bytes(bad), bad.size());
		EXPECT_EQ(partial.Peek(), '{');
		EXPECT_THROW(partial.Drain(), gzip::DecompressionFailedException);

		std::string small = Member("{}", 0);
		small[small.size() - 8] ^= 1;
		GZipStream checkedFirst(Bytes(small), small.size());
		EXPECT_THROW(checkedFirst.Peek(), gzip::DecompressionFailedException);
	}

} // namespace
