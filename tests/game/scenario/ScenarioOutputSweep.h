#pragma once
// The scenario tests' output folders, <root>/<scenario>.<process id>, and the sweep that keeps
// their number down. Runs of one build may overlap (two test programs, a developer beside CI), so
// the sweep removes only folders that are both of ended processes and older than the newest few
// of their scenario: the frames of a run that has just finished stay to be looked at, whoever
// runs next.

#include <functional>
#include <string>

namespace Scenario {

	// Folders of ended runs of one scenario kept by the sweep (the newest ones).
	constexpr int kKeptEndedRuns = 3;

	// Whether the process of that id is still there (one of another user counts as there).
	bool ProcessRunning(long pid);

	// Removes the folders <root>/<name>.<pid> of ended processes (running: false) beyond the
	// newest `keep` of them, newest by the folder's modification time (then by name). Folders of
	// running processes, of other scenarios and anything else in root are left alone. Returns
	// how many folders it removed.
	int SweepOutput(const std::string &root, const std::string &name, int keep = kKeptEndedRuns,
		const std::function<bool(long pid)> &running = ProcessRunning);

} // namespace Scenario
