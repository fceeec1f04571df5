#pragma once
// base64 (RFC 4648): standard alphabet, "=" padding, no line breaks.

#include <cstddef>
#include <string>

// Writes exactly 4 * ceil(length / 3) characters and no terminator; false, with nothing written,
// when outSize is smaller than that.
bool Base64Encode(const unsigned char *data, size_t length, char *out, size_t outSize);

// The output is sized from the text (length * 6 / 8 minus the trailing "=") before decoding and
// keeps that size. Decoding stops at the first "=". True only when every character before it is
// of the alphabet and the decoded bytes fill the output exactly.
bool Base64Decode(const std::string &text, std::string &out);
