/*
 * Runs code in a forked child and gathers its exit status and both output streams. Every runner
 * ends in ForkAndCollect: RunOwnTest goes through RunProcess, which replaces the child with a
 * program, while RunInChild calls a function in the fork itself. Options are applied inside the
 * child, so the parent's environment and working folder stay as they were.
 */
#include "support/Process.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

	namespace {

		// A folder that cannot be entered ends the child with status 126, before the program or
		// function starts.
		void ApplyOptions(const ProcessOptions &options)
		{
			for (const auto &[name, value] : options.env) {
				if (value)
					setenv(name.c_str(), value->c_str(), 1);
				else
					unsetenv(name.c_str());
			}
			if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0)
				_exit(126);
		}

		// Forks; the child wires its output to two pipes and runs child(); the parent collects both.
		ProcessResult ForkAndCollect(const std::function<int()> &child)
		{
			int outPipe[2], errPipe[2];
			if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
				throw std::runtime_error("pipe failed");
			// Text still buffered at the fork would be copied into the child and written a second
			// time by its flush.
			std::fflush(nullptr);
			const pid_t pid = fork();
			if (pid < 0)
				throw std::runtime_error("fork failed");
			if (pid == 0) {
				const int devNull = open("/dev/null", O_RDONLY);
				dup2(devNull, 0);
				dup2(outPipe[1], 1);
				dup2(errPipe[1], 2);
				close(outPipe[0]);
				close(errPipe[0]);
				const int rc = child();
				std::fflush(nullptr);
				_exit(rc);
			}
			// While the parent holds a write end, read never reports end of file and the loop
			// would not finish.
			close(outPipe[1]);
			close(errPipe[1]);

			ProcessResult result;
			pollfd fds[2] = { { outPipe[0], POLLIN, 0 }, { errPipe[0], POLLIN, 0 } };
			std::string *sinks[2] = { &result.out, &result.err };
			int open = 2;
			// Both pipes are drained together, since a child blocks once a pipe nobody reads is
			// full.
			while (open > 0) {
				if (poll(fds, 2, -1) < 0)
					break;
				for (int i = 0; i < 2; ++i) {
					if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
						continue;
					char buf[65536];
					const ssize_t n = read(fds[i].fd, buf, sizeof(buf));
					if (n > 0) {
						sinks[i]->append(buf, size_t(n));
					} else {
						close(fds[i].fd);
						// poll skips negative descriptors.
						fds[i].fd = -1;
						--open;
					}
				}
			}
			int status = 0;
			waitpid(pid, &status, 0);
			// A child killed by signal 9 gives 128 + 9 = 137.
			result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
			return result;
		}

	} // namespace

	ProcessResult RunProcess(const std::vector<std::string> &argv, const ProcessOptions &options)
	{
		return ForkAndCollect([&]() -> int {
			ApplyOptions(options);
			std::vector<char *> args;
			for (const std::string &a : argv)
				args.push_back(const_cast<char *>(a.c_str()));
			args.push_back(nullptr);
			execvp(args[0], args.data());
			std::perror(args[0]);
			return 127;
		});
	}

	std::string SelfPath()
	{
		char buf[PATH_MAX];
		const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
		return n > 0 ? std::string(buf, size_t(n)) : std::string();
	}

	ProcessResult RunOwnTest(const std::string &test, const ProcessOptions &options)
	{
		return RunProcess({ SelfPath(), "--gtest_also_run_disabled_tests", "--gtest_filter=" + test }, options);
	}

	ProcessResult RunInChild(const std::function<int()> &fn, const ProcessOptions &options)
	{
		return ForkAndCollect([&]() -> int {
			ApplyOptions(options);
			return fn();
		});
	}

} // namespace TestSupport
