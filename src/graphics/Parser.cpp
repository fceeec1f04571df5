/*
 * Keeps one token of look-ahead over the caller's buffer. Advance drops the m_consumed bytes at
 * the front, asks the tokenizer for a token and leaves m_data on that token's first byte. The
 * reading functions either take that token through TakeToken or set m_consumed themselves to drop
 * a different stretch. Parse hands each statement's first token to the top context, which calls
 * back into these functions for the rest.
 */
#include "graphics/Parser.h"

#include "core/Log.h"

#include <algorithm>
#include <cstring>

namespace Config {

	Parser::Parser(const char *data, size_t size, TokenFunc tokenizer) :
		m_tokenizer(tokenizer ? tokenizer : &DefaultTokenizer),
		m_data(data),
		m_size(data ? size : 0)
	{
		// m_consumed is still 0, so no bytes count as a previous token and the first look-ahead is
		// loaded. The comment character is compared later, so SetCommentChar still applies to this
		// token.
		Advance();
	}

	Parser::~Parser()
	{
		// Pops from the top, so a context pushed later is destroyed before those beneath it.
		while (!m_contexts.empty())
			m_contexts.pop_back();
	}

	void Parser::Advance()
	{
		size_t offset = std::min(m_consumed, m_size);
		Token token;
		size_t length = 0;
		for (;;) {
			token = Token();
			length = m_tokenizer(this, m_data + offset, m_size - offset, &token);
			// A length reported beyond the end of the buffer is cut to what remains, as token.text
			// and the next drop both rely on it.
			length = std::min(length, m_size - offset);
			if (token.type != TokenType::Discard) break;
			if (length == 0) {
				// A tokenizer that discards nothing would never get anywhere.
				token.type = TokenType::EndOfFile;
				break;
			}
			offset += length;
		}

		// Move the position over the dropped bytes: the previous token and the white space.
		const char *dropped = m_data;
		size_t lastFeed = offset;
		uint32_t feeds = 0;
		for (size_t i = 0; i < offset; ++i)
			if (dropped[i] == '\n') {
				++feeds;
				lastFeed = i;
			}
		// If "ab", a line feed and two spaces are dropped, offset is 5 and lastFeed 2: the line
		// rises by 1 and the column becomes 1 + 5 - 2 - 1 = 3.
		if (feeds) {
			m_line += feeds;
			m_column = 1 + uint32_t(offset - lastFeed - 1);
		} else {
			m_column += uint32_t(offset);
		}

		m_data += offset;
		m_size -= offset;
		token.text = std::string_view(m_data, length);
		m_next = token;
		m_consumed = length;
	}

	bool Parser::IsCommentStart() const
	{
		// Going through int8_t gives the same value whether char is signed or not: 0xE9 compares
		// as -23.
		return m_next.type == TokenType::Symbol && m_next.character == int16_t(int8_t(m_commentChar));
	}

	size_t Parser::DistanceToLineEnd() const
	{
		const void *feed = m_size ? std::memchr(m_data, '\n', m_size) : nullptr;
		return feed ? size_t(static_cast<const char *>(feed) - m_data) : m_size;
	}

	void Parser::SkipComments()
	{
		while (IsCommentStart()) {
			// Stops in front of the line feed, which stays in the text for Advance to count.
			m_consumed = DistanceToLineEnd();
			Advance();
		}
	}

	Token Parser::TakeToken()
	{
		Token taken = m_next;
		// Saved before Advance moves the position on; HasMoreOnLine, DiscardLine and MakeLocation
		// all depend on where the taken token started.
		m_lastLine = m_line;
		m_lastColumn = m_column;
		Advance();
		return taken;
	}

	Token Parser::CurrentToken()
	{
		SkipComments();
		return TakeToken();
	}

	const Token &Parser::Peek()
	{
		SkipComments();
		return m_next;
	}

	bool Parser::Expect(TokenType type, Token *out)
	{
		SkipComments();
		if (m_next.type != type) {
			Log::Warning("{} Unknown token '{}', expected a {}\n", MakeLocation(), m_next.text, GetTokenTypeName(type));
			return false;
		}
		Token taken = TakeToken();
		if (out) *out = taken;
		return true;
	}

	bool Parser::Read(char symbol, Token *out)
	{
		SkipComments();
		if (m_next.type != TokenType::Symbol && m_next.character != int16_t(int8_t(symbol))) {
			Log::Warning("{} Unknown token '{}', expected '{}'\n", MakeLocation(), m_next.text, symbol);
			return false;
		}
		Token taken = TakeToken();
		if (out) *out = taken;
		return true;
	}

	bool Parser::ReadKeyword(std::string_view word)
	{
		SkipComments();
		if (m_next.type != TokenType::Identifier || m_next.text != word) {
			Log::Warning("{} Unknown token '{}', expected '{}'\n", MakeLocation(), m_next.text, word);
			return false;
		}
		TakeToken();
		return true;
	}

	bool Parser::HasMoreOnLine() const
	{
		// The end of the text is not more on the line, so a statement on a last line without a
		// final line feed reads like any other.
		return m_line == m_lastLine && m_next.type != TokenType::EndOfFile && !IsCommentStart();
	}

	std::string Parser::MakeLocation() const
	{
		return fmt::format("{}:{}:{}", m_fileName, m_lastLine, m_lastColumn);
	}

	bool Parser::SkipLine()
	{
		if (m_next.type == TokenType::EndOfFile) return false;
		m_consumed = DistanceToLineEnd();
		Advance();
		return true;
	}

	bool Parser::DiscardLine()
	{
		if (m_line != m_lastLine) return false;
		m_lastLine = m_line;
		m_lastColumn = m_column;
		SkipLine();
		return true;
	}

	std::string_view Parser::Consume(size_t n)
	{
		n = std::min(n, m_size);
		const std::string_view bytes(m_data, n);
		// Replaces the look-ahead's own length, so n may end inside that token: with "abc" ahead,
		// n = 1 returns "a" and reading resumes at "bc". The returned view points into the
		// caller's buffer.
		m_consumed = n;
		Advance();
		return bytes;
	}

	int Parser::PushContext(Context *context)
	{
		m_contexts.emplace_back(context);
		return RESULT_OK;
	}

	int Parser::EndContext(Context *context)
	{
		context->finished = true;
		return RESULT_OK;
	}

	int Parser::Parse()
	{
		// Comments are skipped before looking for the end, so that a text ending in a comment does
		// not hand the end of the text to a context as a statement.
		if (Peek().type == TokenType::EndOfFile) return RESULT_OK;
		do {
			if (m_contexts.empty()) return RESULT_ERROR;
			// The context may push others while it parses, so its own place is remembered. If n is
			// 1 and it pushes one and finishes, element 0 is erased and the new context stays on
			// top.
			const size_t n = m_contexts.size();
			Context *ctx = m_contexts.back().get();
			const Token first = CurrentToken();
			const int result = ctx->Parse(this, first);
			if (result == RESULT_FATAL) return RESULT_FATAL;
			// Drops nothing when the look-ahead is already on a later line, so the statement after
			// a failed one is kept.
			if (result == RESULT_ERROR) DiscardLine();
			if (ctx->finished) m_contexts.erase(m_contexts.begin() + ptrdiff_t(n - 1));
		} while (Peek().type != TokenType::EndOfFile);
		return RESULT_OK;
	}

} // namespace Config
