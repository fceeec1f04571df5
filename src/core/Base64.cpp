/*
 * Converts bytes to base64 text and back. Encoding checks the room first, then turns each three
 * bytes into four characters and pads the remainder. Decoding fixes the output size from the text,
 * then gathers characters in fours through a reverse table built at compile time.
 */
#include "core/Base64.h"

#include <array>
#include <cstdint>

namespace {

	constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	constexpr char kPad = '=';
	constexpr uint8_t kInvalid = 255;

	constexpr std::array<uint8_t, 256> MakeDecodeTable()
	{
		std::array<uint8_t, 256> table {};
		// 255 cannot clash with a real entry, since those run from 0 to 63.
		for (auto &v : table)
			v = kInvalid;
		for (uint8_t i = 0; i < 64; i++)
			table[uint8_t(kAlphabet[i])] = i;
		return table;
	}

	constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

} // namespace

bool Base64Encode(const unsigned char *data, size_t length, char *out, size_t outSize)
{
	// Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
	const size_t needed = (length + 2) / 3 * 4;
	if (outSize < needed) return false;

	size_t i = 0;
	for (; i + 3 <= length; i += 3) {
		const unsigned b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
		*out++ = kAlphabet[b0 >> 2];
		*out++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
		*out++ = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
		*out++ = kAlphabet[b2 & 63];
	}
	const size_t left = length - i;
	// One byte fills two characters: 77 splits into 19 and 16, giving "TQ==".
	if (left == 1) {
		const unsigned b0 = data[i];
		*out++ = kAlphabet[b0 >> 2];
		*out++ = kAlphabet[(b0 & 3) << 4];
		*out++ = kPad;
		*out++ = kPad;
	} else if (left == 2) {
		const unsigned b0 = data[i], b1 = data[i + 1];
		*out++ = kAlphabet[b0 >> 2];
		*out++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
		*out++ = kAlphabet[(b1 & 15) << 2];
		*out++ = kPad;
	}
	return true;
}

bool Base64Decode(const std::string &text, std::string &out)
{
	const size_t n = text.size();
	size_t pad = 0;
	while (pad < n && text[n - 1 - pad] == kPad)
		pad++;
	// More padding than the length allows (a lone "=") fixes an empty output and fails.
	bool valid = n * 6 / 8 >= pad;
	// "TQ==" has n = 4 and pad = 2, so 4 * 6 / 8 - 2 = 1 byte.
	const size_t fixed = valid ? n * 6 / 8 - pad : 0;
	out.assign(fixed, '\0');

	size_t written = 0;
	uint8_t group[4] = {};
	size_t k = 0;
	// Emits the first `count` bytes of the group; a malformed length must not write past the
	// fixed size.
	auto flush = [&](size_t count) {
		const unsigned bytes[3] = { unsigned(group[0] << 2) | ((group[1] >> 4) & 3u),
			unsigned(group[1] << 4) | ((group[2] >> 2) & 15u), unsigned(group[2] * 64 + group[3]) };
		for (size_t j = 0; j < count; j++) {
			if (written == fixed) {
				valid = false;
				return;
			}
			out[written++] = char(bytes[j] & 0xFF);
		}
	};
	for (size_t i = 0; i < n && text[i] != kPad; i++) {
		const uint8_t v = kDecode[uint8_t(text[i])];
		if (v == kInvalid) valid = false;
		// A bad character counts as zero bits, so later characters keep their place although the
		// result is already false.
		group[k++] = v == kInvalid ? 0 : v;
		if (k == 4) {
			flush(3);
			k = 0;
		}
	}
	if (k > 0) {
		for (size_t j = k; j < 4; j++)
			group[j] = 0;
		// k characters carry k - 1 whole bytes: two give one, three give two.
		flush(k - 1);
	}
	return valid && written == fixed;
}
