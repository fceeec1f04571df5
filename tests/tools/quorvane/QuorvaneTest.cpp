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
			fs::copy(std::string(KX_SOURCE_DIR) + "/data", dir / "data", fs::copy_options::recursive);
			dir.MakeDir("home/.kestrix");
		}
		TestSupport::ProcessResult Run(const std::vector<std::string> &args) const
		{
			std::vector<std::string> argv { QUORVANE_PATH };
			argv.insert(argv.end(), args.begin(), args.end());
			TestSupport::ProcessOptions opt;
			opt.workingDir = dir.Path();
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
		EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
	}
}

TEST(Quorvane, ParseMode)
{
	using Quorvane::Mode;
	const std::pair<const char *, Mode> cases[] = {
		{ "-c", Mode::COMPILE }, { "/compile", Mode::COMPILE }, { "-b", Mode::BATCH }, { "/batch", Mode::BATCH },
		{ "-h", Mode::HELP }, { "/?", Mode::HELP }, { "-help", Mode::HELP }, { "-v", Mode::VERSION },
		{ "c", Mode::UNKNOWN }, { "--compile", Mode::UNKNOWN }, { "-", Mode::UNKNOWN }, { "", Mode::UNKNOWN },
	};
	for (const auto &c : cases) EXPECT_EQ(Quorvane::ParseMode(c.first), c.second) << c.first;
}

TEST(Quorvane, CompilesOneModelInPlaceAndUnderTheUserFolder)
{
	Workspace ws;
	auto r = ws.Run({ "/c", "kestrel" });
	EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
	EXPECT_TRUE(ws.Exists("home/.kestrix/binarymodels/models/ships/kestrel/kestrel.sgm")) << r.out;
	EXPECT_FALSE(ws.Exists("data/models/ships/kestrel/kestrel.sgm"));

	r = ws.Run({ "-compile", "kestrel", "inplace" });
	EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
	EXPECT_TRUE(ws.Exists("data/models/ships/kestrel/kestrel.sgm"));
	EXPECT_TRUE(ws.dir.Read("data/models/ships/kestrel/kestrel.sgm") == ws.dir.Read("home/.kestrix/binarymodels/models/ships/kestrel/kestrel.sgm"));

	r = ws.Run({ "-c", "no_such_model" });
	EXPECT_EQ(r.exitCode, 1);
	EXPECT_NE(r.err.find("'no_such_model'"), std::string::npos) << r.err;
}

TEST(Quorvane, BatchGoesOnPastAFailedModel)
{
	Workspace ws;
	ws.dir.Write("data/models/broken/broken.model", "material m\nmesh missing.obj\n");
	auto r = ws.Run({ "-b", "inplace" });
	EXPECT_EQ(r.exitCode, 1);
	// Every model of the data folder is counted: the project's own and the broken one.
	size_t models = 0;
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
