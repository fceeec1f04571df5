#pragma once
// Small text helpers shared by tools that look at file names.

#include <cctype>
#include <string_view>

// Whether text ends with suffix, ASCII letters compared without case (".SGM" matches ".sgm").
inline bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
	if (text.size() < suffix.size())
		return false;
	const std::string_view tail = text.substr(text.size() - suffix.size());
	for (size_t i = 0; i < suffix.size(); ++i)
		if (std::tolower(static_cast<unsigned char>(tail[i])) != std::tolower(static_cast<unsigned char>(suffix[i])))
			return false;
	return true;
}
