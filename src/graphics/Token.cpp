/*
 * Splits text into tokens and gives a token's usable text. DefaultTokenizer looks at the first
 * byte to choose a token kind, records the type and value, and returns how many bytes the token
 * spans. It never writes token->text, so GetView depends on the caller having stored exactly those
 * bytes there. For strings the two share a second contract: the tokenizer saves the opening quote
 * in character, and GetView compares the last byte with it.
 */
#include "graphics/Token.h"

#include <fast_float/fast_float.h>

namespace Config {

	std::string GetTokenTypeName(TokenType type)
	{
		switch (type) {
		case TokenType::Discard: return "Discard";
		case TokenType::String: return "String";
		case TokenType::Number: return "Number";
		case TokenType::Identifier: return "Identifier";
		case TokenType::Symbol: return "Symbol";
		case TokenType::EndOfFile: return "EOF";
		}
		return "<unknown>";
	}

	std::string_view Token::GetView() const
	{
		if (type != TokenType::String || text.empty()) return text;
		// Drop the opening quote, and the closing one when the string has it (a string that
		// runs into the end of the text has none).
		std::string_view inner = text.substr(1);
		// The cast repeats the tokenizer's sign extension, so both sides compare alike.
		if (!inner.empty() && int16_t(int8_t(inner.back())) == character) {
			size_t backslashes = 0;
			for (size_t i = inner.size() - 1; i > 0 && inner[i - 1] == '\\'; --i)
				++backslashes;
			// An odd run of backslashes means the quote is escaped. In "a\" the count is 1, so the
			// string is unterminated and its last quote stays.
			if (backslashes % 2 == 0) inner.remove_suffix(1);
		}
		return inner;
	}

	namespace {
		bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
		bool IsDigit(char c) { return c >= '0' && c <= '9'; }
		bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
	} // namespace

	size_t DefaultTokenizer(Parser *, const char *text, size_t length, Token *token)
	{
		// Only this path returns 0; every other consumes at least one byte, so a loop over the
		// text advances.
		if (length == 0) {
			token->type = TokenType::EndOfFile;
			return 0;
		}
		const char c = text[0];
		if (IsSpace(c)) {
			size_t n = 1;
			while (n < length && IsSpace(text[n]))
				++n;
			token->type = TokenType::Discard;
			return n;
		}
		if (c == '"' || c == '\'') {
			token->type = TokenType::String;
			token->character = int16_t(int8_t(c));
			size_t n = 1;
			while (n < length) {
				if (text[n] == '\\') {
					// Skipping the escaped byte keeps \" from ending the string. This may step
					// past length, hence the plain length returned below.
					n += 2;
					continue;
				}
				if (text[n++] == c) return n;
			}
			return length; // unterminated: runs to the end of the text
		}
		if (IsAlpha(c) || c == '_') {
			size_t n = 1;
			while (n < length && (IsAlpha(text[n]) || IsDigit(text[n]) || text[n] == '_'))
				++n;
			token->type = TokenType::Identifier;
			return n;
		}
		// A minus counts as a sign only before a digit; otherwise it becomes a Symbol. A leading
		// dot is a Symbol too.
		if (IsDigit(c) || (c == '-' && length > 1 && IsDigit(text[1]))) {
			float value = 0.0f;
			const fast_float::from_chars_result r = fast_float::from_chars(text, text + length, value, fast_float::chars_format::general);
			const size_t n = size_t(r.ptr - text);
			if (n > 0) {
				token->type = TokenType::Number;
				token->number = value;
				return n;
			}
		}
		token->type = TokenType::Symbol;
		token->character = int16_t(int8_t(c));
		return 1;
	}

} // namespace Config
