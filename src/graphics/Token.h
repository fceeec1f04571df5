#pragma once
// Tokens of the line-oriented text parser shared by the definition readers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Config {

	class Parser;

	enum class TokenType : uint8_t {
		Discard = 0, // a run of white space (skipped by the parser)
		String = 1, // a quoted string
		Number = 2, // a decimal number
		Identifier = 3, // a name
		Symbol = 5, // any other single character
		EndOfFile = 26, // the end of the text
	};

	// "Discard", "String", "Number", "Identifier", "Symbol", "EOF"; "<unknown>" for other values.
	std::string GetTokenTypeName(TokenType type);

	struct Token {
		TokenType type = TokenType::Discard;
		// A String's opening quote; a Symbol's character (sign-extended); otherwise 0.
		int16_t character = 0;
		float number = 0.0f; // value of a Number
		// The whole token as written (a String keeps its quotes and backslashes).
		std::string_view text;

		// The text; for a String without its quotes (escapes stay as written).
		std::string_view GetView() const;
		std::string ToString() const { return std::string(GetView()); }
	};

	// The standard tokenizer: fills *token and returns the bytes it occupies.
	size_t DefaultTokenizer(Parser *parser, const char *text, size_t length, Token *token);

} // namespace Config
