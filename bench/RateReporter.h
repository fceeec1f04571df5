#pragma once
// The benchmarks' reporter: prints as usual and keeps each run's items per second for the
// program's closing table of ratios, keyed by the run's name.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RateReporter : public benchmark::ConsoleReporter {
public:
	void ReportRuns(const std::vector<Run> &runs) override
	{
		ConsoleReporter::ReportRuns(runs);
		// With --benchmark_repetitions the median stands for the case; else the single run.
		for (const Run &run : runs) {
			auto found = run.counters.find("items_per_second");
			if (found == run.counters.end())
				continue;
			// A fixed step count shows in the name ("/iterations:180"); the table keys on the rest.
			std::string name = run.run_name.str();
			if (const size_t at = name.find("/iterations:"); at != std::string::npos)
				name.erase(at);
			if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
				medians[name] = found->second.value;
			else if (run.run_type == Run::RT_Iteration)
				rates[name] = found->second.value;
		}
		for (const auto &[name, rate] : medians)
			rates[name] = rate;
	}
	std::map<std::string, double> rates, medians;
};
