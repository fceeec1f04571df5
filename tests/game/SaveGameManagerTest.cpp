// The saved-game files: the exact bytes of a save, the forms that load, the names the folder
// refuses, saves that fail half-way, the listing and the background load. The tests run in a
// fresh user folder of their own.

#include "game/SaveGameManager.h"

#include "core/GZip.h"
#include "core/JsonUtils.h"
#include "core/SavedGameCorruptException.h"
#include "filesystem/FileSystem.h"
#include "support/FreshUserFolder.h"
#include "support/Process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

	[[maybe_unused]] const bool kFresh = TestSupport::RunInFreshUserFolder();

	namespace fs = std::filesystem;

	std::string SavePath(const std::string &name)
	{
		return SaveGameManager::GetSaveFolder() + "/" + name;
	}

	std::string ReadBytes(const std::string &path)
	{
		std::ifstream in(path, std::ios::binary);
		return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	}

	void WriteBytes(const std::string &path, const std::string &bytes)
	{
		fs::create_directories(fs::path(path).parent_path());
		std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
	}

	std::string Cbor(const Json &document)
	{
		std::string out;
		Json::to_cbor(document, out);
		return out;
	}

	Json Document(int seed)
	{
		return Json { { "version", SaveGameManager::CurrentSaveVersion() }, { "seed", seed },
			{ "game", { { "time", 1.5e9 + seed }, { "names", { "Alba", "Brann", "" } }, { "nothing", nullptr }, { "flag", true } } } };
	}

	// A writer that hands over its document once, moved: the library copies a document level by
	// level on the stack, and some of these are deeper than a stack holds copies of.
	SaveGameManager::DocumentWriter Fill(Json document)
	{
		return [document = std::move(document)](Json &out) mutable { out = std::move(document); };
	}

	class SaveGameFiles : public ::testing::Test {
	protected:
		void SetUp() override
		{
			ASSERT_NE(SaveGameManager::GetSaveFolder().find("kxhome."), std::string::npos) << "not in a fresh user folder";
			// Each test starts from an empty folder, whatever the tests before it left there.
			fs::remove_all(SaveGameManager::GetSaveFolder());
			SaveGameManager::Init();
		}
	};

} // namespace

TEST_F(SaveGameFiles, SaveIsOneGzipMemberOfCborNamedWithJson)
{
	const Json document = Document(1);
	SaveGameManager::SaveGame("_quicksave", Fill(document));
	const std::string bytes = ReadBytes(SavePath("_quicksave"));

	const std::string name = "_quicksave.json";
	std::string header = std::string("\x1f\x8b\x08\x0a\x00\x00\x00\x00\x00\xff", 10) + name + '\0';
	const uint32_t crc = gzip::Crc32(reinterpret_cast<const unsigned char *>(header.data()), header.size());
	header += char(crc & 0xff);
	header += char((crc >> 8) & 0xff);
	ASSERT_GT(bytes.size(), header.size() + 8);
	EXPECT_EQ(bytes.substr(0, header.size()), header);

	// Compressed piece by piece while it is encoded, the save has the bytes of the one-call form.
	EXPECT_EQ(bytes, SaveGameManager::EncodeSave(document, "_quicksave"));

	const std::string cbor = Cbor(document);
	EXPECT_EQ(gzip::DecompressGZip(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()), cbor);
	const std::string trailer = bytes.substr(bytes.size() - 4);
	EXPECT_EQ(uint32_t(uint8_t(trailer[0]) | uint8_t(trailer[1]) << 8 | uint8_t(trailer[2]) << 16 | uint32_t(uint8_t(trailer[3])) << 24), cbor.size());

	EXPECT_EQ(TestSupport::RunProcess({ "gzip", "-t", SavePath("_quicksave") }).exitCode, 0);
	EXPECT_EQ(SaveGameManager::LoadGameToJson("_quicksave"), document);

	const TestSupport::ProcessResult dumped = TestSupport::RunProcess({ DRELLIC_PATH, "_quicksave", "dumped.json" });
	ASSERT_EQ(dumped.exitCode, 0) << dumped.out << dumped.err;
	EXPECT_EQ(Json::parse(ReadBytes(SavePath("dumped.json"))), document);

	// Saving again under the name leaves only the second save.
	SaveGameManager::SaveGame("_quicksave", Fill(Document(2)));
	EXPECT_EQ(SaveGameManager::LoadGameToJson("_quicksave"), Document(2));
}

TEST_F(SaveGameFiles, ALargeSaveOfManyPiecesHasTheBytesOfTheOneCallForm)
{
	// Megabytes of CBOR go to the compressing thread in several pieces: the stream runs on across
	// them, and the checksum and length, taken as they are handed over, cover all of them.
	Json document = Document(3);
	Json &bodies = document["bodies"];
	for (int i = 0; i < 50000; ++i)
		bodies.push_back({ { "name", "body " + std::to_string(i * 7919 % 50000) }, { "mass", 1.0e3 + i * 0.25 },
			{ "tags", { i % 3, i % 5, std::string(size_t(i % 23), char('a' + i % 26)) } } });
	// Text that hardly compresses, so that the compressed stream fills several of the buffers the
	// compressing thread hands back to be written.
	std::string noise(size_t(1) << 20, ' ');
	uint32_t state = 12345u;
	for (char &c : noise) {
		state = state * 1664525u + 1013904223u;
		c = char(33 + (state >> 24) % 94);
	}
	document["noise"] = noise;
	const std::string cbor = Cbor(document);
	ASSERT_GT(cbor.size(), size_t(3) << 20);

	SaveGameManager::SaveGame("large", Fill(document));
	const std::string bytes = ReadBytes(SavePath("large"));
	ASSERT_GT(bytes.size(), size_t(800) << 10);
	EXPECT_EQ(bytes, SaveGameManager::EncodeSave(document, "large"));
	EXPECT_EQ(gzip::DecompressGZip(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()), cbor);
	EXPECT_EQ(TestSupport::RunProcess({ "gzip", "-t", SavePath("large") }).exitCode, 0);
}

TEST_F(SaveGameFiles, TheFourFormsLoadAndDamagedFilesAreCorrupt)
{
	const Json document = Document(3);
	const std::string text = document.dump();
	struct Case {
		const char *what;
		std::string bytes;
		bool loads;
	} cases[] = {
		{ "gzip CBOR", SaveGameManager::EncodeSave(document, "x"), true },
		{ "gzip JSON text", gzip::CompressGZip(text, "x.json"), true },
		{ "plain JSON text", text, true },
		{ "plain CBOR", Cbor(document), true },
		{ "17 bytes opening like gzip", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff\x03\x00\x00\x00\x00\x00\x00", 17), false },
		{ "text opening with a blank", " " + text, false },
		{ "text opening with a line break", "\n" + text, false },
		{ "text opening with a byte-order mark", "\xef\xbb\xbf" + text, false },
		{ "gzip that does not inflate", SaveGameManager::EncodeSave(document, "x").substr(0, 40) + std::string(12, '\0'), false },
		{ "a root that is no object", Cbor(Json::array({ 1, 2 })), false },
		{ "nothing", "", false },
	};
	for (const Case &c : cases) {
		WriteBytes(SavePath("form"), c.bytes);
		bool constructed = false;
		if (c.loads) {
			EXPECT_NO_THROW(SaveGameManager::LoadGame("form", [&](const Json &loaded) {
				constructed = true;
				EXPECT_EQ(loaded, document) << c.what;
			})) << c.what;
			EXPECT_TRUE(constructed) << c.what;
		} else {
			EXPECT_THROW(SaveGameManager::LoadGame("form", [&](const Json &) { constructed = true; }), SavedGameCorruptException) << c.what;
			EXPECT_FALSE(constructed) << c.what;
		}
	}

	// A missing save is corrupt as well, and so is a document the game cannot read.
	EXPECT_THROW(SaveGameManager::LoadGame("never-saved", [](const Json &) {}), SavedGameCorruptException);
	WriteBytes(SavePath("form"), text);
	EXPECT_THROW(SaveGameManager::LoadGame("form", [](const Json &d) { (void)d.at("version").get<std::string>(); }), SavedGameCorruptException);
	EXPECT_THROW(SaveGameManager::LoadGame("form", [](const Json &d) { (void)d.at("absent"); }), SavedGameCorruptException);
}

TEST_F(SaveGameFiles, NamesTheFolderRefuses)
{
	WriteBytes(SavePath("a/b"), "not a save");
	EXPECT_THROW(SaveGameManager::SaveGame("a/b", Fill(Document(4))), std::invalid_argument);
	EXPECT_THROW(SaveGameManager::SaveGame(std::string("n\0ul", 4), Fill(Document(4))), std::invalid_argument);
	EXPECT_THROW(SaveGameManager::SaveGame("..", Fill(Document(4))), CouldNotOpenFileException);
	EXPECT_THROW(SaveGameManager::SaveGame("", Fill(Document(4))), CouldNotOpenFileException);
	EXPECT_EQ(ReadBytes(SavePath("a/b")), "not a save");
	EXPECT_TRUE(fs::is_directory(SaveGameManager::GetSaveFolder()));

	// Reading, testing and deleting take sub-folders, and nothing outside the folder.
	EXPECT_TRUE(SaveGameManager::CanLoadGame("a/b"));
	EXPECT_FALSE(SaveGameManager::CanLoadGame("a"));
	EXPECT_FALSE(SaveGameManager::CanLoadGame("../savefiles/a/b"));
	EXPECT_FALSE(SaveGameManager::CanLoadGame("missing"));
	EXPECT_THROW(SaveGameManager::LoadGameToJson("../x"), std::invalid_argument);
	EXPECT_THROW(SaveGameManager::LoadGame("/etc/passwd", [](const Json &) {}), std::invalid_argument);
	EXPECT_FALSE(SaveGameManager::DeleteSave(".."));
	EXPECT_FALSE(SaveGameManager::DeleteSave("a"));
	EXPECT_TRUE(SaveGameManager::DeleteSave("a/b"));
	EXPECT_FALSE(fs::exists(SavePath("a/b")));

	// A NUL would cut a name short on its way to the system: "keep\0other" would act on "keep".
	SaveGameManager::SaveGame("keep", Fill(Document(8)));
	const std::string kept = ReadBytes(SavePath("keep"));
	const std::string withNul("keep\0other", 10);
	EXPECT_THROW(SaveGameManager::SaveGame(withNul, Fill(Document(9))), std::invalid_argument);
	EXPECT_FALSE(SaveGameManager::DeleteSave(withNul));
	EXPECT_FALSE(SaveGameManager::CanLoadGame(withNul));
	EXPECT_THROW(SaveGameManager::LoadGameToJson(withNul), std::invalid_argument);
	EXPECT_EQ(ReadBytes(SavePath("keep")), kept);
	// A name of the temporary files' form would be taken for a killed writer's leftover.
	for (const char *name : { ".kxtmp-999999999-0", ".kxtmp-" }) {
		EXPECT_THROW(SaveGameManager::SaveGame(name, Fill(Document(9))), std::invalid_argument) << name;
		EXPECT_FALSE(fs::exists(SavePath(name))) << name;
	}
	SaveGameManager::SaveGame(".kxtmp", Fill(Document(9))); // only the prefix with its dash is the form
	EXPECT_TRUE(fs::exists(SavePath(".kxtmp")));

	// A named pipe is no save: testing and loading it return at once.
	ASSERT_EQ(mkfifo(SavePath("pipe").c_str(), 0600), 0);
	EXPECT_FALSE(SaveGameManager::CanLoadGame("pipe"));
	EXPECT_TRUE(SaveGameManager::LoadGameToJson("pipe").is_null());
	EXPECT_THROW(SaveGameManager::SaveGame("pipe", Fill(Document(4))), CouldNotOpenFileException);
	fs::remove(SavePath("pipe"));
}

TEST_F(SaveGameFiles, ASaveThatFailsLeavesThePreviousOneIntact)
{
	SaveGameManager::SaveGame("keep", Fill(Document(5)));
	const std::string before = ReadBytes(SavePath("keep"));

	// The game refuses to be saved while the document is being made.
	EXPECT_THROW(SaveGameManager::SaveGame("keep", [](Json &out) {
		out = Document(6);
		throw CannotSaveInHyperspace();
	}),
		CannotSaveCurrentGameState);
	EXPECT_EQ(ReadBytes(SavePath("keep")), before);

	// The disk takes only part of the new save.
	Json big = Document(7);
	for (int i = 0; i < 20000; ++i)
		big["bodies"].push_back({ { "id", i }, { "name", "body " + std::to_string(i * 7919) } });
	const TestSupport::ProcessResult child = TestSupport::RunInChild([&] {
		std::signal(SIGXFSZ, SIG_IGN);
		const rlimit limit = { 4096, 4096 };
		setrlimit(RLIMIT_FSIZE, &limit);
		try {
			SaveGameManager::SaveGame("keep", Fill(big));
		} catch (const CouldNotWriteToFileException &) {
			return 0;
		} catch (...) {
			return 2;
		}
		return 1;
	});
	EXPECT_EQ(child.exitCode, 0) << "the failed write was not reported as such";
	EXPECT_EQ(ReadBytes(SavePath("keep")), before);
	for (const fs::directory_entry &entry : fs::directory_iterator(SaveGameManager::GetSaveFolder()))
		EXPECT_EQ(entry.path().filename().string().find(".kxtmp"), std::string::npos) << entry.path();
	EXPECT_EQ(SaveGameManager::LoadGameToJson("keep"), Document(5));
}

TEST_F(SaveGameFiles, DocumentsNestedPastWhatLoadsAreNotWritten)
{
	SaveGameManager::SaveGame("keep", Fill(Document(10)));
	const std::string before = ReadBytes(SavePath("keep"));
	// levels: arrays and objects one in the other, the root object included.
	auto nested = [](size_t levels) {
		Json deep = Json::array();
		for (size_t i = 2; i < levels; ++i)
			deep = Json::array({ std::move(deep) });
		Json document = Document(11);
		document["deep"] = std::move(deep);
		return document;
	};
	// One level past the loaders' bound, and far past it (the encoder recursed once per level).
	for (const size_t levels : { JsonUtils::kMaxJsonDepth + 1, size_t(50000) }) {
		EXPECT_THROW(SaveGameManager::SaveGame("keep", Fill(nested(levels))), CouldNotWriteToFileException) << levels;
		EXPECT_EQ(ReadBytes(SavePath("keep")), before) << levels;
	}
	const Json deepest = nested(JsonUtils::kMaxJsonDepth);
	SaveGameManager::SaveGame("keep", Fill(deepest));
	EXPECT_EQ(SaveGameManager::LoadGameToJson("keep"), deepest) << "what is written loads back";
}

TEST_F(SaveGameFiles, DocumentsLargerThanTheirFileCanMeanAreRefused)
{
	// A few kilobytes that inflate to megabytes of empty objects, each of which the decoder
	// would make a map of: gigabytes from a small file, in every form the loader reads.
	constexpr size_t kCount = 6000000;
	std::string definite("\x9a", 1);
	for (int shift = 24; shift >= 0; shift -= 8)
		definite.push_back(char((kCount >> shift) & 0xff));
	definite.append(kCount, '\xa0');
	const std::string indefinite = "\x9f" + std::string(kCount, '\xa0') + "\xff";
	std::string text = "{\"a\":[";
	for (size_t i = 0; i < kCount; ++i)
		text += i ? ",{}" : "{}";
	text += "]}";
	// An object holding one array of count copies of a one-byte item. Zeros cost 48 bytes each
	// (their vector grows by doubling), empty maps 112: the decoder's real peak, not the 16 and
	// 64 bytes a value and a map take at rest.
	auto holding = [](size_t count, char item) {
		std::string cbor("\xa1\x61\x61\x9a", 4);
		for (int shift = 24; shift >= 0; shift -= 8)
			cbor.push_back(char((count >> shift) & 0xff));
		cbor.append(count, item);
		return cbor;
	};
	const std::string zeros = holding(16900000, '\0'), maps = holding(4200000, '\xa0');
	// The top level of an array is refused from its first byte, whatever its size.
	const std::string array = zeros.substr(3);
	const struct Case {
		const char *what;
		const std::string &content;
	} cases[] = { { "CBOR", definite }, { "CBOR of indefinite length", indefinite }, { "JSON text", text },
		{ "an object of 16.9 million zeros", zeros }, { "an object of 4.2 million empty maps", maps },
		{ "an array of 16.9 million zeros", array } };
	for (const Case &c : cases) {
		WriteBytes(SavePath("bomb"), gzip::CompressGZip(c.content, "bomb.json"));
		ASSERT_LT(fs::file_size(SavePath("bomb")), size_t(200000)) << c.what;
		EXPECT_TRUE(SaveGameManager::LoadGameToJson("bomb").is_null()) << c.what;
		EXPECT_THROW(SaveGameManager::LoadGame("bomb", [](const Json &) {}), SavedGameCorruptException) << c.what;
	}
	// A tenth of them fits, and loads.
	WriteBytes(SavePath("fits"), gzip::CompressGZip(holding(1690000, '\0'), "fits.json"));
	const Json loaded = SaveGameManager::LoadGameToJson("fits");
	ASSERT_TRUE(loaded.is_object());
	EXPECT_EQ(loaded["a"].size(), 1690000u);
	EXPECT_EQ(loaded["a"][1689999], 0);
}

TEST_F(SaveGameFiles, WorldsOfMoreBodiesThanTheirFileCanHoldAreRefused)
{
	// Bodies as a world saves them, each with a place, an attitude and a motion of its own, or
	// all the same (a crowd at one place).
	auto world = [](size_t count, bool apart) {
		std::mt19937_64 random(5);
		std::uniform_real_distribution<double> unit(-1.0, 1.0);
		Json document = Document(12);
		Json &bodies = document["space"]["bodies"];
		bodies = Json::array();
		for (size_t i = 0; i < count; ++i) {
			Json values = Json::array();
			for (int k = 0; k < 15; ++k)
				values.push_back(apart ? unit(random) : 0.5);
			bodies.push_back({ { "body_type", 3 }, { "body", { { "label", "Kestrel" }, { "place", std::move(values) } } } });
		}
		return document;
	};
	// The clouds the game carries between systems, each with a ship, all copies of one.
	auto carrying = [&](size_t clouds) {
		Json document = world(200, true);
		const Json ship = { { "body_type", 3 }, { "body", { { "label", "Kestrel" } } } };
		const Json cloud = { { "body_type", 8 }, { "hyperspace_cloud", { { "due", 10.0 }, { "ship", ship } } } };
		document["hyperspace_clouds"] = Json::array();
		for (size_t i = 0; i < clouds; ++i)
			document["hyperspace_clouds"].push_back(cloud);
		return document;
	};
	const struct Case {
		const char *what;
		Json document;
		bool loads;
	} cases[] = {
		{ "12,000 carried clouds with their ships", carrying(12000), false },
		{ "a few carried clouds with their ships", carrying(20), true },
		{ "6,000 bodies at one place", world(6000, false), false },
		{ "2,000 bodies at one place", world(2000, false), false },
		{ "2,000 bodies apart", world(2000, true), true },
		{ "a few bodies at one place", world(200, false), true },
	};
	for (const Case &c : cases) {
		WriteBytes(SavePath("world"), SaveGameManager::EncodeSave(c.document, "world"));
		EXPECT_EQ(SaveGameManager::LoadGameToJson("world").is_null(), !c.loads)
			<< c.what << ", " << fs::file_size(SavePath("world")) << " bytes";
	}
}

TEST_F(SaveGameFiles, ListingHoldsTheFilesInByteOrderWithoutFolders)
{
	fs::remove_all(SaveGameManager::GetSaveFolder());
	EXPECT_TRUE(SaveGameManager::ListSaves().empty());
	SaveGameManager::Init();
	for (const char *name : { "b", "a", "B", "_quicksave" })
		SaveGameManager::SaveGame(name, Fill(Document(8)));
	fs::create_directory(SavePath("Folder"));
	WriteBytes(SavePath("Folder/inside"), "x");
	std::vector<std::string> names;
	for (const FileSystem::FileInfo &info : SaveGameManager::ListSaves()) {
		names.push_back(info.GetName());
		EXPECT_TRUE(info.IsFile());
		EXPECT_GT(info.GetModificationTime(), FileSystem::FileInfo::NoTime());
	}
	EXPECT_EQ(names, (std::vector<std::string> { "B", "_quicksave", "a", "b" }));
}

TEST_F(SaveGameFiles, BackgroundLoadHandsTheDocumentToTheCallback)
{
	SaveGameManager::SaveGame("async", Fill(Document(9)));
	static std::vector<std::pair<std::string, Json>> received;
	received.clear();
	auto callback = [](std::string_view name, const Json &document) { received.emplace_back(std::string(name), document); };
	for (const char *name : { "async", "../escape", "missing" }) {
		std::unique_ptr<SaveGameManager::LoadGameToJsonJob> job(SaveGameManager::LoadGameToJsonAsync(name, callback));
		EXPECT_NO_THROW(job->OnRun());
		job->OnFinish();
	}
	ASSERT_EQ(received.size(), 3u);
	EXPECT_EQ(received[0].first, "async");
	EXPECT_EQ(received[0].second, Document(9));
	EXPECT_EQ(received[1].first, "../escape");
	EXPECT_TRUE(received[1].second.is_null());
	EXPECT_TRUE(received[2].second.is_null());
}
