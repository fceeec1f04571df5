/*
 * Pins down how JsonUtils patches documents, parses JSON text and loads save data, and which input
 * it refuses. The patch tests change a copy of one base document and compare it with the wanted
 * result or with the untouched base. The parse and save tests look at the returned value, where
 * null means refusal, and at the lines a LogCapture gathered while it was alive. A capture
 * therefore has to exist before the call it watches, and lines counted per input need a fresh one.
 */
#include "core/GZip.h"
#include "core/JsonUtils.h"
#include "core/Log.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

	// The length is passed separately so that the bytes may contain zeros, which the CBOR, gzip
	// and trailing-byte cases need. The name slot.sav returns in the expected log lines.
	Json SaveData(const std::string &bytes, size_t maxSize = gzip::kMaxDecompressedSize)
	{
		return JsonUtils::LoadJsonSaveData(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), "slot.sav", maxSize);
	}

	std::string Cbor(const Json &doc)
	{
		const std::vector<uint8_t> bytes = Json::to_cbor(doc);
		return std::string(bytes.begin(), bytes.end());
	}

	const Json kBase = Json::parse(R"({"x": 1, "y": {"p": 1, "q": 2}, "list": [1, 2]})");

} // namespace

TEST(JsonPatch, AppliesMembersAndPointerKeys)
{
	struct Case {
		const char *patch;
		const char *expected;
	};
	// Byte order also decides among pointer keys: "-" sorts before "0", so 7 is appended to [1, 2]
	// first and item 0 is replaced afterwards. Index 3 on a two-item list fills item 2 with null.
	// In a key, ~1 stands for "/" and ~0 for "~", so a~1b~0c names the member a/b~c.
	const Case cases[] = {
		// Null removes one level down, but only sets at the top.
		{ R"({"y": {"q": null, "r": 3}})", R"({"x": 1, "y": {"p": 1, "r": 3}, "list": [1, 2]})" },
		{ R"({"x": null})", R"({"x": null, "y": {"p": 1, "q": 2}, "list": [1, 2]})" },
		{ R"({"list": [9]})", R"({"x": 1, "y": {"p": 1, "q": 2}, "list": [9]})" },
		{ R"({"$/y/p": 5})", R"({"x": 1, "y": {"p": 5, "q": 2}, "list": [1, 2]})" },
		{ R"({"$/list/-": 7, "$/list/0": {"a": 1}})", R"({"x": 1, "y": {"p": 1, "q": 2}, "list": [{"a": 1}, 2, 7]})" },
		{ R"({"$/new/0": "a", "$/obj/k": 1, "$/a~1b~0c": 2})", R"({"x": 1, "y": {"p": 1, "q": 2}, "list": [1, 2], "new": ["a"], "obj": {"k": 1}, "a/b~c": 2})" },
		{ R"({"$/list/3": true})", R"({"x": 1, "y": {"p": 1, "q": 2}, "list": [1, 2, null, true]})" },
		// Keys apply in byte order: "$..." before letters, so the plain key wins here.
		{ R"({"x": 6, "$/x": 5})", R"({"x": 6, "y": {"p": 1, "q": 2}, "list": [1, 2]})" },
		// "$" alone is the whole document.
		{ R"({"$": {"x": 2, "list": null}})", R"({"x": 2, "y": {"p": 1, "q": 2}})" },
		{ R"({"$": [1]})", R"([1])" },
	};
	for (const auto &c : cases) {
		Json target = kBase;
		EXPECT_TRUE(JsonUtils::ApplyJsonPatch(target, Json::parse(c.patch))) << c.patch;
		EXPECT_EQ(target, Json::parse(c.expected)) << c.patch;
	}

	Json array = Json::array({ 1 });
	EXPECT_FALSE(JsonUtils::ApplyJsonPatch(array, Json::parse(R"({"x": 1})")));
	EXPECT_EQ(array, Json::array({ 1 }));
	Json target = kBase;
	EXPECT_FALSE(JsonUtils::ApplyJsonPatch(target, Json::array()));
	EXPECT_EQ(target, kBase);
}

TEST(JsonPatch, BadPointerKeysThrowAndChangeNothing)
{
	const char *patches[] = {
		R"({"x": 5, "$x": 1})", // no "/" after "$"
		R"({"x": 5, "$/y/~2": 1})", // bad escape
		R"({"$/x/deeper": 1, "y": 0})", // runs into a number
		R"({"$/list/abc": 1, "y": 0})", // not an index
		R"({"$/list/01": 1, "y": 0})", // leading zero
		R"({"$/list/99999999999": 1, "y": 0})", // would allocate gigabytes of nulls
		R"({"$/fresh/0/50000000": 1})",
		R"({"$/a/600000": 1, "$/b/600000": 1})", // each within bounds, together not
	};
	// In the last case the first key alone is acceptable and makes an array of 600001 items, so
	// the failure comes from the second key, after work was already done. The target must still
	// equal kBase: a patch may not be left half applied.
	for (const char *patch : patches) {
		Json target = kBase;
		EXPECT_THROW(JsonUtils::ApplyJsonPatch(target, Json::parse(patch)), nlohmann::json::exception) << patch;
		EXPECT_EQ(target, kBase) << patch;
	}

	// A pointer may not build a document deeper than the parser accepts: copying, comparing or
	// dumping it would recurse once per level.
	std::string deep = "$";
	for (size_t i = 0; i < 200000; i++)
		deep += "/a";
	Json target = kBase;
	EXPECT_THROW(JsonUtils::ApplyJsonPatch(target, Json { { deep, 1 } }), nlohmann::json::out_of_range);
	EXPECT_EQ(target, kBase);
	// Each level takes two characters, "/a", after the single "$". With the depth limit of 512
	// that leaves 1025 characters and 512 nested objects, the deepest document still accepted.
	deep.resize(1 + 2 * JsonUtils::kMaxJsonDepth);
	EXPECT_TRUE(JsonUtils::ApplyJsonPatch(target, Json { { deep, 1 } }));
}

TEST(JsonParse, StrictTextWithLoggedErrors)
{
	EXPECT_EQ(JsonUtils::ParseJson("\xEF\xBB\xBF{\"a\": [1, 2.5]}  \n", "ok.json"), Json::parse(R"({"a": [1, 2.5]})"));
	EXPECT_EQ(JsonUtils::ParseJson("[1]", "a.json"), Json::array({ 1 }));

	const char *bad[] = { "", "{\"a\": 1} x", "// c\n{}", "{\"a\": 1,}", "{\"n\": 1e400}" };
	for (const char *text : bad) {
		TestSupport::LogCapture log;
		EXPECT_TRUE(JsonUtils::ParseJson(text, "dir/bad.json").is_null()) << text;
		ASSERT_EQ(log.lines.size(), 1u) << text;
		// rfind with position 0 can match at the start alone, so a result of 0 means the line
		// begins with this text.
		EXPECT_EQ(log.lines[0].rfind("error in JSON file 'dir/bad.json': [json.exception.", 0), 0u) << log.lines[0];
		EXPECT_EQ(log.severities[0], Log::Severity::Info);
	}
}

TEST(JsonParse, NestingIsBounded)
{
	const size_t limit = JsonUtils::kMaxJsonDepth;
	auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
	EXPECT_TRUE(JsonUtils::ParseJson(nested(limit), "deep.json").is_array());
	// Created after the accepted document, so the three lines counted below belong to the three
	// refusals, and the first is the one for 513 levels.
	TestSupport::LogCapture log;
	EXPECT_TRUE(JsonUtils::ParseJson(nested(limit + 1), "deep.json").is_null());
	// Far past the limit, where a recursive decoder would overflow the stack.
	EXPECT_TRUE(SaveData(std::string(1000000, '\x81') + '\x01').is_null());
	EXPECT_TRUE(SaveData("{\"a\":" + std::string(1000000, '[')).is_null());
	ASSERT_EQ(log.lines.size(), 3u);
	EXPECT_EQ(log.lines[0], "error in JSON file 'deep.json': nested deeper than 512 levels");
}

TEST(SaveData, EveryEnvelopeLoadsTheSameDocument)
{
	const Json doc = Json::parse(R"({"version": 90, "name": "Pilot \u00e9", "pos": [1.5, -2, 3e10], "flags": {"a": true, "b": null}})");
	const std::string text = doc.dump();
	const std::string cbor = Cbor(doc);
	for (const std::string &bytes : { text, cbor, gzip::CompressGZip(text, "s.json"), gzip::CompressGZip(cbor, "s.json") })
		EXPECT_EQ(SaveData(bytes), doc);
	// Any kind of value is a document; the caller checks for an object.
	EXPECT_EQ(SaveData(Cbor(Json::array({ 1, 2 }))), Json::array({ 1, 2 }));
}

TEST(SaveData, UnreadableEnvelopesGiveNull)
{
	const std::string text = R"({"a": 1})";
	const std::string cbor = Cbor(Json::parse(text));
	struct Case {
		const char *what;
		std::string bytes;
		bool logged;
	};
	std::string damaged = gzip::CompressGZip(cbor, "d.json");
	// A gzip member ends with a four-byte checksum and a four-byte length, so the fifth byte from
	// the end is the last of the checksum. Flipping a bit there leaves the compressed data intact
	// and makes just the checksum disagree.
	damaged[damaged.size() - 5] ^= 1;
	// Save text has to start with "{" at once, so a space, a byte-order mark or "[" in front is
	// refused. The absurd length, 2^63 - 1 items, must end in null like the rest. The split
	// literals keep the letter a out of the escape before it, since \x takes every hex digit that
	// follows.
	const Case cases[] = {
		{ "white space before text", " " + text, true },
		{ "byte-order mark before text", "\xEF\xBB\xBF" + text, true },
		{ "array text", "[1, 2]", true },
		{ "empty", "", true },
		{ "CBOR with trailing bytes", cbor + '\0', true },
		{ "CBOR tag", "\xC1\x01", true },
		{ "tag inside", "\xA1\x61"
						"a"
						"\xC0\x61"
						"x",
			true },
		{ "truncated CBOR", cbor.substr(0, cbor.size() - 1), true },
		{ "absurd array length", "\x9B\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", true },
		{ "damaged gzip", damaged, false },
		{ "bare deflate", [&] { std::string s; gzip::CompressDeflate(reinterpret_cast<const unsigned char *>(cbor.data()), cbor.size(), s); return s; }(), true },
	};
	for (const auto &c : cases) {
		TestSupport::LogCapture log;
		EXPECT_TRUE(SaveData(c.bytes).is_null()) << c.what;
		EXPECT_EQ(log.lines.size(), c.logged ? 1u : 0u) << c.what;
		// EXPECT_EQ does not stop the test, so the emptiness check keeps lines[0] in range when
		// nothing was logged.
		if (c.logged && !log.lines.empty()) {
			EXPECT_EQ(log.lines[0].rfind("error in JSON file 'slot.sav': ", 0), 0u) << log.lines[0];
		}
	}
	TestSupport::LogCapture log;
	SaveData("");
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_NE(log.lines[0].find("unexpected end of input"), std::string::npos) << log.lines[0];
}

TEST(SaveData, DecompressionLimitIsReported)
{
	// The text is 9 + 100000 + 2 = 100011 bytes. A limit of exactly that passes and 100010 fails,
	// so the limit is inclusive and counts expanded bytes, not the much smaller compressed ones.
	const std::string text = "{\"pad\": \"" + std::string(100000, 'x') + "\"}";
	const std::string member = gzip::CompressGZip(text, "big.json");
	EXPECT_TRUE(SaveData(member, text.size()).is_object());
	TestSupport::LogCapture log;
	EXPECT_TRUE(SaveData(member, text.size() - 1).is_null());
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0], fmt::format("error in JSON file 'slot.sav': compressed data expands past {} bytes", text.size() - 1));
}

TEST(JsonParse, NothingButWhiteSpaceMayFollowTheDocument)
{
	// The text parser stops at a zero byte as if the input ended there.
	const std::string doc = R"({"a": 1})";
	// The lengths are explicit because a string made from a bare literal would end at its first
	// zero byte. One zero plus the eight characters of {"b": 2} make 9.
	const std::string trailing[] = { std::string(1, '\0'), std::string("\0{\"b\": 2}", 9), std::string(" \n\0x", 4) };
	for (const std::string &tail : trailing) {
		SCOPED_TRACE(testing::PrintToString(tail));
		const std::string text = doc + tail;
		for (const std::string &bytes : { text, gzip::CompressGZip(text, "s.json") }) {
			TestSupport::LogCapture log;
			EXPECT_TRUE(SaveData(bytes).is_null());
			ASSERT_EQ(log.lines.size(), 1u);
			EXPECT_NE(log.lines[0].find("a zero byte follows the document at byte"), std::string::npos) << log.lines[0];
		}
		TestSupport::LogCapture log;
		EXPECT_TRUE(JsonUtils::ParseJson(text, "data.json").is_null());
		EXPECT_EQ(log.Count("error in JSON file 'data.json': a zero byte follows the document"), 1);
	}
	EXPECT_EQ(JsonUtils::ParseJson(doc + " \r\n\t", "ok.json"), Json::parse(doc)) << "white space is fine";
	// Inside a string a zero byte is a control character the parser itself refuses.
	TestSupport::LogCapture log;
	EXPECT_TRUE(JsonUtils::ParseJson(std::string("{\"a\": \"x\0y\"}", 12), "str.json").is_null());
	EXPECT_EQ(log.Count("[json.exception.parse_error"), 1);
}
