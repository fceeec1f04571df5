#include "core/GZip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

	const unsigned char *Bytes(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

	std::string Decode(const std::string &s, size_t maxSize = gzip::kMaxDecompressedSize)
	{
		return gzip::DecompressDeflateOrGZip(Bytes(s), s.size(), maxSize);
	}

	// Bitwise CRC-32 (reflected, polynomial 0xEDB88320), independent of the code under test.
	uint32_t ReferenceCrc(const std::string &s)
	{
		uint32_t crc = 0xFFFFFFFFu;
		for (unsigned char c : s) {
			crc ^= c;
			for (int k = 0; k < 8; k++)
				crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
		}
		return ~crc;
	}

	std::string LE(uint32_t v, int bytes)
	{
		std::string out;
		for (int i = 0; i < bytes; i++)
			out.push_back(char((v >> (8 * i)) & 0xFF));
		return out;
	}

	std::string RawDeflate(const std::string &data)
	{
		std::string out;
		gzip::CompressDeflate(Bytes(data), data.size(), out);
		return out;
	}

	// A member assembled by hand, for header forms the writer never produces.
	std::string Member(unsigned char flags, const std::string &fields, const std::string &data)
	{
		std::string m = { '\x1f', '\x8b', '\x08', char(flags), 0, 0, 0, 0, 0, '\x03' };
		m += fields;
		m += RawDeflate(data);
		m += LE(ReferenceCrc(data), 4) + LE(uint32_t(data.size()), 4);
		return m;
	}

	std::string RandomBytes(size_t n, unsigned seed)
	{
		std::mt19937 rng(seed);
		std::string s(n, '\0');
		for (auto &c : s)
			c = char(rng() & 0xFF);
		return s;
	}

	template <typename E>
	bool Throws(const std::string &member)
	{
		try {
			Decode(member);
		} catch (const E &) {
			return true;
		} catch (...) {
			return false;
		}
		return false;
	}

} // namespace

TEST(GZip, WritesHeaderTrailerAndHeaderChecksumExactly)
{
	const std::string member = gzip::CompressGZip("hello", "save.json");
	const std::string header("\x1f\x8b\x08\x0a\x00\x00\x00\x00\x00\xff", 10);
	ASSERT_GT(member.size(), 10u + 10u + 2u + 8u);
	EXPECT_EQ(member.substr(0, 10), header);
	EXPECT_EQ(member.substr(10, 10), std::string("save.json\0", 10));
	EXPECT_EQ(member.substr(20, 2), LE(ReferenceCrc(member.substr(0, 20)) & 0xFFFF, 2));
	EXPECT_EQ(member.substr(member.size() - 8), LE(0x3610A686u, 4) + LE(5, 4)); // CRC-32 of "hello"
	EXPECT_EQ(Decode(member), "hello");
	EXPECT_EQ(gzip::SkipHeader(Bytes(member), member.size()), 22u); // where the deflate stream starts

	// An empty name still writes FNAME: one 0 byte, and the checksum covers the eleven bytes.
	const std::string unnamed = gzip::CompressGZip("", "");
	EXPECT_EQ(unnamed.substr(0, 11), header + std::string(1, '\0'));
	EXPECT_EQ(unnamed.substr(11, 2), LE(ReferenceCrc(unnamed.substr(0, 11)) & 0xFFFF, 2));
	EXPECT_EQ(unnamed.substr(unnamed.size() - 8), std::string(8, '\0'));
}

TEST(GZip, RoundTripsThroughEveryDecoder)
{
	const std::vector<std::string> inputs = {
		"",
		"a",
		std::string("\0\0\x01\xff\0", 5),
		std::string(200000, 'z'),
		RandomBytes(300000, 7),
	};
	for (const auto &data : inputs) {
		const std::string member = gzip::CompressGZip(data, "x.json");
		EXPECT_TRUE(gzip::IsGZipped(Bytes(member), member.size()));
		EXPECT_EQ(Decode(member), data) << data.size();
		EXPECT_EQ(gzip::DecompressGZip(Bytes(member), member.size()), data);
		const std::string raw = RawDeflate(data);
		EXPECT_EQ(gzip::DecompressDeflate(Bytes(raw), raw.size()), data);
	}
	EXPECT_EQ(gzip::Crc32(nullptr, 0), 0u);
}

TEST(GZip, MagicNeedsEighteenBytes)
{
	std::string s(17, '\0');
	s[0] = '\x1f';
	s[1] = '\x8b';
	EXPECT_FALSE(gzip::IsGZipped(Bytes(s), s.size()));
	// Taken for raw deflate, where 0x1F starts a block of the reserved type.
	EXPECT_TRUE(Throws<gzip::DecompressionFailedException>(s));
	s.push_back('\0');
	EXPECT_TRUE(gzip::IsGZipped(Bytes(s), s.size()));
	EXPECT_FALSE(gzip::IsGZipped(Bytes(std::string(18, '\0')), 18));

	// A short raw stream is not mistaken for gzip.
	EXPECT_EQ(Decode(RawDeflate("tiny")), "tiny");
}

TEST(GZip, AcceptsOptionalHeaderFields)
{
	const std::string data = "payload";
	EXPECT_EQ(Decode(Member(0, "", data)), data); // no FHCRC: no header check at all
	EXPECT_EQ(Decode(Member(0x01, "", data)), data); // FTEXT is ignored
	EXPECT_EQ(Decode(Member(0x04, LE(3, 2) + "abc", data)), data);
	EXPECT_EQ(Decode(Member(0x1C, LE(0, 2) + std::string("name\0note\0", 10), data)), data);

	std::string withCrc = { '\x1f', '\x8b', '\x08', '\x12', 0, 0, 0, 0, 0, '\x03' };
	withCrc += std::string("comment\0", 8);
	withCrc += LE(ReferenceCrc(withCrc) & 0xFFFF, 2);
	withCrc += RawDeflate(data) + LE(ReferenceCrc(data), 4) + LE(uint32_t(data.size()), 4);
	EXPECT_EQ(Decode(withCrc), data);
}

TEST(GZip, RejectsMalformedMembers)
{
	const std::string data = "some data to keep";
	const std::string good = gzip::CompressGZip(data, "name.json");
	std::vector<std::pair<const char *, std::string>> cases;
	auto mutated = [&](size_t at, char value) {
		std::string m = good;
		m[at] = value;
		return m;
	};
	cases.emplace_back("method not deflate", mutated(2, 7));
	for (int bit : { 0x20, 0x40, 0x80 })
		cases.emplace_back("reserved flag", mutated(3, char(0x0A | bit)));
	for (size_t i = 10; i < 19; i++)
		cases.emplace_back("stored name changed", mutated(i, char(good[i] ^ 0x20)));
	for (size_t i = good.size() - 8; i < good.size(); i++)
		cases.emplace_back("trailer changed", mutated(i, char(good[i] ^ 0x01)));
	cases.emplace_back("extra field past trailer", Member(0x04, LE(60000, 2), data));
	cases.emplace_back("extra length cut", Member(0x04, "", "").substr(0, 18));
	{
		// The name runs to the end: no 0 byte before the trailer.
		std::string m = { '\x1f', '\x8b', '\x08', '\x08', 0, 0, 0, 0, 0, '\x03' };
		cases.emplace_back("unterminated name", m + std::string(20, 'n'));
		m[3] = '\x10';
		cases.emplace_back("unterminated comment", m + std::string(20, 'c'));
	}
	{
		// A 0 byte inside the name cuts it short for the reader, so the checksum misses.
		const std::string m = gzip::CompressGZip(data, std::string("a\0b", 3));
		cases.emplace_back("name with 0 byte", m);
	}
	cases.emplace_back("two members", good + gzip::CompressGZip("other", "o.json"));
	// The second trailer matches the first member's data, so only the bytes left between the
	// first deflate stream and the last trailer tell.
	cases.emplace_back("one member twice", good + good);
	{
		std::string junk = good;
		junk.insert(junk.size() - 8, "junk");
		cases.emplace_back("junk before the trailer", junk);
	}
	{
		// zlib's own format (two-byte header, Adler-32) is not raw deflate.
		std::vector<unsigned char> z(compressBound(uLong(data.size())));
		uLongf zlen = uLongf(z.size());
		ASSERT_EQ(compress2(z.data(), &zlen, Bytes(data), uLong(data.size()), 6), Z_OK);
		cases.emplace_back("zlib stream", std::string(reinterpret_cast<char *>(z.data()), zlen));
	}
	cases.emplace_back("not deflate", std::string(40, '\xff'));

	for (const auto &[what, member] : cases)
		EXPECT_TRUE(Throws<gzip::DecompressionFailedException>(member)) << what;
}

TEST(GZip, EveryTruncatedPrefixFailsCleanly)
{
	for (const std::string &data : { std::string("short"), RandomBytes(5000, 3), std::string(4000, 'q') }) {
		const std::string member = gzip::CompressGZip(data, "trunc.json");
		for (size_t n = 0; n < member.size(); n++) {
			// A copy of exactly n bytes lets a sanitizer catch any read past the end.
			const std::vector<unsigned char> prefix(member.begin(), member.begin() + std::ptrdiff_t(n));
			EXPECT_THROW(gzip::DecompressDeflateOrGZip(prefix.data(), n), gzip::DecompressionFailedException)
				<< "prefix " << n << " of " << member.size();
		}
		const std::string raw = RawDeflate(data);
		for (size_t n = 0; n < raw.size(); n++) {
			const std::vector<unsigned char> prefix(raw.begin(), raw.begin() + std::ptrdiff_t(n));
			EXPECT_THROW(gzip::DecompressDeflate(prefix.data(), n), gzip::DecompressionFailedException);
		}
	}
}

TEST(GZip, DecompressionIsBounded)
{
	// 8 MiB of zeros deflate to a few kilobytes: the shape of a decompression bomb.
	const std::string big(8u << 20, '\0');
	const std::string member = gzip::CompressGZip(big, "bomb.json");
	ASSERT_LT(member.size(), 64u << 10);
	EXPECT_THROW(Decode(member, 1u << 20), gzip::DecompressionTooLargeException);
	EXPECT_THROW(Decode(member, big.size() - 1), gzip::DecompressionTooLargeException);
	EXPECT_EQ(Decode(member, big.size()).size(), big.size());
	const std::string raw = RawDeflate(big);
	EXPECT_THROW(gzip::DecompressDeflate(Bytes(raw), raw.size(), 4096), gzip::DecompressionTooLargeException);
	EXPECT_EQ(gzip::DecompressDeflate(Bytes(raw), raw.size(), SIZE_MAX).size(), big.size()); // no limit at all
	static_assert(gzip::kMaxDecompressedSize == size_t(1) << 30);
}
