#include "support/ChildScenario.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unistd.h>

namespace TestSupport {

	namespace {

		std::map<std::string, std::function<int()>> &Registry()
		{
			static std::map<std::string, std::function<int()>> scenarios;
			return scenarios;
		}

		// The test framework prints its banner before the scenario runs; the scenario's own output
		// starts after this line.
		constexpr char kOutputStart[] = "--- scenario output ---\n";

		// Runs before any test, once main has started; a scenario process never reaches the tests.
		class ScenarioRunner : public ::testing::Environment {
		public:
			void SetUp() override
			{
				const char *name = std::getenv("KX_TEST_SCENARIO");
				if (!name)
					return;
				std::fputs(kOutputStart, stdout);
				int status = 2;
				auto it = Registry().find(name);
				if (it != Registry().end())
					status = it->second();
				else
					std::fprintf(stderr, "no test scenario named '%s'\n", name);
				std::fflush(nullptr);
				std::_Exit(status);
			}
		};

	} // namespace

	Scenario::Scenario(const std::string &name, std::function<int()> fn)
	{
		static ::testing::Environment *const runner = ::testing::AddGlobalTestEnvironment(new ScenarioRunner);
		(void)runner;
		Registry()[name] = std::move(fn);
	}

	ProcessResult RunScenario(const std::string &name, const ProcessOptions &options)
	{
		ProcessOptions withName = options;
		withName.env["KX_TEST_SCENARIO"] = name;
		ProcessResult result = RunProcess({ SelfPath() }, withName);
		const size_t start = result.out.find(kOutputStart);
		if (start != std::string::npos)
			result.out.erase(0, start + sizeof(kOutputStart) - 1);
		return result;
	}

} // namespace TestSupport
