#include "PrivateDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

	PrivateDisplay::PrivateDisplay()
	{
		int fds[2];
		if (pipe2(fds, O_CLOEXEC) != 0)
			throw std::runtime_error("a private display: pipe failed");
		std::fflush(nullptr);
		m_pid = fork();
		if (m_pid < 0) {
			close(fds[0]);
			close(fds[1]);
			throw std::runtime_error("a private display: fork failed");
		}
		if (m_pid == 0) {
			// A test killed at its time limit runs no destructor: the server then goes with it.
			prctl(PR_SET_PDEATHSIG, SIGTERM);
			const int devNull = open("/dev/null", O_RDWR);
			dup2(devNull, 0);
			dup2(devNull, 1);
			dup2(devNull, 2);
			// The server writes its display number to descriptor 3 once it accepts clients.
			if (fds[1] == 3)
				fcntl(3, F_SETFD, 0);
			else
				dup2(fds[1], 3);
			execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1600x900x24", "-nolisten", "tcp", static_cast<char *>(nullptr));
			_exit(127);
		}
		close(fds[1]);
		// Read to the end of the line, or to the end of the pipe when the server could not start
		// (its exit closes the pipe's other end).
		std::string number;
		char c;
		for (;;) {
			const ssize_t n = read(fds[0], &c, 1);
			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0 || c == '\n')
				break;
			number += c;
		}
		close(fds[0]);
		if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
			kill(m_pid, SIGTERM);
			int status = 0;
			waitpid(m_pid, &status, 0);
			m_pid = -1;
			throw std::runtime_error("a private display: Xvfb did not start (exit status " +
				std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")");
		}
		m_name = ":" + number;
	}

	PrivateDisplay::~PrivateDisplay()
	{
		if (m_pid <= 0)
			return;
		kill(m_pid, SIGTERM);
		int status = 0;
		while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
		}
	}

} // namespace TestSupport
