/*
 * Runs a file chooser as a child process and collects the paths it prints. The constructor spawns
 * it with stdout joined to a pipe; each Poll drains that pipe and tests for exit without waiting,
 * and the poll that sees the exit has Finish turn the text into results. A failed start sets the
 * finished flag at once, so callers poll the same way whatever happened.
 */
#include "editor/FileDialog.h"

#include "core/Log.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace Editor;

namespace {
	constexpr const char *CHOOSER = "zenity";
	constexpr int EXIT_NOT_FOUND = 127; // the usual status of a program that could not be run
} // namespace

FileDialog::FileDialog(Kind kind, const std::string &title, const std::string &startDir, const std::vector<Filter> &filters)
{
	m_args = { CHOOSER, "--file-selection", "--title=" + title };
	if (kind == Kind::Save)
		m_args.insert(m_args.end(), { "--save", "--confirm-overwrite" });
	if (!startDir.empty())
		// A trailing "/" makes the chooser open the folder rather than preselect a file named so.
		m_args.push_back("--filename=" + startDir + (startDir.back() == '/' ? "" : "/"));
	for (const Filter &f : filters)
		m_args.push_back("--file-filter=" + f.name + " | " + f.patterns);

	int fds[2];
	// Close-on-exec keeps both pipe ends out of the chooser; the dup2 below gives it a stdout copy
	// without that flag.
	if (pipe2(fds, O_CLOEXEC) != 0) {
		Log::Warning("File dialog: could not create a pipe ({}); treated as cancelled.", std::strerror(errno));
		m_finished = true;
		return;
	}

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
	posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

	// These pointers refer to the strings inside m_args, which must stay unchanged until the spawn
	// call returns.
	std::vector<char *> argv;
	for (std::string &a : m_args)
		argv.push_back(a.data());
	argv.push_back(nullptr);

	int err = posix_spawnp(&m_pid, CHOOSER, &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	// The parent must drop its write end, or reading would never reach end of file.
	close(fds[1]);

	if (err != 0) {
		close(fds[0]);
		m_pid = -1;
		m_finished = true;
		if (err == ENOENT)
			Log::Warning("File dialog: \"{}\" was not found; no file chosen.", CHOOSER);
		else
			Log::Warning("File dialog: \"{}\" could not be started ({}); no file chosen.", CHOOSER, std::strerror(err));
		return;
	}
	m_pipe = fds[0];
	fcntl(m_pipe, F_SETFL, fcntl(m_pipe, F_GETFL) | O_NONBLOCK);
}

FileDialog::~FileDialog()
{
	// The pid is positive only while the child has not been reaped. The wait blocks until it has
	// ended, so no zombie remains, and starts over when a signal interrupts it.
	if (m_pid > 0) {
		kill(m_pid, SIGTERM);
		int status;
		while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
		}
	}
	if (m_pipe >= 0)
		close(m_pipe);
}

void FileDialog::ReadAvailable()
{
	char buf[4096];
	while (m_pipe >= 0) {
		ssize_t n = read(m_pipe, buf, sizeof(buf));
		if (n > 0) {
			m_output.append(buf, size_t(n));
		} else if (n == 0) {
			close(m_pipe);
			m_pipe = -1;
		} else if (errno != EINTR) {
			break; // EAGAIN: nothing more for now
		}
	}
}

bool FileDialog::Poll()
{
	if (m_finished)
		return true;
	// Draining on each poll also keeps the chooser from blocking on a full pipe, which would stop
	// it from exiting.
	ReadAvailable();
	int status = 0;
	pid_t r = waitpid(m_pid, &status, WNOHANG);
	if (r == 0)
		return false;
	if (r < 0) {
		Log::Warning("File dialog: lost the chooser process ({}); no file chosen.", std::strerror(errno));
		// A negative status makes Finish take the failure branch.
		status = -1;
	}
	m_pid = -1;
	// The child has ended, so all it wrote is in the pipe. Still read without blocking: a process
	// it left behind may hold the pipe open.
	ReadAvailable();
	Finish(status);
	return true;
}

void FileDialog::Finish(int status)
{
	m_finished = true;
	// The exit code counts only after a normal exit: a chooser ended by a signal gives -1 and is
	// reported as failed.
	int code = (status >= 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
	if (code == 0) {
		// One path per line, the last newline being optional: "/a\n/b\n" gives "/a" from 0 to 2,
		// "/b" from 3 to 5, then start is 6, the size, and the loop ends.
		size_t start = 0;
		while (start < m_output.size()) {
			size_t end = m_output.find('\n', start);
			if (end == std::string::npos)
				end = m_output.size();
			std::string line = m_output.substr(start, end - start);
			if (!line.empty() && line.back() == '\r')
				line.pop_back();
			if (!line.empty())
				m_result.push_back(std::move(line));
			start = end + 1;
		}
		if (m_result.empty())
			Log::Info("File dialog: no file chosen.");
	} else if (code == 1) {
		Log::Info("File dialog: cancelled.");
	} else if (code == EXIT_NOT_FOUND) {
		Log::Warning("File dialog: \"{}\" was not found; no file chosen.", CHOOSER);
	} else {
		Log::Warning("File dialog: \"{}\" failed (status {}); no file chosen.", CHOOSER, code);
	}
}
