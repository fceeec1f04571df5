#pragma once
// Collects the log lines written while it lives (every severity, through the log's listeners).

#include "core/Log.h"

#include <string>
#include <vector>

namespace TestSupport {

	class LogLines {
	public:
		LogLines()
		{
			m_conn = Log::GetLog().listeners.connect([this](DateTime, Log::Severity, std::string_view text) {
				lines.emplace_back(text);
			});
		}
		~LogLines() { m_conn.disconnect(); }
		LogLines(const LogLines &) = delete;
		LogLines &operator=(const LogLines &) = delete;

		// How many lines hold part.
		int Count(const std::string &part) const
		{
			int n = 0;
			for (const std::string &line : lines)
				n += line.find(part) != std::string::npos;
			return n;
		}

		std::vector<std::string> lines;

	private:
		sigc::connection m_conn;
	};

} // namespace TestSupport
