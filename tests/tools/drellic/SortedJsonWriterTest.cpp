#include "tools/drellic/SortedJsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

	using Json = nlohmann::json;

	struct Written {
		std::string text;
		SortedJsonWriter::RootKind root;
		std::optional<std::string> parseError;
		std::optional<std::string> textError;
	};

	Written Write(const std::string &input, Json::input_format_t format, int indent)
	{
		Written w;
		SortedJsonWriter writer(indent);
		Json::sax_parse(input.data(), input.data() + input.size(), &writer, format, true, false);
		w.text = writer.GetText();
		w.root = writer.GetRootKind();
		w.parseError = writer.GetParseError();
		w.textError = writer.GetTextError();
		return w;
	}

	std::string Cbor(const Json &doc)
	{
		const std::vector<uint8_t> bytes = Json::to_cbor(doc);
		return std::string(bytes.begin(), bytes.end());
	}

	const int kIndents[] = { -1, 0, 2, 3 };

	// Everything the library writes in a form of its own: escapes, numbers at their limits,
	// empty containers at several depths, binary values, keys whose escaped form sorts unlike the
	// raw one.
	Json VariedDocument()
	{
		std::string controls;
		for (int c = 0; c < 0x20; ++c)
			controls.push_back(char(c));
		Json doc = {
			{ "texts", { controls, "quote \" backslash \\ slash / del \x7f", "", "plain ascii", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9a\x80", "mixed \xc3\xa9\n\"" } },
			{ "integers", { 0, -1, 1, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), std::numeric_limits<uint64_t>::max(), 255, 256, 65536, -4294967297LL } },
			{ "floats", { 0.0, -0.0, 1.0, -1.5, 0.1, 1e20, 1e21, 1.5e-7, 123456789.125, 1e308, 5e-324, std::numeric_limits<double>::max(), 3.0f, 1e16, 4.35 } },
			{ "non_finite", { std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() } },
			{ "flags", { true, false, nullptr } },
			{ "empty", { { "object", Json::object() }, { "array", Json::array() }, { "nested", { Json::array(), Json::object(), { Json::array() } } } } },
			{ "blob", Json::binary({ 0, 1, 127, 128, 255 }) },
			{ "blobs", { Json::binary({}), Json::binary({ 7 }) } },
			{ "deep", { { "a", { { "b", { { "c", { { "d", { 1, { { "e", "f" } } } } } } } } } } } },
		};
		Json &keys = doc["keys"];
		for (const char *k : { "a\"", "a!", "a#", "a\\", "a]", "a", "ab", "B", "b", "", "\xc3\xa9", "z\x01", "z ", "\x7f" })
			keys[k] = k;
		return doc;
	}

	TEST(SortedJsonWriter, WritesWhatTheLibraryDumpsFromCborAndText)
	{
		const Json doc = VariedDocument();
		const std::string cbor = Cbor(doc);
		for (const int indent : kIndents) {
			SCOPED_TRACE(indent);
			const std::string expected = doc.dump(indent);
			const Written fromCbor = Write(cbor, Json::input_format_t::cbor, indent);
			EXPECT_FALSE(fromCbor.parseError);
			EXPECT_FALSE(fromCbor.textError);
			EXPECT_EQ(fromCbor.root, SortedJsonWriter::RootKind::Object);
			EXPECT_EQ(fromCbor.text, expected);

			// Text has no binary values and no non-finite numbers; the rest must match too.
			Json textual = doc;
			textual.erase("blob");
			textual.erase("blobs");
			textual.erase("non_finite");
			const Written fromText = Write(textual.dump(), Json::input_format_t::json, indent);
			EXPECT_FALSE(fromText.parseError);
			EXPECT_EQ(fromText.text, textual.dump(indent));
		}
	}

	TEST(SortedJsonWriter, SortsKeysThatArriveOutOfOrder)
	{
		// Insertion order, unsorted at every level, an unsorted object inside an unsorted one, and
		// inside arrays; the expectation is what parsing into the default (sorted) json gives.
		nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(R"({
			"zeta": {"y": 1, "x": {"b": [3, {"q": 1, "p": {}}], "a": null}, "w": []},
			"alpha": [ {"k2": "v", "k1": "\u00e9", "k0": {"n": 1, "m": 2}} ],
			"mid": {"sorted": 1, "still": 2},
			"a\"": 1, "a!": 2, "a#": 3
		})");
		const std::string text = ordered.dump();
		const std::string cbor = [&] {
			const std::vector<uint8_t> b = nlohmann::ordered_json::to_cbor(ordered);
			return std::string(b.begin(), b.end());
		}();
		for (const int indent : kIndents) {
			SCOPED_TRACE(indent);
			const std::string expected = Json::parse(text).dump(indent);
			EXPECT_EQ(Write(text, Json::input_format_t::json, indent).text, expected);
			EXPECT_EQ(Write(cbor, Json::input_format_t::cbor, indent).text, expected);
		}
	}

	struct CollectingSink : SortedJsonWriter::Sink {
		std::string text;
		int pieces = 0;
		bool Write(std::string_view piece) override
		{
			text += piece;
			++pieces;
			return true;
		}
	};

	TEST(SortedJsonWriter, HandsSortedTextOnInPiecesAndAsksToRestartForLateDisorder)
	{
		const Json doc = VariedDocument();
		const std::string cbor = Cbor(doc);
		for (const int indent : kIndents) {
			SCOPED_TRACE(indent);
			CollectingSink sink;
			SortedJsonWriter writer(indent, &sink, 1); // every value goes on at once
			EXPECT_TRUE(Json::sax_parse(cbor.data(), cbor.data() + cbor.size(), &writer, Json::input_format_t::cbor));
			EXPECT_TRUE(writer.Finish());
			EXPECT_FALSE(writer.NeedsRestart());
			EXPECT_GT(sink.pieces, 10);
			EXPECT_EQ(sink.text, doc.dump(indent));
		}

		// Out of order at the root after text went on: too late to sort.
		const std::string late = R"({"b": 1, "c": 2, "a": 3})";
		CollectingSink sink;
		SortedJsonWriter writer(-1, &sink, 1);
		EXPECT_FALSE(Json::sax_parse(late, &writer));
		EXPECT_TRUE(writer.NeedsRestart());
		EXPECT_FALSE(writer.GetParseError());

		// Out of order inside an object still held whole: sorted in place, and nothing more goes
		// on until the end.
		const std::string early = R"({"a": [1, 2, 3], "b": {"y": 1, "x": 2}, "c": [4, 5]})";
		CollectingSink sink2;
		SortedJsonWriter writer2(-1, &sink2, 8);
		EXPECT_TRUE(Json::sax_parse(early, &writer2));
		EXPECT_FALSE(writer2.NeedsRestart());
		EXPECT_TRUE(writer2.Finish());
		EXPECT_EQ(sink2.text, Json::parse(early).dump());
	}

	TEST(SortedJsonWriter, LeavesEntriesThatAreAlreadyInPlaceAndMovesTheRest)
	{
		// Out of order only after a few entries in place, with equal keys before, at and after
		// the first entry that moves, and at the very end.
		const std::string texts[] = {
			R"({"a": 1, "b": [2, {"y": 0, "x": 1}], "d": 3, "c": 4})",
			R"({"a": 1, "a": 2, "c": 3, "b": 4})",
			R"({"a": 1, "b": 2, "b": 3})",
			R"({"a": {"k": 1}, "c": 2, "b": 3, "c": 4})",
			R"({"a": 1, "b": 2, "c": 3, "a": 0})",
		};
		for (const std::string &text : texts) {
			for (const int indent : kIndents) {
				SCOPED_TRACE(text + " indent " + std::to_string(indent));
				EXPECT_EQ(Write(text, Json::input_format_t::json, indent).text, Json::parse(text).dump(indent));
			}
		}
	}

	TEST(SortedJsonWriter, KeepsTheLastOfEqualKeys)
	{
		const std::string texts[] = {
			R"({"b": 1, "a": 2, "b": {"x": [1, 2]}})",
			R"({"a": 1, "a": 2})",
			R"({"k": {"z": 1, "y": 2, "z": 3}, "k": [true], "j": 0, "k": "last"})",
		};
		for (const std::string &text : texts) {
			for (const int indent : kIndents) {
				SCOPED_TRACE(text + " indent " + std::to_string(indent));
				EXPECT_EQ(Write(text, Json::input_format_t::json, indent).text, Json::parse(text).dump(indent));
			}
		}
		// A CBOR map of two entries with the same key "a".
		const std::string cbor = "\xa2\x61\x61\x01\x61\x61\x02";
		EXPECT_EQ(Write(cbor, Json::input_format_t::cbor, -1).text, R"({"a":2})");
	}

	TEST(SortedJsonWriter, WritesNothingOnceTheRootIsKnownNotToBeAnObject)
	{
		// Large enough for many pieces, had any text gone on.
		Json big = Json::array();
		for (int i = 0; i < 20000; ++i)
			big.push_back({ { "index", i }, { "name", "body " + std::to_string(i) } });
		for (const Json &root : { big, Json("text"), Json(12) }) {
			const std::string cbor = Cbor(root);
			CollectingSink sink;
			SortedJsonWriter writer(-1, &sink, 64);
			EXPECT_TRUE(Json::sax_parse(cbor.data(), cbor.data() + cbor.size(), &writer, Json::input_format_t::cbor));
			EXPECT_EQ(writer.GetRootKind(), SortedJsonWriter::RootKind::Other);
			EXPECT_EQ(sink.pieces, 0);
			// A scalar root is its own text; of a container only the opening bracket may be kept.
			EXPECT_LE(writer.GetText().size(), root.is_array() ? 1u : root.dump().size()) << writer.GetText().substr(0, 40);
		}
		// A parse error later in the document is still found.
		CollectingSink sink;
		SortedJsonWriter writer(-1, &sink, 64);
		EXPECT_FALSE(Json::sax_parse(std::string("[1, 2, tru]"), &writer));
		EXPECT_TRUE(writer.GetParseError());
	}

	TEST(SortedJsonWriter, TellsTheRootKind)
	{
		const struct {
			const char *text;
			SortedJsonWriter::RootKind root;
		} cases[] = {
			{ "{}", SortedJsonWriter::RootKind::Object },
			{ "[{}]", SortedJsonWriter::RootKind::Other },
			{ "\"text\"", SortedJsonWriter::RootKind::Other },
			{ "12", SortedJsonWriter::RootKind::Other },
			{ "null", SortedJsonWriter::RootKind::Other },
		};
		for (const auto &c : cases) {
			SCOPED_TRACE(c.text);
			EXPECT_EQ(Write(c.text, Json::input_format_t::json, -1).root, c.root);
			EXPECT_EQ(Write(Cbor(Json::parse(c.text)), Json::input_format_t::cbor, -1).root, c.root);
		}
	}

	TEST(SortedJsonWriter, ReportsTheParsersOwnMessage)
	{
		const struct {
			std::string input;
			Json::input_format_t format;
		} cases[] = {
			{ R"({"a": )", Json::input_format_t::json },
			{ R"({"a": 1} x)", Json::input_format_t::json },
			{ R"({"a": 1, // no comments)", Json::input_format_t::json },
			{ "", Json::input_format_t::cbor },
			{ "\xa1\x61\x61", Json::input_format_t::cbor }, // truncated
			{ std::string("\xa0\x00", 2), Json::input_format_t::cbor }, // a byte after the document
			{ "\xa1\x61\x61\xc1\x01", Json::input_format_t::cbor }, // a tag
		};
		for (const auto &c : cases) {
			SCOPED_TRACE(c.input);
			std::string expected;
			try {
				const Json doc = c.format == Json::input_format_t::json
					? Json::parse(c.input, nullptr, true, false)
					: Json::from_cbor(c.input, true, true, Json::cbor_tag_handler_t::error);
				FAIL() << "the library accepted it";
			} catch (const Json::parse_error &e) {
				expected = e.what();
			}
			const Written w = Write(c.input, c.format, -1);
			ASSERT_TRUE(w.parseError);
			EXPECT_EQ(*w.parseError, expected);
		}
	}

	TEST(SortedJsonWriter, RefusesInvalidUtf8ButLetsALaterParseErrorWin)
	{
		// {"k": "\xc3("}: a lead byte followed by no continuation byte.
		const std::string badValue = "\xa1\x61k\x62\xc3(";
		Written w = Write(badValue, Json::input_format_t::cbor, -1);
		EXPECT_FALSE(w.parseError);
		ASSERT_TRUE(w.textError);
		EXPECT_NE(w.textError->find("invalid UTF-8"), std::string::npos) << *w.textError;

		// The same text as a key, then a truncated document.
		const std::string badKeyThenTruncated = "\xa2\x62\xc3(\x01\x61";
		w = Write(badKeyThenTruncated, Json::input_format_t::cbor, -1);
		EXPECT_TRUE(w.textError);
		EXPECT_TRUE(w.parseError);
	}

} // namespace
