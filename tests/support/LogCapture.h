#pragma once
// Collects every message the process-wide log emits while it lives (through the listeners
// signal, so every severity is seen whatever the thresholds). Header-only: only test programs
// that link the core library include it.

#include "core/Log.h"

#include <sigc++/connection.h>

#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

	class LogCapture {
	public:
		LogCapture()
		{
			m_conn = Log::GetLog().listeners.connect([this](DateTime, Log::Severity s, std::string_view text) {
				lines.emplace_back(text);
				severities.push_back(s);
			});
		}
		~LogCapture() { m_conn.disconnect(); }
		LogCapture(const LogCapture &) = delete;
		LogCapture &operator=(const LogCapture &) = delete;

		// How many captured lines hold part.
		int Count(const std::string &part) const
		{
			int n = 0;
			for (const std::string &line : lines)
				n += line.find(part) != std::string::npos;
			return n;
		}

		std::vector<std::string> lines; // texts, trailing whitespace cut
		std::vector<Log::Severity> severities; // one per line

	private:
		sigc::connection m_conn;
	};

} // namespace TestSupport
