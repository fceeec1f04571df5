#pragma once
// A native file chooser run as a child process (zenity), polled once per frame without blocking.
// The program is started with an argument vector, never through a shell. A cancelled dialog, a
// missing or failing chooser program all end as "no file chosen", each with a log line.

#include <string>
#include <sys/types.h>
#include <vector>

namespace Editor {

	class FileDialog {
	public:
		enum class Kind {
			Open,
			Save,
		};
		struct Filter {
			std::string name; // "JSON System Definition (.json)"
			std::string patterns; // "*.json", several separated by spaces
		};

		// Starts the chooser at once. startDir may be empty.
		FileDialog(Kind kind, const std::string &title, const std::string &startDir, const std::vector<Filter> &filters);
		// A chooser still running is ended and reaped.
		~FileDialog();
		FileDialog(const FileDialog &) = delete;
		FileDialog &operator=(const FileDialog &) = delete;

		// Reads what the chooser wrote and checks whether it ended; true once it has.
		bool Poll();
		bool IsFinished() const { return m_finished; }
		// The chosen files; empty while running and when nothing was chosen.
		const std::vector<std::string> &GetResult() const { return m_result; }
		// The argument vector the chooser was started with (argv[0] first).
		const std::vector<std::string> &GetArguments() const { return m_args; }

	private:
		void Finish(int status);
		void ReadAvailable();

		std::vector<std::string> m_args;
		std::vector<std::string> m_result;
		std::string m_output;
		pid_t m_pid = -1;
		int m_pipe = -1;
		bool m_finished = false;
	};

} // namespace Editor
