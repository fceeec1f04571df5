#include "core/Lookup3.h"

// The published code reads whole (possibly over-long) aligned words for speed and masks the tail;
// that reads past the end of the buffer, which sanitizers rightly reject. Assembling the words from
// bytes gives the same results and never touches memory outside [bytes, bytes + length).

namespace {

	constexpr uint32_t Rot(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

	inline void Mix(uint32_t &a, uint32_t &b, uint32_t &c)
	{
		a -= c;
		a ^= Rot(c, 4);
		c += b;
		b -= a;
		b ^= Rot(a, 6);
		a += c;
		c -= b;
		c ^= Rot(b, 8);
		b += a;
		a -= c;
		a ^= Rot(c, 16);
		c += b;
		b -= a;
		b ^= Rot(a, 19);
		a += c;
		c -= b;
		c ^= Rot(b, 4);
		b += a;
	}

	inline void Final(uint32_t &a, uint32_t &b, uint32_t &c)
	{
		c ^= b;
		c -= Rot(b, 14);
		a ^= c;
		a -= Rot(c, 11);
		b ^= a;
		b -= Rot(a, 25);
		c ^= b;
		c -= Rot(b, 16);
		a ^= c;
		a -= Rot(c, 4);
		b ^= a;
		b -= Rot(a, 14);
		c ^= b;
		c -= Rot(b, 24);
	}

	// Shared body of hashword and hashword2; zero words leave the initial state as the result.
	void HashWords(const uint32_t *k, size_t length, uint32_t &a, uint32_t &b, uint32_t &c)
	{
		while (length > 3) {
			a += k[0];
			b += k[1];
			c += k[2];
			Mix(a, b, c);
			length -= 3;
			k += 3;
		}
		switch (length) {
		case 3: c += k[2]; [[fallthrough]];
		case 2: b += k[1]; [[fallthrough]];
		case 1:
			a += k[0];
			Final(a, b, c);
			break;
		case 0: break;
		}
	}

	// Word i of a block of up to 12 bytes; `n` bytes are present, missing ones count as zero.
	template <bool BigEndian>
	uint32_t Word(const uint8_t *p, size_t n)
	{
		uint32_t w = 0;
		for (size_t i = 0; i < 4 && i < n; ++i)
			w += uint32_t(p[i]) << (BigEndian ? 24 - 8 * i : 8 * i);
		return w;
	}

	template <bool BigEndian>
	void HashBytes(const void *key, size_t length, uint32_t &a, uint32_t &b, uint32_t &c)
	{
		const uint8_t *k = static_cast<const uint8_t *>(key);
		while (length > 12) {
			a += Word<BigEndian>(k, 4);
			b += Word<BigEndian>(k + 4, 4);
			c += Word<BigEndian>(k + 8, 4);
			Mix(a, b, c);
			length -= 12;
			k += 12;
		}
		// The last block (1 to 12 bytes) goes through the final round; an empty key skips it.
		if (length == 0)
			return;
		a += Word<BigEndian>(k, length);
		if (length > 4) b += Word<BigEndian>(k + 4, length - 4);
		if (length > 8) c += Word<BigEndian>(k + 8, length - 8);
		Final(a, b, c);
	}

	constexpr uint32_t kInit = 0xDEADBEEFu;

} // namespace

uint32_t lookup3_words(const uint32_t *words, size_t count, uint32_t initval)
{
	uint32_t a, b, c;
	a = b = c = kInit + (uint32_t(count) << 2) + initval;
	HashWords(words, count, a, b, c);
	return c;
}

void lookup3_words2(const uint32_t *words, size_t count, uint32_t *pc, uint32_t *pb)
{
	uint32_t a, b, c;
	a = b = c = kInit + (uint32_t(count) << 2) + *pc;
	c += *pb;
	HashWords(words, count, a, b, c);
	*pc = c;
	*pb = b;
}

uint32_t lookup3_bytes(const void *bytes, size_t length, uint32_t initval)
{
	uint32_t a, b, c;
	a = b = c = kInit + uint32_t(length) + initval;
	HashBytes<false>(bytes, length, a, b, c);
	return c;
}

void lookup3_bytes2(const void *bytes, size_t length, uint32_t *pc, uint32_t *pb)
{
	uint32_t a, b, c;
	a = b = c = kInit + uint32_t(length) + *pc;
	c += *pb;
	HashBytes<false>(bytes, length, a, b, c);
	*pc = c;
	*pb = b;
}

uint32_t lookup3_bytes_big(const void *bytes, size_t length, uint32_t initval)
{
	uint32_t a, b, c;
	a = b = c = kInit + uint32_t(length) + initval;
	HashBytes<true>(bytes, length, a, b, c);
	return c;
}
