/*
 * Thins out the output folders of ended runs. The sweep first gathers one scenario's folders whose
 * process is gone, then sorts them newest first and deletes those past the kept count, so nothing
 * is deleted while the root is still being listed.
 */
#include "ScenarioOutputSweep.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <vector>

#include <unistd.h>

bool Scenario::ProcessRunning(long pid)
{
	// Signal 0 only tests for the process, and EPERM means it exists under another user. Ids of
	// zero or below are refused first, as kill would take them for process groups.
	return pid > 0 && (pid == long(getpid()) || kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

int Scenario::SweepOutput(const std::string &root, const std::string &name, int keep, const std::function<bool(long pid)> &running)
{
	struct Ended {
		std::filesystem::file_time_type time;
		std::string file;
		std::filesystem::path path;
	};
	std::vector<Ended> ended;
	std::error_code ec;
	const std::string prefix = name + ".";
	for (const auto &entry : std::filesystem::directory_iterator(root, ec)) {
		const std::string file = entry.path().filename().string();
		if (file.rfind(prefix, 0) != 0 || file.size() == prefix.size() ||
			file.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
			continue;
		std::error_code isDir;
		if (!entry.is_directory(isDir))
			continue;
		const long pid = std::atol(file.c_str() + prefix.size());
		if (pid <= 0 || running(pid))
			continue;
		std::error_code timeError;
		const auto time = std::filesystem::last_write_time(entry.path(), timeError);
		// A folder whose time can't be read counts as the oldest, so it is the first to fall
		// outside the kept ones.
		ended.push_back({ timeError ? std::filesystem::file_time_type::min() : time, file, entry.path() });
	}
	std::sort(ended.begin(), ended.end(), [](const Ended &a, const Ended &b) { return std::tie(a.time, a.file) > std::tie(b.time, b.file); });
	int removed = 0;
	for (size_t i = size_t(std::max(keep, 0)); i < ended.size(); ++i) {
		std::error_code removeError;
		// On an error remove_all returns the largest count value, so the count alone would pass
		// for success.
		if (std::filesystem::remove_all(ended[i].path, removeError) > 0 && !removeError)
			++removed;
	}
	return removed;
}
