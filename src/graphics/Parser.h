#pragma once
// A small line-oriented text parser: splits a buffer into tokens (identifiers, numbers, quoted
// strings, one-character symbols), skips comments, tracks line and column for messages, and
// drives a stack of grammar contexts. The top context receives each statement's first token and
// reads the rest of the statement itself through the reading operations. The parser knows no
// keywords; every grammar is a class derived from Parser::Context.
//
// Statements are token driven: a handler reads what its grammar asks, and tokens it leaves
// become the next statement's first token. Lines matter only for optional parts
// (HasMoreOnLine) and for recovery after a failed statement (the rest of its line is skipped).

#include "graphics/Token.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Config {

	class Parser {
	public:
		using TokenFunc = size_t (*)(Parser *parser, const char *text, size_t length, Token *token);

		// Results of Context::Parse and of Parse.
		enum Result : int {
			RESULT_ERROR = 0, // the statement failed; parsing goes on at the next line
			RESULT_FATAL = 1, // parsing stops
			RESULT_OK = 2,
		};

		class Context {
		public:
			virtual ~Context() {}
			// Handles one statement whose first token is token; returns a Result.
			virtual int Parse(Parser *parser, const Token &token) = 0;

			bool finished = false; // set by EndContext; the parser then removes the context
		};

		// The buffer must outlive the parser; a null tokenizer selects DefaultTokenizer.
		Parser(const char *data, size_t size, TokenFunc tokenizer = nullptr);
		~Parser();
		Parser(const Parser &) = delete;
		Parser &operator=(const Parser &) = delete;

		// Runs the contexts over the whole text: RESULT_OK at the end of the text, RESULT_FATAL
		// when a context failed fatally, RESULT_ERROR when no context was left before the end.
		int Parse();

		// Takes ownership; returns RESULT_OK.
		int PushContext(Context *context);
		// Marks the context finished (removed after its current Parse); returns RESULT_OK.
		int EndContext(Context *context);

		// Takes the look-ahead (after skipping comments) and reads the next token.
		Token CurrentToken();
		// The look-ahead after skipping comments, not taken.
		const Token &Peek();
		// Takes the look-ahead when it has this type; otherwise logs and leaves it.
		bool Expect(TokenType type, Token *out = nullptr);
		// Takes a Symbol (of any character: the character serves the message) or a String opened
		// by that quote; otherwise logs and leaves the look-ahead.
		bool Read(char symbol, Token *out = nullptr);
		// Takes the look-ahead only when it is an Identifier equal to word; otherwise logs.
		bool ReadKeyword(std::string_view word);
		// True when the look-ahead is on the line of the last taken token and is neither the
		// comment character nor the end of the text. Skips nothing.
		bool HasMoreOnLine() const;
		// "file:line:column" of the last taken token.
		std::string MakeLocation() const;
		// Discards the look-ahead and the rest of its line; false at the end of the text.
		bool SkipLine();
		// When the look-ahead is on the last taken token's line, discards the rest of that line.
		bool DiscardLine();
		// Takes the look-ahead without skipping comments.
		Token TakeToken();
		// Removes up to n bytes from the front of the remaining text (which starts at the
		// look-ahead) and returns them; the token after them becomes the look-ahead.
		std::string_view Consume(size_t n);

		void SetFileName(const std::string &name) { m_fileName = name; }
		const std::string &GetFileName() const { return m_fileName; }
		void SetCommentChar(char c) { m_commentChar = c; }
		char GetCommentChar() const { return m_commentChar; }
		uint32_t GetLine() const { return m_line; }
		uint32_t GetColumn() const { return m_column; }
		uint32_t GetLastLine() const { return m_lastLine; }
		uint32_t GetLastColumn() const { return m_lastColumn; }
		size_t GetNumContexts() const { return m_contexts.size(); }

	private:
		void Advance();
		void SkipComments();
		size_t DistanceToLineEnd() const;
		bool IsCommentStart() const;

		TokenFunc m_tokenizer;
		Token m_next;
		const char *m_data;
		size_t m_size;
		uint32_t m_lastLine = 1;
		uint32_t m_lastColumn = 1;
		uint32_t m_line = 1;
		uint32_t m_column = 1;
		size_t m_consumed = 0;
		std::string m_fileName;
		char m_commentChar = '#';
		std::vector<std::unique_ptr<Context>> m_contexts;
	};

} // namespace Config
