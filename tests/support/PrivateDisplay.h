#pragma once
// A virtual X server of one child process's own. Games that run beside each other on one display
// share its pointer and stack their windows: a pointer moved by one lands in another's window.
// A child that runs beside the others (the undrawn scenarios) is given a display of its own.

#include <string>

#include <sys/types.h>

namespace TestSupport {

	class PrivateDisplay {
	public:
		// Starts Xvfb (argument vector, no shell), which picks a free display number and tells it
		// through a pipe; throws std::runtime_error naming the failure when it does not start.
		PrivateDisplay();
		~PrivateDisplay();
		PrivateDisplay(const PrivateDisplay &) = delete;
		PrivateDisplay &operator=(const PrivateDisplay &) = delete;

		// The value for DISPLAY, ":<number>".
		const std::string &Name() const { return m_name; }

	private:
		pid_t m_pid = -1;
		std::string m_name;
	};

} // namespace TestSupport
