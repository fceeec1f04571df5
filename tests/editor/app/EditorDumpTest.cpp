// Runs the real editor program with --dump in a scratch user folder.
#include "EditorProcess.h"
#include "support/GalaxyTestEnv.h"
#include "editor/app/EditorApp.h"
#include "editor/app/systemeditor/SystemEditor.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>

namespace {
	// Counts occurrences, several on one line included, and overlapping ones too, as the search
	// moves on by one character: "aa" is found twice in "aaa".
	int CountOf(const std::string &text, const std::string &part)
	{
		int n = 0;
		for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
			++n;
		return n;
	}

	const std::string kEditor = std::string(KX_BINARY_DIR) + "/src/editor/app/editor";

	// Each test gets a fixture, and so a scratch folder, of its own. Runs within one test share
	// it, so a configuration left by one is read by the next.
	class EditorDump : public ::testing::Test {
	protected:
		TestSupport::TempDir home;

		// Takes the arguments without the program's name and puts it in front. The two output
		// streams stay apart in the result, so a test can say which one a message belongs on.
		TestSupport::ProcessResult Run(std::vector<std::string> args)
		{
			args.insert(args.begin(), kEditor);
			TestSupport::ProcessOptions options = EditorProcessOptions(home.Path());
			options.env["KESTRIX_NO_MESSAGEBOX"] = "1";
			return TestSupport::RunProcess(args, options);
		}
		std::string Out(const std::string &name) const { return home.Path() + "/" + name; }
		// The file then holds this one setting and nothing else.
		void SetWorkers(int count) const
		{
			home.Write("kestrix/editor.ini", "WorkerThreads=" + std::to_string(count) + "\n");
		}
	};
} // namespace

TEST_F(EditorDump, WritesTheSameTabIndentedSystemEveryRun)
{
	const std::vector<std::string> address = { "--dump", "5", "5", "0", "0" };
	std::vector<std::string> texts;
	// 0 leaves the configuration as it stands: the first run starts with none, the second has 1
	// worker, the third reads that 1 again and the fourth has 8. Equal texts mean that neither a
	// repeated run nor the worker count changes the dump.
	for (int workers : { 0, 1, 0, 8 }) {
		if (workers)
			SetWorkers(workers);
		// The number of texts so far is the run's number, giving run0.json to run3.json, so no run
		// overwrites the file of another.
		const std::string name = "run" + std::to_string(texts.size()) + ".json";
		std::vector<std::string> args = address;
		args.push_back("--output=" + Out(name));
		const TestSupport::ProcessResult r = Run(args);
		ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
		texts.push_back(home.Read(name).value_or(""));
	}
	const std::string &text = texts[0];
	// Four missing files would also compare equal, each read as "", so the first text must hold
	// something before the comparison.
	ASSERT_FALSE(text.empty());
	for (size_t i = 1; i < texts.size(); i++)
		EXPECT_EQ(texts[i], text) << "run " << i;

	EXPECT_EQ(text.substr(0, 3), "{\n\t");
	EXPECT_EQ(text.back(), '\n');
	// JSON escapes a line break inside a string, so a newline followed by two spaces can only be
	// indentation.
	EXPECT_EQ(text.find("\n  "), std::string::npos) << "indented with spaces";
	const nlohmann::json obj = nlohmann::json::parse(text);
	EXPECT_EQ(obj["index"], 0);
	EXPECT_EQ(obj["overrideRandom"], true);
	EXPECT_TRUE(obj["bodies"].is_array());
	EXPECT_FALSE(obj["bodies"].empty());
	EXPECT_EQ(obj["sector"], nlohmann::json::array({ 5, 5, 0 }));

	// An existing configuration is read, not rewritten with the defaults.
	EXPECT_EQ(home.Read("kestrix/editor.ini").value_or(""), "WorkerThreads=8\n");
}

TEST_F(EditorDump, MissingConfigurationIsWrittenWithItsDefaults)
{
	ASSERT_EQ(Run({ "--dump", "5", "5", "0", "0", "-o=" + Out("a.json") }).exitCode, 0);
	const std::string ini = home.Read("kestrix/editor.ini").value_or("");
	for (const char *line : { "ScrWidth=1600", "ScrHeight=900", "VSync=1", "AntiAliasingMode=4" })
		EXPECT_NE(ini.find(line), std::string::npos) << line << " in " << ini;
}

// The editor's start-up (a dump's too) checks the seams it needs: all filled, none reported empty.
TEST_F(EditorDump, TheStartupFillsEverySeamTheEditorNeeds)
{
	const TestSupport::ProcessResult r = Run({ "--dump", "5", "5", "0", "0", "-o=" + Out("a.json") });
	ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
	const std::string all = r.out + r.err;
	EXPECT_NE(all.find("editor: the "), std::string::npos) << all;
	EXPECT_NE(all.find(" seams it needs are filled"), std::string::npos) << all;
	EXPECT_EQ(all.find("is empty: nothing in the program fills it"), std::string::npos) << all;
}

// Both runs ask for index 0, so only the sector differs; its negative x also has to reach the file
// with its sign.
TEST_F(EditorDump, AnotherAddressGivesAnotherSystem)
{
	ASSERT_EQ(Run({ "--dump", "5", "5", "0", "0", "-o=" + Out("a.json") }).exitCode, 0);
	ASSERT_EQ(Run({ "--dump", "-17", "23", "2", "0", "-o=" + Out("b.json") }).exitCode, 0);
	const auto a = nlohmann::json::parse(home.Read("a.json").value_or("null"));
	const auto b = nlohmann::json::parse(home.Read("b.json").value_or("null"));
	EXPECT_EQ(b["sector"], nlohmann::json::array({ -17, 23, 2 }));
	EXPECT_NE(a["name"], b["name"]);
}

TEST_F(EditorDump, FailuresExitNonZeroAndLeaveTheFileAlone)
{
	// The file has to be there before the failing run: if the program opened it for writing before
	// looking for the system, the old text would be gone.
	home.Write("old.json", "old\n");
	struct Case {
		std::vector<std::string> args;
		std::string message;
		std::string file; // must be unchanged ("" : must not exist)
	};
	const Case cases[] = {
		// No system has this index in its sector.
		{ { "--dump", "5", "5", "0", "100000", "-o=" + Out("old.json") }, "No system at path", "old.json" },
		{ { "--dump", "5", "5", "0", "0", "-o=" + Out("missing/dir/x.json") }, "Could not open file", "" },
		{ { "--dump", "5", "5", "0", "0", "-o=" }, "Could not open file", "" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(::testing::PrintToString(c.args));
		const TestSupport::ProcessResult r = Run(c.args);
		EXPECT_NE(r.exitCode, 0);
		EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
		if (!c.file.empty()) {
			EXPECT_EQ(home.Read(c.file).value_or(""), "old\n");
		}
	}
	struct stat st;
	// stat fails on a path that is not there, so this holds only if the program did not create the
	// folder for its output.
	EXPECT_NE(stat(Out("missing").c_str(), &st), 0);
}

TEST_F(EditorDump, AModeBesideTheDumpIsRefusedWithoutAWindow)
{
	const std::string stray = std::string(KX_SOURCE_DIR) + "/dump.json";
	struct stat st;
	// Neither run names an output, so a dump would go to dump.json. One that was there beforehand
	// is noted, as finding it afterwards would prove nothing about these runs.
	const bool existed = stat(stray.c_str(), &st) == 0;
	for (const std::vector<std::string> &args : { std::vector<std::string> { "--system", "--dump", "0", "0", "0", "0" },
			 std::vector<std::string> { "--dump", "-mv" } }) {
		SCOPED_TRACE(::testing::PrintToString(args));
		const TestSupport::ProcessResult r = Run(args);
		EXPECT_NE(r.exitCode, 0);
		EXPECT_NE((r.out + r.err).find("needs a window, which a run with --dump does not open"), std::string::npos) << r.out << r.err;
		EXPECT_NE(r.err.find("editor: the start failed"), std::string::npos) << r.err;
	}
	if (!existed) {
		EXPECT_NE(stat(stray.c_str(), &st), 0) << "no dump was written";
	}
}

TEST_F(EditorDump, NumbersBeyondThirtyTwoBitsAreAUsageError)
{
	struct Case {
		std::vector<std::string> address;
		const char *message;
	};
	// 4294967296 is 2^32, one past the largest unsigned value, and -2147483649 is one below the
	// smallest signed one. The row of nines goes beyond 64 bits too, and -1 must be refused rather
	// than wrap round to 4294967295.
	const Case cases[] = {
		{ { "4294967296", "0", "0", "0" }, "The sector x 4294967296 of --dump does not fit a signed 32-bit number." },
		{ { "0", "-2147483649", "0", "0" }, "The sector y -2147483649 of --dump does not fit a signed 32-bit number." },
		{ { "0", "0", "99999999999999999999999", "0" }, "The sector z 99999999999999999999999 of --dump does not fit" },
		{ { "0", "0", "0", "4294967296" }, "The system index 4294967296 of --dump does not fit an unsigned 32-bit number." },
		{ { "0", "0", "0", "-1" }, "The system index -1 of --dump does not fit an unsigned 32-bit number." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(::testing::PrintToString(c.address));
		std::vector<std::string> args = { "--dump" };
		args.insert(args.end(), c.address.begin(), c.address.end());
		args.push_back("--output=" + Out("usage.json"));
		const TestSupport::ProcessResult r = Run(args);
		// Exit code 2 marks numbers that do not fit, 1 an address that was read but names no
		// system, as in the last run below.
		EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
		EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
		EXPECT_FALSE(home.Read("usage.json").has_value());
	}
	// The largest values that fit are an address (with no system at that index).
	const TestSupport::ProcessResult r = Run({ "--dump", "-2147483648", "2147483647", "0", "4294967295", "--output=" + Out("edge.json") });
	EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
	EXPECT_NE(r.err.find("No system at path"), std::string::npos) << r.err;
}

TEST_F(EditorDump, ErrorsGoToStandardErrorAndNeverToAMessageBox)
{
	// Message boxes without a window are shown through the dialog program on PATH; this one only
	// leaves a mark that it was started.
	const std::string dialog = home.Write("bin/zenity", "#!/bin/sh\necho shown > \"$(dirname \"$0\")/../dialog-shown\"\n");
	// Without the execute bit the script could not be started, and the missing mark would prove
	// nothing.
	ASSERT_EQ(chmod(dialog.c_str(), 0755), 0);
	TestSupport::ProcessOptions options = EditorProcessOptions(home.Path());
	// Run sets this to 1; here it has no value, so that the missing dialog is not owed to the
	// setting.
	options.env["KESTRIX_NO_MESSAGEBOX"] = std::nullopt;
	options.env["DISPLAY"] = std::nullopt;
	options.env["WAYLAND_DISPLAY"] = std::nullopt;
	const char *path = std::getenv("PATH");
	// The script's folder comes first so that it is found before an installed zenity; the rest
	// stays because the script itself calls dirname. A null path must not be made into a string,
	// hence the fallback.
	options.env["PATH"] = home.Path() + "/bin:" + (path ? path : "/usr/bin:/bin");
	const TestSupport::ProcessResult r = TestSupport::RunProcess(
		{ kEditor, "--dump", "5", "5", "0", "100000", "--output=" + Out("none.json") }, options);
	EXPECT_EQ(r.exitCode, 1);
	EXPECT_EQ(CountOf(r.err, "No system at path"), 1) << r.err;
	EXPECT_FALSE(home.Read("dialog-shown").has_value()) << "a dialog was started";
	// A box that could not be shown reports itself on standard error.
	EXPECT_EQ(r.err.find("no message box"), std::string::npos) << r.err;
	EXPECT_EQ(r.err.find("Kestrix Warning"), std::string::npos) << r.err;
}

TEST_F(EditorDump, APopulatedSystemComesOutAsTheEditorMakesIt)
{
	// Where the editor finds a system with an orbital starport.
	Editor::SystemEditor editor(nullptr, GalaxyTest::MakeFullGalaxy());
	SystemPath path;
	// Indices are tried from 0 until a starport sets path, which ends the loop; a null document
	// ends it as well, as there is no system to look at.
	for (uint32_t i = 0; !path.IsSystemPath() && i < 64; ++i) {
		const Json doc = Editor::SystemEditor::DumpSystem(&editor, SystemPath(5, 5, 0, i));
		if (doc.is_null())
			break;
		for (const Json &body : doc["bodies"])
			if (body["type"] == "STARPORT_ORBITAL")
				path = SystemPath(5, 5, 0, i);
	}
	ASSERT_TRUE(path.IsSystemPath());
	const Json inEditor = Editor::SystemEditor::DumpSystem(&editor, path);

	const TestSupport::ProcessResult r =
		Run({ "--dump", "5", "5", "0", std::to_string(path.systemIndex), "--output=" + Out("populated.json") });
	ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
	const Json dumped = Json::parse(home.Read("populated.json").value_or("null"));
	ASSERT_TRUE(dumped.is_object());
	int ports = 0;
	for (const Json &body : dumped["bodies"])
		ports += body["type"] == "STARPORT_ORBITAL" || body["type"] == "STARPORT_SURFACE";
	EXPECT_GT(ports, 0);
	// Must hold before the next line, since a const object may not be asked for a key it lacks.
	ASSERT_TRUE(dumped.contains("govType"));
	EXPECT_NE(dumped["govType"], "NONE");
	// The same bodies with the same population; only the names differ, as the program names
	// bodies through the name scripts, which this test process does not run.
	auto unnamed = [](Json bodies) {
		// bodies is a copy, so erasing the names leaves both documents as they were.
		for (Json &body : bodies)
			body.erase("name");
		return bodies;
	};
	EXPECT_EQ(unnamed(dumped["bodies"]), unnamed(inEditor["bodies"]));
	EXPECT_EQ(dumped["name"], inEditor["name"]);
}

// Without a display the editor says so in one line and stops; a dump needs none.
TEST_F(EditorDump, WithoutADisplayOnlyTheDumpRuns)
{
	auto runWithoutDisplay = [&](std::vector<std::string> args) {
		args.insert(args.begin(), kEditor);
		TestSupport::ProcessOptions options = EditorProcessOptions(home.Path());
		options.env["KESTRIX_NO_MESSAGEBOX"] = "1";
		options.env["DISPLAY"] = std::nullopt;
		options.env["WAYLAND_DISPLAY"] = std::nullopt;
		// SDL_VIDEODRIVER can name a driver such as dummy that needs no display, and the windowed
		// run would then not fail as expected.
		options.env["SDL_VIDEODRIVER"] = std::nullopt;
		return TestSupport::RunProcess(args, options);
	};
	const TestSupport::ProcessResult windowed = runWithoutDisplay({});
	EXPECT_EQ(windowed.exitCode, 1);
	// The whole stream is compared, so one more line of any kind fails.
	EXPECT_EQ(windowed.err, "editor: no display to open a window on (is DISPLAY set?); --dump works without one\n");

	const TestSupport::ProcessResult dump = runWithoutDisplay({ "--dump", "5", "5", "0", "0", "--output=" + Out("d.json") });
	EXPECT_EQ(dump.exitCode, 0) << dump.err;
	struct stat st {};
	EXPECT_EQ(stat(Out("d.json").c_str(), &st), 0);
}
