#pragma once
// The process-wide log.
//
// A message (severity, text) is stamped with the UTC time and handed to four sinks, each gated by
// a threshold (a message passes when its severity <= the threshold; graver is smaller):
//   console   "{prefix} {text}", Warning and graver on stderr, the rest on stdout (default Info)
//   listeners the Logger::listeners signal, every severity, on the logging thread
//   log file  "[hh:mm:ss.uuuuuu] {prefix:<8}  {text}" (default Debug)
//   box       a message box (default Error)
//
// Logging is thread-safe (jobs log from worker threads): the sinks are serialised by one lock, and
// a failed console or file write is ignored rather than thrown out of the logging call.
//
// Seams filled by higher layers (core knows neither the user folder nor SDL):
//   SetLogFileOpener   the file system installs a function that opens a log-file name inside the
//                      user folder for writing; Logger::SetLogFile calls it. Without one,
//                      SetLogFile fails and logs the error.
//   SetMessageBoxHandler  the application installs the function that shows a modal box. Without
//                      one, or when the environment variable KESTRIX_NO_MESSAGEBOX is set to a
//                      non-empty value other than "0", a box becomes a line "{title}: {text}" on
//                      standard error.

#include "core/DateTime.h"

#include <fmt/core.h>
#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace Log {

	enum class Severity : int8_t {
		Fatal = -3,
		Error = -2,
		Warning = -1,
		Info = 0,
		Debug = 1,
		Verbose = 2,
	};

	// "Warning:" and so on; throws std::out_of_range for a value outside the table.
	const std::string &GetSeverityPrefix(Severity severity);

	enum class MessageBoxIcon : uint8_t {
		Error,
		Warning,
		Information,
	};

	using MessageBoxHandler = std::function<void(MessageBoxIcon icon, const std::string &title, const std::string &text)>;
	// Returns a FILE* opened for writing (truncated), or null when the file cannot be opened.
	using LogFileOpener = std::function<std::FILE *(const std::string &name)>;

	// Seams of the program ("Log.messageBoxHandler", "Log.logFileOpener"), held under the log's
	// lock since any thread may log; filler names who fills them.
	void SetMessageBoxHandler(const char *filler, MessageBoxHandler handler); // empty: boxes go to stderr
	void SetLogFileOpener(const char *filler, LogFileOpener opener); // empty: SetLogFile always fails
	// Shows a box through the installed handler (blocks until it is closed), or writes it to stderr.
	void ShowMessageBox(MessageBoxIcon icon, const std::string &title, const std::string &text);

	class Logger {
	public:
		Logger();
		~Logger();
		Logger(const Logger &) = delete;
		Logger &operator=(const Logger &) = delete;

		// Stamp with the current time, cut trailing tabs, line feeds, carriage returns and spaces,
		// and write to the sinks.
		void LogLevel(Severity severity, const char *text);
		void LogLevel(Severity severity, const char *text, size_t length);
		void LogLevel(Severity severity, const std::string &text);
		void WriteLog(DateTime time, Severity severity, std::string_view text);

		// Opens name in the user folder (through the opener seam) and makes it the log file; on
		// failure logs an error and keeps the previous file.
		bool SetLogFile(const std::string &name);
		void CloseLogFile(); // stops file logging

		sigc::signal<void, DateTime, Severity, std::string_view> listeners;

		// Set during start-up, before worker threads run.
		Severity consoleThreshold = Severity::Info;
		Severity fileThreshold = Severity::Debug;
		Severity msgboxThreshold = Severity::Error;

	private:
		std::FILE *m_file = nullptr;
		// Recursive so that a listener that logs does not dead-lock its own thread.
		std::recursive_mutex m_mutex;
	};

	Logger &GetLog();

	namespace detail {
		void LogPrintfV(Severity severity, fmt::string_view pattern, fmt::format_args args);
		[[noreturn]] void FatalText(const std::string &text);
		[[noreturn]] void FatalPrintfV(fmt::string_view pattern, fmt::format_args args);
	} // namespace detail

	// {fmt} forms. No message box of their own (the box sink still applies).
	template <typename... Args>
	void LogLevel(Severity severity, fmt::format_string<Args...> pattern, Args &&...args)
	{
		GetLog().LogLevel(severity, fmt::vformat(pattern, fmt::make_format_args(args...)));
	}
	template <typename... Args>
	void Info(fmt::format_string<Args...> pattern, Args &&...args)
	{
		LogLevel(Severity::Info, pattern, std::forward<Args>(args)...);
	}
	template <typename... Args>
	void Debug(fmt::format_string<Args...> pattern, Args &&...args)
	{
		LogLevel(Severity::Debug, pattern, std::forward<Args>(args)...);
	}
	template <typename... Args>
	void Verbose(fmt::format_string<Args...> pattern, Args &&...args)
	{
		LogLevel(Severity::Verbose, pattern, std::forward<Args>(args)...);
	}
	template <typename... Args>
	void Warning(fmt::format_string<Args...> pattern, Args &&...args)
	{
		LogLevel(Severity::Warning, pattern, std::forward<Args>(args)...);
	}
	template <typename... Args>
	void Error(fmt::format_string<Args...> pattern, Args &&...args)
	{
		LogLevel(Severity::Error, pattern, std::forward<Args>(args)...);
	}

	// printf forms ("%s", "%d", "%.2f"), type-safe through {fmt}'s printf implementation; at
	// exactly Warning a "Kestrix warning" box follows the log line.
	template <typename... Args>
	void LogPrintf(Severity severity, fmt::string_view pattern, const Args &...args)
	{
		detail::LogPrintfV(severity, pattern, fmt::make_format_args(args...));
	}

	// Log at Fatal, show a "Fatal Error" box and exit with status 1.
	template <typename... Args>
	[[noreturn]] void Fatal(fmt::format_string<Args...> pattern, Args &&...args)
	{
		detail::FatalText(fmt::vformat(pattern, fmt::make_format_args(args...)));
	}
	// printf form of Fatal, with a "Kestrix error" box.
	template <typename... Args>
	[[noreturn]] void FatalPrintf(fmt::string_view pattern, const Args &...args)
	{
		detail::FatalPrintfV(pattern, fmt::make_format_args(args...));
	}

} // namespace Log
