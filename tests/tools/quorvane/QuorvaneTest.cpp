/*
 * Runs the quorvane program as a child process in temporary folders and judges it by exit code,
 * printed text and the .sgm files it leaves; ParseMode alone is called directly. Each Workspace
 * starts with a fresh copy of the data folder and a separate home, so output from one test cannot
 * satisfy another. The tests expect exit code 0 for success, 1 when a model fails or none is
 * found, and 2 for wrong usage. Where a test runs the program several times in one Workspace the
 * order matters, because files from earlier runs stay.
 */
#include "tools/quorvane/Quorvane.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

	// A working folder with a copy of the shipped data (the program reads "data" there) and a
	// home of its own for the user folder.
	struct Workspace {
		TestSupport::TempDir dir;
		Workspace()
		{
			// In-place runs write next to the model sources, so they work on this copy and leave
			// the source tree as it was.
			fs::copy(std::string(KX_SOURCE_DIR) + "/data", dir / "data", fs::copy_options::recursive);
			dir.MakeDir("home/.kestrix");
		}
		TestSupport::ProcessResult Run(const std::vector<std::string> &args) const
		{
			std::vector<std::string> argv { QUORVANE_PATH };
			argv.insert(argv.end(), args.begin(), args.end());
			TestSupport::ProcessOptions opt;
			opt.workingDir = dir.Path();
			// Output that is not in place is expected under home/.kestrix/binarymodels, so HOME
			// has to point into the temporary folder.
			opt.env["HOME"] = dir / "home";
			opt.env["KESTRIX_LOCAL_DATA_ONLY"] = "1";
			opt.env["KESTRIX_NO_MESSAGEBOX"] = "1";
			opt.env["XDG_DATA_HOME"] = std::nullopt;
			return TestSupport::RunProcess(argv, opt);
		}
		bool Exists(const std::string &rel) const { return dir.Exists(rel); }
	};

} // namespace

TEST(Quorvane, ModesAndUsage)
{
	struct Case {
		std::vector<std::string> args;
		int exitCode;
		const char *out;
	};
	const Case cases[] = {
		{ {}, 2, "quorvane: no arguments passed\n\nusage: quorvane [mode] [options...]" },
		{ { "-x" }, 2, "quorvane: unknown mode -x\nusage: quorvane" },
		{ { "compile", "kestrel" }, 2, "quorvane: unknown mode compile\n" },
		{ { "-v" }, 0, "quorvane 20260203\n" },
		{ { "/version" }, 0, "quorvane 20260203\n" },
		{ { "-?" }, 0, "usage: quorvane [mode] [options...]\navailable modes:\n" },
		{ { "-c" }, 2, "" },
	};
	Workspace ws;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
		const auto r = ws.Run(c.args);
		EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
		// With position 0, rfind can match only at the start, so this is a prefix test: text after
		// the expected part, such as the rest of the usage, is not checked.
		EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
	}
}

TEST(Quorvane, ParseMode)
{
	using Quorvane::Mode;
	// One leading dash or slash introduces a mode, in its short or long form. A bare "c" lacks it
	// and "--compile" has one too many, so both are UNKNOWN, as is a dash with no name after it.
	const std::pair<const char *, Mode> cases[] = {
		{ "-c", Mode::COMPILE },
		{ "/compile", Mode::COMPILE },
		{ "-b", Mode::BATCH },
		{ "/batch", Mode::BATCH },
		{ "-h", Mode::HELP },
		{ "/?", Mode::HELP },
		{ "-help", Mode::HELP },
		{ "-v", Mode::VERSION },
		{ "c", Mode::UNKNOWN },
		{ "--compile", Mode::UNKNOWN },
		{ "-", Mode::UNKNOWN },
		{ "", Mode::UNKNOWN },
	};
	for (const auto &c : cases) EXPECT_EQ(Quorvane::ParseMode(c.first), c.second) << c.first;
}

TEST(Quorvane, CompilesOneModelInPlaceAndUnderTheUserFolder)
{
	Workspace ws;
	auto r = ws.Run({ "/c", "kestrel" });
	EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
	EXPECT_TRUE(ws.Exists("home/.kestrix/binarymodels/models/ships/kestrel/kestrel.sgm")) << r.out;
	// This has to be checked before the inplace compile below, which creates this very file.
	EXPECT_FALSE(ws.Exists("data/models/ships/kestrel/kestrel.sgm"));

	r = ws.Run({ "-compile", "kestrel", "inplace" });
	EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
	EXPECT_TRUE(ws.Exists("data/models/ships/kestrel/kestrel.sgm"));
	// The choice of output folder must not change the bytes written. Comparing inside EXPECT_TRUE
	// keeps a mismatch from printing two binary files.
	EXPECT_TRUE(ws.dir.Read("data/models/ships/kestrel/kestrel.sgm") == ws.dir.Read("home/.kestrix/binarymodels/models/ships/kestrel/kestrel.sgm"));

	r = ws.Run({ "-c", "no_such_model" });
	EXPECT_EQ(r.exitCode, 1);
	EXPECT_NE(r.err.find("'no_such_model'"), std::string::npos) << r.err;
}

TEST(Quorvane, BatchGoesOnPastAFailedModel)
{
	Workspace ws;
	// The definition is found and counted, but the mesh it names does not exist, so just this
	// model fails.
	ws.dir.Write("data/models/broken/broken.model", "material m\nmesh missing.obj\n");
	auto r = ws.Run({ "-b", "inplace" });
	EXPECT_EQ(r.exitCode, 1);
	// Every model of the data folder is counted: the project's own and the broken one.
	size_t models = 0;
	// Counting the definitions on disk keeps the expected message right when models are added to
	// the data: with four in the tree it reads "1 of 4 models failed: broken". The .sgm files from
	// the run have another extension and add nothing.
	for (const auto &entry : fs::recursive_directory_iterator(ws.dir / "data/models"))
		models += entry.path().extension() == ".model" ? 1 : 0;
	EXPECT_NE(r.err.find("1 of " + std::to_string(models) + " models failed: broken"), std::string::npos) << r.err;
	EXPECT_TRUE(ws.Exists("data/models/ships/kestrel/kestrel.sgm"));
	EXPECT_TRUE(ws.Exists("data/models/stations/outpost/outpost.sgm"));
	EXPECT_FALSE(ws.Exists("data/models/broken/broken.sgm"));

	fs::remove(ws.dir / "data/models/broken/broken.model");
	r = ws.Run({ "-batch" });
	EXPECT_EQ(r.exitCode, 0) << r.err;
	EXPECT_TRUE(ws.Exists("home/.kestrix/binarymodels/models/stations/outpost/outpost.sgm"));
}

TEST(Quorvane, BatchSurvivesAnImporterCrash)
{
	Workspace ws;
	// COLLADA nodes that instance themselves send the importer into endless recursion.
	ws.dir.Write("data/models/loop/loop.model", "material m\nmesh loop.dae\n");
	ws.dir.Write("data/models/loop/loop.dae",
		"<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
		"<library_nodes><node id=\"a\" name=\"a\"><instance_node url=\"#b\"/></node>"
		"<node id=\"b\" name=\"b\"><instance_node url=\"#a\"/></node></library_nodes>\n"
		"<library_visual_scenes><visual_scene id=\"s\"><node id=\"top\" name=\"top\"><instance_node url=\"#a\"/></node>"
		"</visual_scene></library_visual_scenes>\n<scene><instance_visual_scene url=\"#s\"/></scene>\n</COLLADA>\n");
	const auto r = ws.Run({ "-b", "inplace" });
	EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
	size_t models = 0;
	for (const auto &entry : fs::recursive_directory_iterator(ws.dir / "data/models"))
		models += entry.path().extension() == ".model" ? 1 : 0;
	EXPECT_NE(r.err.find("1 of " + std::to_string(models) + " models failed: loop"), std::string::npos) << r.err;
	// The models after the crashing one were compiled all the same.
	EXPECT_TRUE(ws.Exists("data/models/ships/kestrel/kestrel.sgm"));
	EXPECT_TRUE(ws.Exists("data/models/test_gun/test_gun.sgm"));
	EXPECT_FALSE(ws.Exists("data/models/loop/loop.sgm"));

	// Alone, the crash is a failed model with a message, not a dead compiler.
	const auto one = ws.Run({ "-c", "loop" });
	EXPECT_EQ(one.exitCode, 1) << one.err;
	// A build with AddressSanitizer can end with that tool's own report instead of the program's
	// message, so either text is accepted.
	EXPECT_TRUE(one.err.find("quorvane: model 'loop' crashed the compiler") != std::string::npos ||
		one.err.find("AddressSanitizer") != std::string::npos)
		<< one.err;
}

TEST(Quorvane, BatchWithAFolderWritesEachModelBesideItsSource)
{
	Workspace ws;
	// A single textured triangle: each corner pairs a position with a texture coordinate, and
	// usemtl names the same m as the definition's material line.
	const std::string tri = "o tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl m\nf 1/1 2/2 3/3\n";
	ws.dir.Write("extra/models/ext/ext.model", "material m\nmesh ext.obj\n");
	ws.dir.Write("extra/models/ext/ext.obj", tri);
	auto r = ws.Run({ "-b", "extra" });
	EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
	EXPECT_TRUE(ws.Exists("extra/models/ext/ext.sgm"));
	EXPECT_FALSE(ws.Exists("data/models/ext/ext.sgm"));
	EXPECT_TRUE(ws.Exists("data/models/ships/kestrel/kestrel.sgm")); // the data folder's beside theirs
	// Each model says where it went.
	EXPECT_NE(r.out.find("quorvane: model 'ext' written to " + (ws.dir / "extra/models/ext/ext.sgm")), std::string::npos) << r.out;

	// A folder that does not exist is a usage error, not a batch of the data folder.
	fs::remove(ws.dir / "data/models/ships/kestrel/kestrel.sgm");
	// Removing the earlier result first gives the last check its meaning: the file can come back
	// only if the data folder was compiled after all.
	r = ws.Run({ "-b", "no-such-folder" });
	EXPECT_EQ(r.exitCode, 2);
	EXPECT_NE(r.err.find("quorvane: no-such-folder is not a folder"), std::string::npos) << r.err;
	EXPECT_FALSE(ws.Exists("data/models/ships/kestrel/kestrel.sgm"));
}

TEST(Quorvane, SaysWhereItLookedAndWhereItWrote)
{
	Workspace ws;
	auto r = ws.Run({ "-c", "kestrel" });
	EXPECT_EQ(r.exitCode, 0) << r.err;
	EXPECT_NE(r.out.find("quorvane: model 'kestrel' written to " + (ws.dir / "home/.kestrix/binarymodels/models/ships/kestrel/kestrel.sgm")),
		std::string::npos)
		<< r.out;

	// The usage names the folders of this run.
	r = ws.Run({ "-h" });
	EXPECT_NE(r.out.find("batch mode output into " + (ws.dir / "home/.kestrix/binarymodels")), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("models are read from " + (ws.dir / "data/models")), std::string::npos) << r.out;

	// No model anywhere: where it looked, and a failure.
	fs::remove_all(ws.dir / "data/models");
	// Finding nothing counts as a failure, not as an empty success, and the message has to name
	// both places searched: the data folder and the one under the user's home.
	r = ws.Run({ "-b" });
	EXPECT_EQ(r.exitCode, 1);
	EXPECT_NE(r.err.find("quorvane: no model definitions (.model) found in "), std::string::npos) << r.err;
	EXPECT_NE(r.err.find(ws.dir / "data/models"), std::string::npos) << r.err;
	EXPECT_NE(r.err.find(ws.dir / "home/.kestrix/data/models"), std::string::npos) << r.err;
}

// A mesh file that is also the model's collision shape is read twice, the second time without the
// clean-up that turns collapsed triangles into lines: its dropped lines are still told once.
TEST(Quorvane, AMeshFileUsedTwiceIsWarnedAboutOnce)
{
	Workspace ws;
	ws.dir.Write("data/models/self/self.model", "material m\nmesh self.obj\ncollision self.obj\n");
	// Only the first face is a real triangle. The second uses vertex 1 twice and collapses to a
	// line from 1 to 4, and the last entry is a line already, which makes the 2 dropped primitives
	// of the message.
	ws.dir.Write("data/models/self/self.obj",
		"o self\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl m\nf 1/1 2/2 3/3\nf 1/1 1/1 4/3\nl 1 4\n");
	const auto r = ws.Run({ "-c", "self" });
	EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
	// Both streams are searched, so a repeat of the warning counts wherever it is printed.
	const std::string all = r.out + r.err;
	size_t warnings = 0;
	for (size_t at = all.find("fewer than three corners"); at != std::string::npos; at = all.find("fewer than three corners", at + 1))
		++warnings;
	EXPECT_EQ(warnings, 1u) << all;
	EXPECT_NE(all.find("self.obj: mesh self: 2 primitives of fewer than three corners dropped"), std::string::npos) << all;
	EXPECT_TRUE(ws.Exists("home/.kestrix/binarymodels/models/self/self.sgm"));
}
