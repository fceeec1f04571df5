// Runs the drellic program on saved games made here, in a user folder under a temporary HOME.

#include "core/GZip.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

	using Json = nlohmann::json;
	using TestSupport::ProcessResult;

	// The usage names the saved-game folder of the run.
	std::string Usage(const std::string &saveDir)
	{
		return "drellic - Dump saved games to JSON for easy inspection.\n"
			   "Paths are relative to the saved-game folder " +
			saveDir + "\n(an absolute path must lie inside it).\nUSAGE: drellic [--pretty] <input> [output]\n";
	}

	std::string Bytes(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }

	// A saved game as the game might write it, but with keys out of order at several levels so
	// that the output must be sorted to match the library's dump.
	nlohmann::ordered_json SavedGame()
	{
		return nlohmann::ordered_json::parse(R"json({
			"version": 90,
			"space": {"bodies": [{"index_for_frame": 3, "body_type": "SHIP", "label": "K\u00e9-01 \"Dart\"",
			                      "pos": "(4607182418800017408,0,13830554455654793216)"}],
			          "frames": [], "time": 1.0e-3},
			"player": {"ship_type_id": "kanara", "money": -12345678901234, "hull": 100.5, "docked": false},
			"lua_modules_json": {"z": null, "a": [1, 2.5, {"y": {}, "x": []}]}
		})json");
	}

	class DrellicTest : public ::testing::Test {
	protected:
		void SetUp() override { m_home.MakeDir(".kestrix/savefiles"); }

		std::string SaveDir() const { return m_home / ".kestrix/savefiles"; }
		void WriteSave(const std::string &name, const std::string &bytes) const
		{
			m_home.Write(".kestrix/savefiles/" + name, bytes);
		}
		std::optional<std::string> ReadSave(const std::string &name) const
		{
			return m_home.Read(".kestrix/savefiles/" + name);
		}
		// Names directly in the saved-game folder: what a failed run must not have added to.
		std::set<std::string> SaveFolder() const
		{
			std::set<std::string> names;
			if (DIR *dir = opendir(SaveDir().c_str())) {
				while (const dirent *e = readdir(dir))
					if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
						names.insert(e->d_name);
				closedir(dir);
			}
			return names;
		}

		TestSupport::ProcessOptions Options() const
		{
			TestSupport::ProcessOptions options;
			options.env["HOME"] = m_home.Path();
			options.env["XDG_DATA_HOME"] = std::nullopt;
			options.workingDir = m_home.Path();
			return options;
		}
		ProcessResult Run(std::vector<std::string> args) const
		{
			args.insert(args.begin(), DRELLIC_PATH);
			return TestSupport::RunProcess(args, Options());
		}

		TestSupport::TempDir m_home;
	};

	TEST_F(DrellicTest, DumpsEveryEnvelopeCompactAndPretty)
	{
		const nlohmann::ordered_json doc = SavedGame();
		const std::string text = doc.dump();
		const std::string cbor = Bytes(nlohmann::ordered_json::to_cbor(doc));
		const struct {
			const char *name;
			std::string bytes;
		} envelopes[] = {
			{ "gzip-cbor", gzip::CompressGZip(cbor, "gzip-cbor.json") },
			{ "gzip-json", gzip::CompressGZip(text, "gzip-json.json") },
			{ "cbor", cbor },
			{ "json", text },
		};
		const Json sorted = Json::parse(text);
		for (const auto &e : envelopes) {
			SCOPED_TRACE(e.name);
			WriteSave(e.name, e.bytes);

			ProcessResult r = Run({ e.name });
			EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
			EXPECT_EQ(r.out, "");
			EXPECT_EQ(ReadSave(std::string(e.name) + ".json"), sorted.dump());

			const std::string pretty = std::string("pretty/") + e.name;
			m_home.MakeDir(".kestrix/savefiles/pretty");
			r = Run({ "--pretty", e.name, pretty });
			EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
			EXPECT_EQ(ReadSave(pretty), sorted.dump(2));
		}
	}

	TEST_F(DrellicTest, SortsKeysThatComeOutOfOrderAfterTextWasWritten)
	{
		// Output starts going to the file after about a mebibyte of keys in order; a root key out
		// of order after that makes the program start over and sort in memory.
		nlohmann::ordered_json doc;
		doc["b"] = nlohmann::ordered_json::array();
		for (int i = 0; i < 120000; ++i)
			doc["b"].push_back("body " + std::to_string(i));
		doc["c"] = { { "z", 1 }, { "y", 2 } };
		doc["a"] = "late";
		const std::string cbor = Bytes(nlohmann::ordered_json::to_cbor(doc));
		ASSERT_GT(cbor.size(), size_t(1) << 20);
		WriteSave("late", gzip::CompressGZip(cbor, "late.json"));
		const ProcessResult r = Run({ "--pretty", "late" });
		EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
		// Compared whole: a diff of two mebibytes of text would take the test runner ages.
		EXPECT_TRUE(ReadSave("late.json") == Json::parse(doc.dump()).dump(2)) << "the dump differs from the library's";
	}

	TEST_F(DrellicTest, ReplacesAnExistingOutputAndAcceptsPathsThatStayInside)
	{
		WriteSave("sub/game", R"({"b":1,"a":2})");
		WriteSave("game.json", "an older, longer dump that must be replaced whole");
		const ProcessResult r = Run({ "sub/../sub/./game", "sub/../game.json" });
		EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
		EXPECT_EQ(ReadSave("game.json"), R"({"a":2,"b":1})");
	}

	TEST_F(DrellicTest, TakesAnAbsolutePathInsideTheSaveFolder)
	{
		WriteSave("sub/game", R"({"b":1,"a":2})");
		// Also through a link to the home folder: the same folder, reached another way.
		const std::string linkedHome = m_home / "linked-home";
		std::filesystem::create_directory_symlink(m_home.Path(), linkedHome);
		const struct {
			std::vector<std::string> args;
			const char *written;
		} cases[] = {
			{ { SaveDir() + "/sub/game" }, "sub/game.json" },
			{ { SaveDir() + "/sub/../sub/game", SaveDir() + "/out.json" }, "out.json" },
			{ { "--pretty", linkedHome + "/.kestrix/savefiles/sub/game", "sub/pretty.json" }, "sub/pretty.json" },
		};
		for (const auto &c : cases) {
			SCOPED_TRACE(testing::PrintToString(c.args));
			const ProcessResult r = Run(c.args);
			EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
			const std::optional<std::string> out = ReadSave(c.written);
			ASSERT_TRUE(out);
			EXPECT_NE(out->find("\"a\""), std::string::npos);
		}
		// Absolute paths beside the folder, or climbing out of it, stay refused.
		m_home.Write(".kestrix/savefiles-other/game", "{}");
		for (const std::string &bad : { m_home / ".kestrix/savefiles-other/game", SaveDir() + "/../savefiles-other/game", m_home / ".kestrix" }) {
			SCOPED_TRACE(bad);
			const ProcessResult r = Run({ bad });
			EXPECT_EQ(r.exitCode, 1);
			EXPECT_NE(r.err.find("is not inside the savefiles folder"), std::string::npos) << r.err;
		}
	}

	TEST_F(DrellicTest, PrintsTheUsageForAWrongNumberOfArguments)
	{
		const std::vector<std::vector<std::string>> cases = {
			{},
			{ "--pretty" },
			{ "a", "b", "c" },
			{ "--pretty", "a", "b", "c" },
		};
		for (const auto &args : cases) {
			SCOPED_TRACE(testing::PrintToString(args));
			const ProcessResult r = Run(args);
			EXPECT_EQ(r.exitCode, 1);
			EXPECT_EQ(r.out, Usage(SaveDir()));
		}
	}

	TEST_F(DrellicTest, ReportsEachFailureWithItsStatusAndMessage)
	{
		m_home.MakeDir(".kestrix/savefiles/folder");
		WriteSave("corrupt-gzip", std::string("\x1f\x8b\x08\x00", 4) + std::string(30, 'x'));
		WriteSave("bad-text", "{\"a\": tru}");
		WriteSave("text-array", "[1, 2]");
		WriteSave("cbor-array", Bytes(Json::to_cbor(Json::array({ 1, 2 }))));
		WriteSave("gzip-cbor-string", gzip::CompressGZip(Bytes(Json::to_cbor("root")), "x.json"));
		WriteSave("good", "{}");
		// Text that fails to parse in its first piece, in a member whose checksum is wrong: as if
		// the whole member had been inflated first, the damage is what gets reported.
		std::string badTrailer = gzip::CompressGZip("{" + std::string(1 << 20, 'x'), "x.json");
		badTrailer[badTrailer.size() - 8] ^= 1;
		WriteSave("bad-trailer", badTrailer);
		// {"k": [[[...0...]]]}, far deeper than any saved game and than a recursive decoder's stack.
		WriteSave("too-deep", gzip::CompressGZip("\xa1\x61k" + std::string(200000, '\x81') + '\0', "x.json"));
		const std::string badTextError = [] {
			try {
				return Json::parse("{\"a\": tru}").dump();
			} catch (const Json::parse_error &e) {
				return std::string(e.what());
			}
			return std::string();
		}();
		const std::string notObject = "Saved game's root is not a JSON object.\n";

		const struct {
			std::vector<std::string> args;
			int status;
			std::string out; // exactly, or its beginning when it ends in "..."
		} cases[] = {
			{ { "missing" }, 1, "Input file missing could not be found.\nsavefiles/missing\n" },
			{ { "a//b/../missing" }, 1, "Input file a//b/../missing could not be found.\nsavefiles/a/missing\n" },
			{ { "folder" }, 1, "Could not open file folder.\n" },
			{ { "corrupt-gzip" }, 3, "Decompressing saved data failed - saved game is corrupt.\n" },
			{ { "bad-trailer" }, 3, "Decompressing saved data failed - saved game is corrupt.\n" },
			{ { "bad-text" }, 2, "Saved game is not a valid JSON object: " + badTextError + ".\n" },
			{ { "text-array" }, 2, "Saved game is not a valid JSON object: [json.exception.parse_error..." },
			{ { "cbor-array" }, 2, notObject },
			{ { "gzip-cbor-string" }, 2, notObject },
			{ { "too-deep" }, 2, "Saved game is not a valid JSON object: nested deeper than 512 levels.\n" },
			{ { "good", "no-such-folder/out.json" }, 1, "Could not open output file no-such-folder/out.json.\n" },
			{ { "good", "folder" }, 1, "Could not open output file folder.\n" },
		};
		const std::set<std::string> before = SaveFolder();
		for (const auto &c : cases) {
			SCOPED_TRACE(testing::PrintToString(c.args));
			const ProcessResult r = Run(c.args);
			EXPECT_EQ(r.exitCode, c.status) << r.err;
			if (c.out.size() > 3 && c.out.compare(c.out.size() - 3, 3, "...") == 0)
				EXPECT_EQ(r.out.substr(0, c.out.size() - 3), c.out.substr(0, c.out.size() - 3)) << r.out;
			else
				EXPECT_EQ(r.out, c.out);
			EXPECT_EQ(SaveFolder(), before) << "a failed run left a file behind";
		}
	}

	TEST_F(DrellicTest, RefusesPathsOutsideTheSaveFolderBeforeOpeningAnything)
	{
		m_home.Write(".kestrix/secret", "{}");
		const std::vector<std::vector<std::string>> cases = {
			{ "../secret" },
			{ "a/../../secret" },
			{ "/etc/hostname" },
			{ "--pretty", "../secret", "x" },
			{ "x", "../escaped.json" },
			{ "x", "/tmp/escaped.json" },
		};
		WriteSave("x", "{}");
		for (const auto &args : cases) {
			SCOPED_TRACE(testing::PrintToString(args));
			const ProcessResult r = Run(args);
			EXPECT_EQ(r.exitCode, 1);
			EXPECT_EQ(r.out, "");
			EXPECT_NE(r.err.find("is not inside the savefiles folder"), std::string::npos) << r.err;
		}
		EXPECT_FALSE(m_home.Exists(".kestrix/secret.json"));
		EXPECT_FALSE(m_home.Exists(".kestrix/escaped.json"));
		EXPECT_FALSE(ReadSave("x.json"));
	}

	TEST_F(DrellicTest, RefusesTextThatIsNotUtf8AndWritesNothing)
	{
		// {"name": "\xc3("}: a two-byte lead followed by an ASCII byte; CBOR does not check it.
		WriteSave("bad-utf8", gzip::CompressGZip("\xa1\x64name\x62\xc3(", "bad-utf8.json"));
		const ProcessResult r = Run({ "bad-utf8" });
		EXPECT_EQ(r.exitCode, 2);
		EXPECT_NE(r.err.find("bad-utf8"), std::string::npos) << r.err;
		EXPECT_NE(r.err.find("not valid UTF-8"), std::string::npos) << r.err;
		EXPECT_FALSE(ReadSave("bad-utf8.json"));

		// {"k": "\xc3", "k": 1}: the later of equal keys drops the bad text, as parsing would.
		WriteSave("dropped", "\xa2\x61k\x61\xc3\x61k\x01");
		const ProcessResult dropped = Run({ "dropped" });
		EXPECT_EQ(dropped.exitCode, 0) << dropped.out << dropped.err;
		EXPECT_EQ(ReadSave("dropped.json"), R"({"k":1})");
	}

	TEST_F(DrellicTest, AFailedWriteLeavesTheOldOutputWhole)
	{
		// Small, the text goes out in one piece at the end; large, in many pieces written while
		// the rest is made, and the write fails in one of them.
		const struct {
			int entries;
			rlim_t fileSizeLimit;
		} cases[] = { { 2000, 4096 }, { 300000, 1 << 20 } };
		for (const auto &c : cases) {
			SCOPED_TRACE(c.entries);
			Json big;
			for (int i = 0; i < c.entries; ++i)
				big["entry_" + std::to_string(i)] = i;
			WriteSave("big", Bytes(Json::to_cbor(big)));
			const std::string old = "the previous dump";
			WriteSave("big.json", old);
			const std::set<std::string> before = SaveFolder();

			// A file-size limit makes the write fail part-way, as a full disk would.
			const ProcessResult r = TestSupport::RunInChild([&] {
				const rlimit limit = { c.fileSizeLimit, c.fileSizeLimit };
				setrlimit(RLIMIT_FSIZE, &limit);
				std::signal(SIGXFSZ, SIG_IGN);
				const char *argv[] = { DRELLIC_PATH, "big", nullptr };
				execv(DRELLIC_PATH, const_cast<char **>(argv));
				return 127;
			},
				Options());
			EXPECT_NE(r.exitCode, 0);
			EXPECT_NE(r.err.find("Could not write output file big.json"), std::string::npos) << r.err;
			EXPECT_EQ(ReadSave("big.json"), old);
			EXPECT_EQ(SaveFolder(), before);
		}
	}

	TEST_F(DrellicTest, ChecksComeInTheOrderOfTheWork)
	{
		WriteSave("good", "{}");
		WriteSave("bad-text", "{\"a\": tru}");
		WriteSave("bad-utf8", "\xa1\x64name\x62\xc3(");
		const std::string zeroTail = std::string("{\"a\": 1}\0{\"b\": 2}", 17);
		WriteSave("zero-tail", zeroTail);
		WriteSave("gzip-zero-tail", gzip::CompressGZip(zeroTail, "z.json"));
		WriteSave("zero-only", std::string("{}\0", 3));
		const std::string member = gzip::CompressGZip("{\"a\": 1}", "m.json");
		WriteSave("member-twice", member + member);
		std::string junk = member;
		junk.insert(junk.size() - 8, "junk");
		WriteSave("junk-before-trailer", junk);
		const std::string corrupt = "Decompressing saved data failed - saved game is corrupt.\n";
		const std::string zeroAt9 = "Saved game is not a valid JSON object: a zero byte follows the document at byte 9.\n";

		const struct {
			std::vector<std::string> args;
			int status;
			std::string out;
			std::string errPart; // empty: nothing on standard error
		} cases[] = {
			// The input is looked up before the output path is looked at.
			{ { "missing", "../out.json" }, 1, "Input file missing could not be found.\nsavefiles/missing\n", "" },
			// The saved game's own errors come before the output's.
			{ { "bad-text", "../out.json" }, 2, "Saved game is not a valid JSON object: [json.exception.parse_error...", "" },
			{ { "zero-tail", "no-such-folder/x.json" }, 2, zeroAt9, "" },
			// Opening the output comes before writing a text that is not UTF-8.
			{ { "bad-utf8", "no-such-folder/x.json" }, 1, "Could not open output file no-such-folder/x.json.\n", "" },
			{ { "bad-utf8", "../x.json" }, 1, "", "Output path ../x.json is not inside the savefiles folder." },
			{ { "good", "../x.json" }, 1, "", "Output path ../x.json is not inside the savefiles folder." },
			// Nothing but white space may follow the document, in any envelope.
			{ { "zero-tail" }, 2, zeroAt9, "" },
			{ { "gzip-zero-tail" }, 2, zeroAt9, "" },
			{ { "zero-only" }, 2, "Saved game is not a valid JSON object: a zero byte follows the document at byte 3.\n", "" },
			// A member must end right at its trailer.
			{ { "member-twice" }, 3, corrupt, "" },
			{ { "junk-before-trailer" }, 3, corrupt, "" },
		};
		const std::set<std::string> before = SaveFolder();
		for (const auto &c : cases) {
			SCOPED_TRACE(testing::PrintToString(c.args));
			const ProcessResult r = Run(c.args);
			EXPECT_EQ(r.exitCode, c.status) << r.err;
			if (c.out.size() > 3 && c.out.compare(c.out.size() - 3, 3, "...") == 0)
				EXPECT_EQ(r.out.substr(0, c.out.size() - 3), c.out.substr(0, c.out.size() - 3)) << r.out;
			else
				EXPECT_EQ(r.out, c.out);
			if (c.errPart.empty())
				EXPECT_EQ(r.err, "");
			else
				EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
			EXPECT_EQ(SaveFolder(), before) << "a failed run left a file behind";
		}
		EXPECT_FALSE(m_home.Exists(".kestrix/x.json"));
	}

	TEST_F(DrellicTest, LongOutputNamesWorkAndStaleTemporaryFilesAreRemoved)
	{
		WriteSave("game", gzip::CompressGZip("{\"b\": 2, \"a\": 1}", "game.json"));
		// What a run killed by kill -9 leaves: the temporary file of a process that is gone.
		const pid_t gone = [] {
			pid_t child = fork();
			if (child == 0) _exit(0);
			int status = 0;
			waitpid(child, &status, 0);
			return child;
		}();
		const std::string stale = ".kxtmp-" + std::to_string(gone) + "-0";
		WriteSave(stale, "{\"partial");
		// A saved game that only looks like one (a player's shared file): not what drellic writes.
		const std::string lookalike = ".kxtmp-" + std::to_string(gone) + "-1";
		WriteSave(lookalike, gzip::CompressGZip("{\"c\": 3}", "shared.json"));

		for (const size_t length : { size_t(250), size_t(255) }) {
			const std::string name(length, 'o');
			const ProcessResult r = Run({ "game", name });
			EXPECT_EQ(r.exitCode, 0) << length << r.out << r.err;
			EXPECT_EQ(ReadSave(name), R"({"a":1,"b":2})") << length;
		}
		EXPECT_FALSE(ReadSave(stale)) << "the dead run's temporary file is gone";
		EXPECT_TRUE(ReadSave(lookalike)) << "a save of a temporary file's name stays";
		EXPECT_EQ(SaveFolder().size(), 4u) << "the save, its look-alike and the two dumps";
	}

} // namespace
