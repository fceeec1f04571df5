#pragma once
// Behaviour fixed when a process starts (the user and data folders chosen from the environment,
// the first job id) needs a fresh process for each case. A test program registers named scenarios;
// RunScenario starts the same program again with KX_TEST_SCENARIO=<name>, and that process runs
// the scenario instead of its tests, after every static object has been built, and exits with the
// scenario's return value.

#include "support/Process.h"

#include <functional>
#include <string>

namespace TestSupport {

	class Scenario {
	public:
		// Registers fn under name; declare as a namespace-scope static in the test file.
		Scenario(const std::string &name, std::function<int()> fn);
	};

	// Runs this test program again as scenario name, with options' environment and folder; the
	// result's out holds only what the scenario wrote.
	ProcessResult RunScenario(const std::string &name, const ProcessOptions &options = {});

} // namespace TestSupport
