#pragma once
// The user folder is chosen from HOME before main runs, so a test program that writes into it
// (saved games, files scripts create) runs itself again with HOME set to a temporary folder,
// before the first test: nothing touches the real user folder, and every run starts empty. The
// temporary folder is removed when the tests end.
//
// A test program opts in with one line at namespace scope:
//     static const bool kFresh = TestSupport::RunInFreshUserFolder();
// (a name of its own in each file of the program: the test programs are unity builds, whose files
// of one group share a scope).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace TestSupport {

	class FreshUserFolderEnv : public ::testing::Environment {
	public:
		void SetUp() override
		{
			if (const char *home = std::getenv(kMarker)) {
				m_home = home;
				return;
			}
			const char *base = std::getenv("TMPDIR");
			std::string home = std::string(base && *base ? base : "/tmp") + "/kxhome.XXXXXX";
			if (!mkdtemp(home.data()))
				return; // the tests run where they are; FileSystem paths show it
			std::error_code ec;
			std::filesystem::create_directory(home + "/.kestrix", ec);
			std::ifstream in("/proc/self/cmdline", std::ios::binary);
			const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
			std::vector<std::string> args;
			for (size_t at = 0; at < cmdline.size();) {
				const size_t end = cmdline.find('\0', at);
				args.push_back(cmdline.substr(at, end - at));
				at = end == std::string::npos ? cmdline.size() : end + 1;
			}
			std::vector<char *> argv;
			for (std::string &arg : args)
				argv.push_back(arg.data());
			argv.push_back(nullptr);
			setenv("HOME", home.c_str(), 1);
			unsetenv("XDG_DATA_HOME");
			setenv(kMarker, home.c_str(), 1);
			std::fflush(nullptr);
			execv("/proc/self/exe", argv.data());
			std::perror("re-running the tests in a fresh user folder");
			std::_Exit(3);
		}

		void TearDown() override
		{
			std::error_code ec;
			if (!m_home.empty())
				std::filesystem::remove_all(m_home, ec);
		}

	private:
		static constexpr const char *kMarker = "KX_FRESH_USER_HOME";
		std::string m_home;
	};

	inline bool RunInFreshUserFolder()
	{
		::testing::AddGlobalTestEnvironment(new FreshUserFolderEnv());
		return true;
	}

} // namespace TestSupport
