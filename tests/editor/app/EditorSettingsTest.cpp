// The editor's settings file and its dump output in a scratch user folder that a hostile or
// damaged setup could leave behind: pipes, device nodes, links, folders, values out of range.
#include "EditorProcess.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {
	const std::string kEditor = std::string(KX_BINARY_DIR) + "/src/editor/app/editor";

	bool IsType(const std::string &path, mode_t type)
	{
		struct stat st;
		return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
	}

	class EditorSettings : public ::testing::Test {
	protected:
		TestSupport::TempDir home;
		const std::string user = home / "kestrix";

		void SetUp() override { home.MakeDir("kestrix"); }

		TestSupport::ProcessResult Dump(const std::string &output)
		{
			TestSupport::ProcessOptions options = EditorProcessOptions(home.Path());
			options.env["KESTRIX_NO_MESSAGEBOX"] = "1";
			return TestSupport::RunProcess({ kEditor, "--dump", "5", "5", "0", "0", "--output=" + output }, options);
		}
		std::string Log() const { return home.Read("kestrix/editor.txt").value_or(""); }
	};

	int Occurrences(const std::string &text, const std::string &part)
	{
		int n = 0;
		for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
			++n;
		return n;
	}
} // namespace

// An existing editor.ini is the user's: it is read and never written at start-up, whatever it
// holds, and whatever stands in its place is left as it was (a pipe does not hold the start).
TEST_F(EditorSettings, AnExistingSettingsFileIsNeverRewrittenAtStartUp)
{
	const std::string ini = user + "/editor.ini";
	const std::string text = "# mine\nLang=\nWorkerThreads=1\n\n";
	int reader = -1;
	struct Case {
		const char *name;
		std::function<bool()> make;
		std::function<bool()> unchanged;
	};
	const Case cases[] = {
		{ "a file with comments and an empty key", [&] { return !home.Write("kestrix/editor.ini", text).empty(); },
			[&] { return home.Read("kestrix/editor.ini") == text; } },
		{ "a pipe", [&] { return mkfifo(ini.c_str(), 0644) == 0; }, [&] { return IsType(ini, S_IFIFO); } },
		// Someone reads the pipe: the settings must not be written into it either.
		{ "a pipe with a reader",
			[&] { return mkfifo(ini.c_str(), 0644) == 0 && (reader = open(ini.c_str(), O_RDONLY | O_NONBLOCK)) >= 0; },
			[&] {
				char buf[64];
				const ssize_t got = read(reader, buf, sizeof buf);
				close(reader);
				return got <= 0 && IsType(ini, S_IFIFO);
			} },
		{ "a folder", [&] { return mkdir(ini.c_str(), 0755) == 0; }, [&] { return IsType(ini, S_IFDIR); } },
		// As a link to the system's zero device would be, but to a node of the test's own.
		{ "a link to a device",
			[&] { return mknod((home / "zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0 && symlink((home / "zero").c_str(), ini.c_str()) == 0; },
			[&] { return IsType(ini, S_IFLNK) && IsType(home / "zero", S_IFCHR); } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		if (!c.make()) {
			EXPECT_EQ(c.name, std::string("a link to a device")) << "could not make it: " << std::strerror(errno);
			continue;
		}
		const TestSupport::ProcessResult r = Dump(home / "out.json");
		EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
		EXPECT_TRUE(nlohmann::json::accept(home.Read("out.json").value_or(""))) << "the dump still runs";
		EXPECT_TRUE(c.unchanged());
		unlink(ini.c_str());
		rmdir(ini.c_str());
	}
}

// Values no machine can honour are held to what this one can do, with one warning that names the
// key, instead of ending the start (a dump included).
TEST_F(EditorSettings, AWorkerCountBeyondTheMachineIsClampedWithOneWarning)
{
	for (const char *value : { "100000", "-5" }) {
		SCOPED_TRACE(value);
		home.Write("kestrix/editor.ini", std::string("WorkerThreads=") + value + "\n");
		const TestSupport::ProcessResult r = Dump(home / "out.json");
		EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
		EXPECT_TRUE(nlohmann::json::accept(home.Read("out.json").value_or("")));
		EXPECT_EQ(Occurrences(Log(), std::string("Setting WorkerThreads = ") + value + " is out of range"), 1) << Log();
		EXPECT_EQ(home.Read("kestrix/editor.ini"), std::string("WorkerThreads=") + value + "\n");
	}
}

// The dump's output is written through a pipe or a device and through a link to a file; it never
// replaces any of them, and a pipe that nobody reads is refused at once.
TEST_F(EditorSettings, TheDumpWritesThroughPipesDevicesAndLinksWithoutReplacingThem)
{
	ASSERT_EQ(mkfifo((home / "pipe").c_str(), 0644), 0);
	TestSupport::ProcessResult r = Dump(home / "pipe");
	EXPECT_NE(r.exitCode, 0);
	EXPECT_NE((r.out + r.err + Log()).find("Could not open file " + home / "pipe"), std::string::npos) << r.out << r.err;
	EXPECT_TRUE(IsType(home / "pipe", S_IFIFO));

	home.Write("kept/system.json", "old\n");
	ASSERT_EQ(symlink("kept/system.json", (home / "link.json").c_str()), 0);
	r = Dump(home / "link.json");
	EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
	EXPECT_TRUE(IsType(home / "link.json", S_IFLNK));
	const nlohmann::json dumped = nlohmann::json::parse(home.Read("kept/system.json").value_or("null"), nullptr, false);
	EXPECT_EQ(dumped["sector"], nlohmann::json::array({ 5, 5, 0 }));

	if (mknod((home / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
		GTEST_SKIP() << "device nodes cannot be made here: " << std::strerror(errno);
	const int probe = open((home / "null").c_str(), O_WRONLY);
	if (probe < 0)
		GTEST_SKIP() << "device nodes cannot be opened in this folder: " << std::strerror(errno);
	close(probe);
	r = Dump(home / "null");
	EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
	EXPECT_TRUE(IsType(home / "null", S_IFCHR));
}
