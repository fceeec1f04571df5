#pragma once
// Runs a program as a child process with an argument vector (no shell), for tests of whole
// programs and of behaviour fixed at process start-up (folders chosen from the environment).

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

	struct ProcessResult {
		int exitCode = -1; // exit status, or 128 + signal number when killed by a signal
		std::string out; // everything written to standard output
		std::string err; // everything written to standard error
	};

	struct ProcessOptions {
		std::string workingDir; // empty: the current one
		std::map<std::string, std::optional<std::string>> env; // set (value) or unset (nullopt)
	};

	// Runs argv[0] (searched in PATH when it has no slash) with argv; standard input is empty.
	ProcessResult RunProcess(const std::vector<std::string> &argv, const ProcessOptions &options = {});

	// This test program's own file.
	std::string SelfPath();

	// Runs one test of this program (its full name, "Suite.Test"; disabled ones too: a child's
	// side of a test) in a process of its own.
	ProcessResult RunOwnTest(const std::string &test, const ProcessOptions &options = {});

	// Runs fn in a forked child and returns its exit status and output; fn's return value is the
	// exit status. For code whose state is fixed once per process.
	ProcessResult RunInChild(const std::function<int()> &fn, const ProcessOptions &options = {});

} // namespace TestSupport
