#include "core/Log.h"
#include "core/LogFile.h"
#include "core/Seam.h"

#include <fmt/args.h>
#include <fmt/printf.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>
#include <type_traits>

namespace Log {

	namespace {

		std::mutex s_seamMutex;

		// A function seam read from any thread: a copy is taken under the lock.
		template <typename Function>
		class LockedSeam : public SeamBase {
		public:
			using SeamBase::SeamBase;
			void Fill(const char *filler, Function function)
			{
				std::lock_guard<std::mutex> lock(s_seamMutex);
				m_function = std::move(function);
				SetFiller(m_function ? filler : "");
			}
			Function Get() const
			{
				std::lock_guard<std::mutex> lock(s_seamMutex);
				return m_function;
			}
			bool IsFilled() const override { return bool(Get()); }

		private:
			Function m_function;
		};

		// The editor's dump run empties it on purpose: its boxes go to standard error.
		LockedSeam<MessageBoxHandler> s_messageBoxHandler { "Log.messageBoxHandler", Seams::Game };
		LockedSeam<LogFileOpener> s_logFileOpener { "Log.logFileOpener", Seams::Game | Seams::Editor };
		std::string s_logFileName; // of the process-wide log; guarded by s_seamMutex

		bool MessageBoxesDisabled()
		{
			const char *value = std::getenv("KESTRIX_NO_MESSAGEBOX");
			return value && *value && std::string_view(value) != "0";
		}

		bool IsTrailingSpace(char c)
		{
			return c == ' ' || c == '\t' || c == '\n' || c == '\r';
		}

		// A failed write to the console or the log file is not the caller's problem: the log is
		// called from destructors and worker threads where an exception would end the program.
		void WriteLine(std::FILE *stream, const std::string &line)
		{
			std::fwrite(line.data(), 1, line.size(), stream);
			std::fflush(stream);
		}

		std::string_view LineEnd(std::string_view text)
		{
			return (!text.empty() && text.back() == '\n') ? "" : "\n";
		}

		// {fmt}'s printf engine needs its own argument type; builtin values carry over as they are
		// and user types with a formatter are passed as their "{}" text.
		std::string FormatPrintf(fmt::string_view pattern, fmt::format_args args)
		{
			fmt::dynamic_format_arg_store<fmt::printf_context> store;
			for (int i = 0;; ++i) {
				const fmt::basic_format_arg<fmt::format_context> arg = args.get(i);
				if (!arg)
					break;
				fmt::visit_format_arg(
					[&](auto value) {
						using V = decltype(value);
						if constexpr (std::is_same_v<V, fmt::monostate>) {
						} else if constexpr (std::is_same_v<V, fmt::basic_format_arg<fmt::format_context>::handle>) {
							store.push_back(fmt::vformat("{}", fmt::format_args(&arg, 1)));
						} else {
							store.push_back(value);
						}
					},
					arg);
			}
			try {
				return fmt::vsprintf(pattern, fmt::basic_format_args<fmt::printf_context>(store));
			} catch (const fmt::format_error &e) {
				// A pattern that does not match its arguments is a programming error, but losing
				// the message (or the thread) over it helps nobody.
				return fmt::format("{} (bad log pattern: {})", std::string_view(pattern.data(), pattern.size()), e.what());
			}
		}

		// The thread that is ending the process, once one is.
		std::atomic<bool> s_ending { false };
		thread_local bool t_ending = false;

		// A fatal error ends the process here and nowhere else. std::exit would run the static
		// destructors and at-exit handlers while the state that failed (and other threads) is
		// still live: a destructor that reported its own fault came back here and called exit a
		// second time, which is undefined and was seen to spin forever. So the message is logged
		// and flushed, and the process ends at once with status 1. A second fatal error, on this
		// thread (from the box handler or a log listener) or on another one, adds nothing: the
		// first one is the message the user sees.
		[[noreturn]] void EndProcess(const std::string &text, const char *title)
		{
			if (t_ending || s_ending.exchange(true)) {
				if (!t_ending) {
					// Another thread is ending the process; it may be showing its box. Wait for it
					// without spinning.
					for (;;)
						std::this_thread::sleep_for(std::chrono::seconds(1));
				}
				std::fflush(nullptr);
				std::_Exit(1);
			}
			t_ending = true;
			GetLog().LogLevel(Severity::Fatal, text);
			ShowMessageBox(MessageBoxIcon::Error, title, text);
			GetLog().CloseLogFile();
			std::fflush(nullptr);
			std::_Exit(1);
		}

	} // namespace

	const std::string &GetSeverityPrefix(Severity severity)
	{
		// Built on first use: static objects of other files may log while they are constructed.
		static const std::map<Severity, std::string> prefixes = {
			{ Severity::Fatal, "Fatal:" },
			{ Severity::Error, "Error:" },
			{ Severity::Warning, "Warning:" },
			{ Severity::Info, "Info:" },
			{ Severity::Debug, "Debug:" },
			{ Severity::Verbose, "Verbose:" },
		};
		return prefixes.at(severity);
	}

	void SetMessageBoxHandler(const char *filler, MessageBoxHandler handler)
	{
		s_messageBoxHandler.Fill(filler, std::move(handler));
	}

	void SetLogFileOpener(const char *filler, LogFileOpener opener)
	{
		s_logFileOpener.Fill(filler, std::move(opener));
	}

	void ShowMessageBox(MessageBoxIcon icon, const std::string &title, const std::string &text)
	{
		const MessageBoxHandler handler = s_messageBoxHandler.Get();
		if (!handler || MessageBoxesDisabled()) {
			WriteLine(stderr, fmt::format("{}: {}{}", title, text, LineEnd(text)));
			return;
		}
		handler(icon, title, text);
	}

	Logger::Logger() {}

	Logger::~Logger()
	{
		CloseLogFile();
	}

	void Logger::LogLevel(Severity severity, const char *text)
	{
		if (!text)
			text = "";
		LogLevel(severity, text, std::char_traits<char>::length(text));
	}

	void Logger::LogLevel(Severity severity, const char *text, size_t length)
	{
		const DateTime now = DateTime::Now();
		while (length > 0 && IsTrailingSpace(text[length - 1]))
			--length;
		WriteLog(now, severity, std::string_view(text, length));
	}

	void Logger::LogLevel(Severity severity, const std::string &text)
	{
		LogLevel(severity, text.data(), text.size());
	}

	void Logger::WriteLog(DateTime time, Severity severity, std::string_view text)
	{
		const std::string &prefix = GetSeverityPrefix(severity);
		{
			std::lock_guard<std::recursive_mutex> lock(m_mutex);
			if (severity <= consoleThreshold) {
				std::FILE *stream = severity < Severity::Info ? stderr : stdout;
				WriteLine(stream, fmt::format("{} {}{}", prefix, text, LineEnd(text)));
			}
			if (!listeners.empty())
				listeners.emit(time, severity, text);
			if (m_file && severity <= fileThreshold)
				WriteLine(m_file, fmt::format("[{0}] {1:<8}  {2}{3}", time.ToTimeString(), prefix, text, LineEnd(text)));
		}
		// Outside the lock: a box blocks until the user closes it, and other threads keep logging.
		if (severity <= msgboxThreshold) {
			const MessageBoxIcon icon = severity < Severity::Warning ? MessageBoxIcon::Error : severity == Severity::Warning ? MessageBoxIcon::Warning
																															 : MessageBoxIcon::Information;
			ShowMessageBox(icon, "Kestrix Warning", std::string(text));
		}
	}

	bool Logger::SetLogFile(const std::string &name)
	{
		const LogFileOpener opener = s_logFileOpener.Get();
		std::FILE *file = opener ? opener(name) : nullptr;
		if (!file) {
			// On this logger: its old file (if any) is where the failure belongs.
			LogLevel(Severity::Error, fmt::format("Couldn't open log file {} for writing", name));
			return false;
		}
		std::lock_guard<std::recursive_mutex> lock(m_mutex);
		if (m_file)
			std::fclose(m_file);
		m_file = file;
		if (this == &GetLog()) {
			std::lock_guard<std::mutex> nameLock(s_seamMutex);
			s_logFileName = name;
		}
		return true;
	}

	std::string GetLogFileName()
	{
		std::lock_guard<std::mutex> lock(s_seamMutex);
		return s_logFileName;
	}

	void Logger::CloseLogFile()
	{
		std::lock_guard<std::recursive_mutex> lock(m_mutex);
		if (m_file)
			std::fclose(m_file);
		m_file = nullptr;
		if (this == &GetLog()) {
			std::lock_guard<std::mutex> nameLock(s_seamMutex);
			s_logFileName.clear();
		}
	}

	Logger &GetLog()
	{
		// Never destroyed, so that static destructors that run later can still log; the file is
		// closed at exit all the same.
		static Logger *logger = [] {
			Logger *created = new Logger();
			std::atexit([] { GetLog().CloseLogFile(); });
			return created;
		}();
		return *logger;
	}

	namespace detail {

		void LogPrintfV(Severity severity, fmt::string_view pattern, fmt::format_args args)
		{
			const std::string text = FormatPrintf(pattern, args);
			GetLog().LogLevel(severity, text);
			if (severity == Severity::Warning)
				ShowMessageBox(MessageBoxIcon::Warning, "Kestrix warning", text);
		}

		void FatalText(const std::string &text)
		{
			EndProcess(text, "Fatal Error");
		}

		void FatalPrintfV(fmt::string_view pattern, fmt::format_args args)
		{
			EndProcess(FormatPrintf(pattern, args), "Kestrix error");
		}

	} // namespace detail

} // namespace Log
