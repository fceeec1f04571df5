// The programs' command lines as a newcomer types them from the checkout, with the mistakes the
// usage invites: every case says in words what happened and where the output went.
#include "EditorProcess.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <functional>

namespace {

	const std::string kEditor = std::string(KX_BINARY_DIR) + "/src/editor/app/editor";
	const std::string kQuorvane = std::string(KX_BINARY_DIR) + "/src/tools/quorvane/quorvane";

	// Counts the lines that hold the part, not how often it occurs: "a a\nb\na" has two lines with
	// "a". Empty text has none.
	int LinesWith(const std::string &text, const std::string &part)
	{
		int n = 0;
		size_t start = 0;
		while (start < text.size()) {
			// A last line without a newline gets text.size() as its end through std::min; start
			// then steps past the size and the loop ends.
			const size_t end = std::min(text.find('\n', start), text.size());
			n += text.substr(start, end - start).find(part) != std::string::npos ? 1 : 0;
			start = end + 1;
		}
		return n;
	}

} // namespace

TEST(CommandLineUse, EachRunSaysWhatItDidInWords)
{
	// A working folder of its own ("data" links to the checkout's), so that files written
	// relative to it land in the test's folder.
	TestSupport::TempDir work, home;
	ASSERT_EQ(symlink((std::string(KX_SOURCE_DIR) + "/data").c_str(), (work / "data").c_str()), 0);
	// The messages are expected to name the folder by this path through the link, not by the
	// checkout's own path.
	const std::string models = work.Path() + "/data/models";

	struct Case {
		const char *what;
		std::vector<std::string> argv;
		int status;
		std::vector<std::string> saidOnce; // each on exactly one line of standard error
		std::vector<std::string> never; // in neither output nor the log
		// Runs after the common checks, for cases where they do not say enough; nullptr leaves it
		// empty, and an empty function must not be called.
		std::function<void(const TestSupport::ProcessResult &)> check;
	};
	// The cases run in this order in the same two folders, and files of earlier ones stay, so each
	// dump to a file has a name of its own.
	const Case cases[] = {
		{ "an output file as a token of its own", { kEditor, "--dump", "5", "5", "0", "0", "--output", "out.json" }, 0,
			{ "the token \"out.json\" is ignored, and the dump goes to dump.json" }, {},
			[&](const TestSupport::ProcessResult &) {
				// Both files are checked, since the message alone would not show where the dump
				// really went.
				EXPECT_TRUE(work.Exists("dump.json"));
				EXPECT_FALSE(work.Exists("out.json"));
			} },
		{ "a fifth number after the address", { kEditor, "--dump", "5", "5", "0", "0", "7", "--output=five.json" }, 0,
			{ "--dump takes four numbers (sector x, y, z and the system index): \"7\" is ignored, and the dump goes to five.json" },
			{}, nullptr },
		{ "a system index the sector does not have", { kEditor, "--dump", "5", "5", "0", "100000", "--output=none.json" }, 1,
			{ "No system at path (5,5,0) index 100000 to dump: that sector has " }, { "4294967295" }, nullptr },
		{ "the dump on standard output", { kEditor, "--dump", "5", "5", "0", "0", "--output=/dev/stdout" }, 0, {}, {},
			[](const TestSupport::ProcessResult &r) {
				// With exceptions off, a parse failure gives a discarded value, which is no
				// object, so a log line mixed into the output fails the assertion below with an
				// excerpt instead of throwing.
				const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
				// Leaves the lambda before the lookup in doc, which would throw on a value that is
				// not an object.
				ASSERT_TRUE(doc.is_object()) << "standard output is not the JSON alone:\n"
											 << r.out.substr(0, 600);
				EXPECT_FALSE(doc["bodies"].empty());
			} },
		{ "a model given by its path", { kQuorvane, "-c", "data/models/ships/kestrel/kestrel.model" }, 1,
			{ "model 'data/models/ships/kestrel/kestrel.model' not found: a model is named, not pathed (for example 'kestrel'); "
			  "looked for kestrel.model below " +
				models },
			{}, nullptr },
		{ "a model given with its suffix", { kQuorvane, "-c", "kestrel.model" }, 1,
			{ "a model is named, not pathed (for example 'kestrel')" }, {}, nullptr },
		{ "a model that is not there", { kQuorvane, "-c", "no_such_model" }, 1,
			{ "model 'no_such_model' not found: looked for no_such_model.model below " + models }, { "pathed" }, nullptr },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		TestSupport::ProcessOptions options = EditorProcessOptions(home.Path(), work.Path());
		options.env["KESTRIX_NO_MESSAGEBOX"] = "1";
		const TestSupport::ProcessResult r = TestSupport::RunProcess(c.argv, options);
		EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
		for (const std::string &text : c.saidOnce)
			EXPECT_EQ(LinesWith(r.err, text), 1) << text << "\nin:\n"
												 << r.err;
		// A missing log reads as empty, so a run that writes none passes this part.
		const std::string log = home.Read("kestrix/editor.txt").value_or("");
		for (const std::string &text : c.never)
			EXPECT_EQ((r.out + r.err + log).find(text), std::string::npos) << text << "\nin:\n"
																		   << r.out << r.err;
		if (c.check)
			c.check(r);
	}
}
