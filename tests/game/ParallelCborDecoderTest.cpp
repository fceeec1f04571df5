// Decoding a large CBOR document in pieces gives what the JSON library gives for the whole, and
// everything the quick pass is not sure of is left to the loader.

#include "game/ParallelCborDecoder.h"

#include "core/JsonUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

	std::string Cbor(const Json &document)
	{
		std::string out;
		Json::to_cbor(document, out);
		return out;
	}

	bool Decode(const std::string &bytes, Json &out, unsigned threads = 4)
	{
		return ParallelCborDecoder::Decode(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), out, threads);
	}

	// Megabytes: large arrays and maps of small items, one large member among small
	// ones, and values of every kind.
	Json LargeDocument()
	{
		Json bodies = Json::array();
		for (int i = 0; i < 40000; ++i)
			bodies.push_back({ { "id", i }, { "mass", 1.5e24 * i }, { "name", "body " + std::to_string(i) }, { "flags", { true, false, nullptr } }, { "neg", -i } });
		Json scripts = Json::object();
		for (int i = 0; i < 20000; ++i)
			scripts["module_" + std::to_string(i)] = { { "ref", i }, { "text", std::string(size_t(i % 50), 'x') } };
		return Json { { "version", 92 }, { "game", { { "space", { { "bodies", bodies } } }, { "time", 123.25 } } }, { "lua", scripts },
			{ "blob", Json::binary({ 1, 2, 3 }) }, { "a", "first" }, { "z", { 1, 2, 3 } } };
	}

} // namespace

TEST(ParallelCborDecoder, PiecesGiveTheWholeDocument)
{
	const Json document = LargeDocument();
	const std::string bytes = Cbor(document);
	ASSERT_GT(bytes.size(), size_t(2) << 20);
	for (unsigned threads : { 1u, 3u, 8u }) {
		Json decoded;
		ASSERT_TRUE(Decode(bytes, decoded, threads)) << threads;
		EXPECT_EQ(decoded, document) << threads;
	}
	// A small document is one piece.
	Json small;
	ASSERT_TRUE(Decode(Cbor(Json { { "a", 1 } }), small));
	EXPECT_EQ(small, (Json { { "a", 1 } }));
}

TEST(ParallelCborDecoder, WhatThePassIsNotSureOfIsRefused)
{
	const std::string large = Cbor(LargeDocument());
	Json deep = 1;
	for (size_t i = 0; i < JsonUtils::kMaxJsonDepth + 1; ++i)
		deep = Json::array({ std::move(deep) });
	Json big = Json::object();
	for (int i = 0; i < 30000; ++i)
		big["k" + std::to_string(i)] = std::string(20, 'v');
	std::string numericKey = Cbor(big);
	// The first key, the text "k0", becomes the unsigned integer 7 of as many bytes.
	const size_t keyAt = numericKey.find(std::string("\x62k0", 3));
	ASSERT_NE(keyAt, std::string::npos);
	numericKey.replace(keyAt, 3, std::string("\x19\x00\x07", 3));

	const struct {
		const char *what;
		std::string bytes;
	} cases[] = {
		{ "truncated", large.substr(0, large.size() - 1) },
		{ "bytes after the document", large + '\0' },
		{ "a tag", std::string("\xc1\x1a\x00\x00\x00\x01", 6) },
		{ "an indefinite map", std::string("\xbf\x61\x61\x01\xff", 5) },
		{ "a count beyond the bytes", std::string("\x9b\xff\xff\xff\xff\xff\xff\xff\xff", 9) },
		{ "a key that is no text", numericKey },
		{ "deeper than the loaders accept", Cbor(deep) },
		{ "a reserved head", std::string("\x1c", 1) },
		{ "nothing", "" },
	};
	for (const auto &c : cases) {
		Json out;
		EXPECT_FALSE(Decode(c.bytes, out)) << c.what;
	}
}
