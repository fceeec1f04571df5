/*
 * Checks how JSON data files are merged with their ".patch" overlays across a union of sources,
 * how failures are logged, and how save files are read from their storage forms. Data file tests
 * write a base file and overlays into two temporary folders, load through the union, and compare
 * the whole result with a literal. Overlays apply in union order, so a later source's overlay
 * wins. Log captures verify that a bad overlay or file yields one message, while a file that is
 * simply absent yields none.
 */
#include "core/GZip.h"
#include "core/Log.h"
#include "core/files/JsonFiles.h"
#include "filesystem/FileSystem.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

	// A mod and the installed data, in union order.
	struct TwoSources : ::testing::Test {
		// The folders are declared before the sources built from their paths, and the sources
		// before the union that is given pointers to them. Members are initialised in this order
		// and destroyed in reverse, so reordering them would break the constructor initialisation.
		TestSupport::TempDir modDir, dataDir;
		FileSystem::FileSourceFS mod { modDir.Path() };
		FileSystem::FileSourceFS data { dataDir.Path() };
		FileSystem::FileSourceUnion files;
		TwoSources()
		{
			// The append order is the union order: the mod's overlay is applied first and the data
			// folder's last.
			files.AppendSource(&mod);
			files.AppendSource(&data);
		}
		// With patches set to false the overlays are ignored and the base file is returned as
		// written.
		Json Load(const std::string &path, bool patches = true) { return JsonUtils::LoadJsonDataFile(path, files, patches); }
	};

} // namespace

TEST_F(TwoSources, OverlaysApplyInUnionOrder)
{
	dataDir.Write("ships/a.json", R"({"x": 1, "y": {"p": 1, "q": 2}, "list": [1, 2], "name": "a"})");
	// The data source's overlay comes last in union order, so its x stands.
	modDir.Write("ships/a.json.patch", R"({"x": 2, "y": {"q": null, "r": 3}, "$/list/-": 7, "name": "mod"})");
	// Traced for the list: [1, 2] gets 7 appended by the mod's "-" index, giving [1, 2, 7], then
	// this overlay sets element 0, giving [0, 2, 7]. In y, the mod's null removes q and adds r,
	// and the pointer here changes only p.
	dataDir.Write("ships/a.json.patch", R"({"x": 3, "$/list/0": 0, "$/y/p": 5})");

	EXPECT_EQ(Load("ships/a.json"), Json::parse(R"({"x": 3, "y": {"p": 5, "r": 3}, "list": [0, 2, 7], "name": "mod"})"));
	EXPECT_EQ(Load("ships/a.json", false), Json::parse(R"({"x": 1, "y": {"p": 1, "q": 2}, "list": [1, 2], "name": "a"})"));
}

TEST_F(TwoSources, BadOverlayIsLoggedAndSkipped)
{
	dataDir.Write("a.json", R"({"x": 1, "y": 1})");
	// One bad key rejects the whole overlay: x stays 1 although its own entry is valid. The data
	// folder's overlay is still applied afterwards, so y becomes 2.
	modDir.Write("a.json.patch", R"({"x": 2, "$oops": 1})");
	dataDir.Write("a.json.patch", R"({"y": 2})");
	TestSupport::LogCapture log;
	EXPECT_EQ(Load("a.json"), Json::parse(R"({"x": 1, "y": 2})"));
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_NE(log.lines[0].find(modDir.Path() + "/a.json.patch"), std::string::npos) << log.lines[0];

	// An unparsable overlay is logged by the parser with its path and skipped likewise.
	modDir.Write("a.json.patch", "{\"x\": ");
	log.lines.clear();
	EXPECT_EQ(Load("a.json"), Json::parse(R"({"x": 1, "y": 2})"));
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0].rfind("error in JSON file 'a.json.patch': ", 0), 0u) << log.lines[0];
}

TEST_F(TwoSources, DataFilesThatDoNotLoad)
{
	dataDir.Write("list.json", "[1, 2]");
	// An overlay does not apply to a base file whose root is an array; otherwise the result would
	// be [5, 2].
	dataDir.Write("list.json.patch", R"({"$/0": 5})");
	EXPECT_EQ(Load("list.json"), Json::array({ 1, 2 }));

	// An overlay without a base file does not create one. The result is null, and nothing is
	// logged because absence is not an error.
	modDir.Write("missing.json.patch", R"({"x": 1})");
	TestSupport::LogCapture log;
	EXPECT_TRUE(Load("missing.json").is_null());
	EXPECT_TRUE(log.lines.empty());

	dataDir.Write("broken.json", "{");
	EXPECT_TRUE(Load("broken.json").is_null());
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0].rfind("error in JSON file 'broken.json': ", 0), 0u);
	EXPECT_EQ(JsonUtils::LoadJson(RefCountedPtr<FileSystem::FileData>()), Json());
}

TEST(SaveFile, LoadsEveryEnvelopeFromASource)
{
	TestSupport::TempDir dir;
	FileSystem::FileSourceFS source(dir.Path());
	const Json doc = Json::parse(R"({"a": [1, 2, {"b": "c"}]})");
	const std::vector<uint8_t> cbor = Json::to_cbor(doc);
	const std::string cborText(cbor.begin(), cbor.end());
	dir.Write("savefiles/json", doc.dump());
	dir.Write("savefiles/cbor", cborText);
	// The compressed form wraps the CBOR bytes, not JSON text, so loading it takes two steps:
	// decompress, then decode.
	dir.Write("savefiles/gz", gzip::CompressGZip(cborText, "gz.json"));
	// The loader is given no format, so the same call has to cope with all three forms.
	for (const char *name : { "savefiles/json", "savefiles/cbor", "savefiles/gz" })
		EXPECT_EQ(JsonUtils::LoadJsonSaveFile(name, source), doc) << name;

	TestSupport::LogCapture log;
	EXPECT_TRUE(JsonUtils::LoadJsonSaveFile("savefiles/none", source).is_null());
	EXPECT_TRUE(log.lines.empty());
	dir.Write("savefiles/bad", "\xC1");
	EXPECT_TRUE(JsonUtils::LoadJsonSaveFile("savefiles/bad", source).is_null());
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0].rfind("error in JSON file 'savefiles/bad': ", 0), 0u);
}

TEST_F(TwoSources, AnOverlayThatRemovesTheFileIsNamed)
{
	dataDir.Write("ships/gone.json", R"({"x": 1})");
	// The bare "$" key addresses the document itself, so null here wipes out the file rather than
	// one member.
	modDir.Write("ships/gone.json.patch", R"({"$": null})");
	dataDir.Write("ships/list.json", R"({"x": 1})");
	// An array in place of the object is still returned to the caller, but it is logged since the
	// file no longer has its original shape.
	modDir.Write("ships/list.json.patch", R"({"$": [1, 2]})");
	const struct {
		const char *path;
		Json expected;
		std::string message;
	} cases[] = {
		{ "ships/gone.json", Json(), "JSON patch '" + modDir.Path() + "/ships/gone.json.patch' replaces the whole of ships/gone.json with null: the data file is gone" },
		{ "ships/list.json", Json::parse("[1, 2]"), "JSON patch '" + modDir.Path() + "/ships/list.json.patch' replaces the whole of ships/list.json with a JSON array" },
	};
	for (const auto &c : cases) {
		TestSupport::LogCapture log;
		EXPECT_EQ(Load(c.path), c.expected) << c.path;
		ASSERT_EQ(log.lines.size(), 1u) << c.path;
		EXPECT_EQ(log.lines[0], c.message);
	}
}

TEST_F(TwoSources, TheOverlayThatSetAMemberIsFound)
{
	dataDir.Write("a.json", R"({"hull_mass": 10, "name": "a", "a/b": 1, "list": [1]})");
	modDir.Write("a.json.patch", R"({"hull_mass": "heavy", "$/list/0": 2})");
	// Within a pointer key "~1" stands for a slash, so this sets the member "a/b". The key
	// "hull_massive" begins with "hull_mass" to show that members are matched by whole name:
	// hull_mass must still be traced to patch 0.
	dataDir.Write("a.json.patch", R"({"$/name": "b", "$/a~1b": 2, "$/hull_massive": 3})");
	std::vector<JsonUtils::AppliedPatch> applied;
	JsonUtils::LoadJsonDataFile("a.json", files, applied);
	ASSERT_EQ(applied.size(), 2u);
	EXPECT_EQ(applied[0].where, modDir.Path() + "/a.json.patch");
	const struct {
		const char *key;
		int patch; // index in applied; -1: the file's own value
	} cases[] = { { "hull_mass", 0 }, { "list", 0 }, { "name", 1 }, { "a/b", 1 }, { "x", -1 }, { "hull_massive", 1 } };
	for (const auto &c : cases) {
		const JsonUtils::AppliedPatch *patch = JsonUtils::FindPatchOfMember(applied, c.key);
		// Addresses are compared, so the result must point into the caller's vector, and it is
		// usable only as long as that vector is left unchanged.
		EXPECT_EQ(patch, c.patch < 0 ? nullptr : &applied[size_t(c.patch)]) << c.key;
	}

	// Replacing the whole document sets every member.
	modDir.Write("b.json.patch", R"({"$": {"y": 1}})");
	dataDir.Write("b.json", R"({"x": 1})");
	// Emptied so that a match below can only come from the overlay of b.json.
	applied.clear();
	JsonUtils::LoadJsonDataFile("b.json", files, applied);
	EXPECT_NE(JsonUtils::FindPatchOfMember(applied, "y"), nullptr);
	EXPECT_EQ(JsonUtils::FindPatchOfMember(applied, "x"), nullptr) << "a merge into the document leaves x its own";
}
