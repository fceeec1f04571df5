#pragma once
// Splits text at any of a set of delimiter characters. A run of delimiters separates two tokens
// once; a delimiter at the very start gives one empty first token; delimiters at the end give
// nothing. "1,,2," split on "," gives 1 and 2.
//
//     StringSplitter split(",");
//     for (std::string_view rest = text; !rest.empty();) {
//         size_t at = split.FindDelimiter(rest);
//         use(rest.substr(0, at));
//         split.SkipDelimiters(rest, at);
//     }

#include <string_view>
#include <vector>

class StringSplitter {
public:
	explicit StringSplitter(std::string_view delimiters) :
		m_delimiters(delimiters) {} // the view must outlive the splitter

	// Index of the first delimiter in text, or std::string_view::npos.
	size_t FindDelimiter(std::string_view text) const { return text.find_first_of(m_delimiters); }

	// Drops the token before index and the delimiters after it; with npos, or when only
	// delimiters remain, text becomes empty.
	void SkipDelimiters(std::string_view &text, size_t index) const
	{
		const size_t next = index == std::string_view::npos ? index : text.find_first_not_of(m_delimiters, index);
		text = next == std::string_view::npos ? std::string_view() : text.substr(next);
	}

	// Every token of text, as views into it.
	std::vector<std::string_view> Split(std::string_view text) const
	{
		std::vector<std::string_view> tokens;
		while (!text.empty()) {
			const size_t at = FindDelimiter(text);
			tokens.push_back(text.substr(0, at));
			SkipDelimiters(text, at);
		}
		return tokens;
	}

private:
	std::string_view m_delimiters;
};
