/*
 * Checks the tokenizer and the statement parser built on it. Text is split into tokens that view
 * the caller's buffer, and Parser either hands them out one by one or, in Parse, gives the first
 * token of each statement to the context on top of its stack. That context may read further
 * tokens, push a child or end itself, and its result decides how parsing goes on. The tests use
 * Recorder to see which statements reached which context.
 */
#include "graphics/Parser.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Config;

namespace {
	// The tokens view text, which must outlive them.
	std::vector<Token> Tokens(const std::string &text)
	{
		Parser p(text.data(), text.size());
		std::vector<Token> out;
		// Peek leaves the token in place and CurrentToken takes it, so the loop advances by one
		// token a round and the end marker is not stored.
		while (p.Peek().type != TokenType::EndOfFile)
			out.push_back(p.CurrentToken());
		return out;
	}

	// A context that hands each statement to a function and records the first tokens.
	class Recorder : public Parser::Context {
	public:
		using Handler = std::function<int(Parser *, const Token &, Parser::Context *self)>;
		explicit Recorder(std::vector<std::string> *seen, Handler handler = nullptr) :
			m_seen(seen), m_handler(std::move(handler)) {}
		int Parse(Parser *p, const Token &t) override
		{
			// Recorded before the handler runs, so a statement that fails or ends its context is
			// still listed. Nothing here touches the members after the handler returns, as it may
			// have ended this very context through self.
			m_seen->push_back(std::string(t.text));
			return m_handler ? m_handler(p, t, this) : Parser::RESULT_OK;
		}

	private:
		std::vector<std::string> *m_seen;
		Handler m_handler;
	};
} // namespace

TEST(Tokenizer, TokensOfTheDefaultTokenizer)
{
	struct Expected {
		TokenType type;
		std::string text;
		float number;
	};
	struct Case {
		std::string text;
		std::vector<Expected> tokens;
	};
	// A minus joins a number only when a digit follows it directly; a plus or a leading dot stays
	// a symbol. Hexadecimal is not read, a quote inside a comment opens no string, and bytes
	// outside ASCII become one symbol each, so a two-byte UTF-8 letter gives two tokens.
	const Case cases[] = {
		{ "-5", { { TokenType::Number, "-5", -5 } } },
		{ "- 5", { { TokenType::Symbol, "-", 0 }, { TokenType::Number, "5", 5 } } },
		{ "1.5e3x", { { TokenType::Number, "1.5e3", 1500 }, { TokenType::Identifier, "x", 0 } } },
		{ "0x10", { { TokenType::Number, "0", 0 }, { TokenType::Identifier, "x10", 0 } } },
		{ "+5 .5", { { TokenType::Symbol, "+", 0 }, { TokenType::Number, "5", 5 }, { TokenType::Symbol, ".", 0 }, { TokenType::Number, "5", 5 } } },
		{ "a-", { { TokenType::Identifier, "a", 0 }, { TokenType::Symbol, "-", 0 } } },
		{ "_a1 b_2\v", { { TokenType::Identifier, "_a1", 0 }, { TokenType::Identifier, "b_2", 0 }, { TokenType::Symbol, "\v", 0 } } },
		{ "'it\\'s' \"#x\"", { { TokenType::String, "'it\\'s'", 0 }, { TokenType::String, "\"#x\"", 0 } } },
		{ "\"open", { { TokenType::String, "\"open", 0 } } },
		{ "x # comment \"y\n7", { { TokenType::Identifier, "x", 0 }, { TokenType::Number, "7", 7 } } },
		{ "\xc3\xa9", { { TokenType::Symbol, "\xc3", 0 }, { TokenType::Symbol, "\xa9", 0 } } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		const std::vector<Token> got = Tokens(c.text);
		ASSERT_EQ(got.size(), c.tokens.size());
		for (size_t i = 0; i < got.size(); ++i) {
			EXPECT_EQ(got[i].type, c.tokens[i].type) << i;
			EXPECT_EQ(got[i].text, c.tokens[i].text) << i;
			EXPECT_EQ(got[i].number, c.tokens[i].number) << i;
		}
	}
}

TEST(Tokenizer, StringViewsAndCharacters)
{
	// In the third string the first backslash escapes the second, so the quote after them closes
	// it.
	const std::string text = "'it\\'s' \"a\" \"\\\\\" \xff \"open ";
	const std::vector<Token> t = Tokens(text);
	ASSERT_EQ(t.size(), 5u);
	EXPECT_EQ(t[0].GetView(), "it\\'s"); // escapes stay as written
	EXPECT_EQ(t[0].character, '\'');
	EXPECT_EQ(t[1].ToString(), "a");
	EXPECT_EQ(t[2].GetView(), "\\\\");
	EXPECT_EQ(t[3].character, -1); // sign-extended
	EXPECT_EQ(t[4].GetView(), "open "); // an unterminated string keeps its last byte
	EXPECT_EQ(GetTokenTypeName(TokenType::EndOfFile), "EOF");
	EXPECT_EQ(GetTokenTypeName(TokenType(4)), "<unknown>");
}

TEST(Parser, PositionsCountBytesAndRestartAfterLineFeeds)
{
	const std::string text = "ab  cd\n\tef\r\n  gh";
	Parser p(text.data(), text.size());
	p.SetFileName("f.txt");
	// The position is that of the first byte of the token last taken. A tab counts as one column,
	// which puts "ef" at 2:2, and the carriage return before the line feed starts no line of its
	// own.
	const uint32_t expected[][2] = { { 1, 1 }, { 1, 5 }, { 2, 2 }, { 3, 3 } };
	for (const auto &pos : expected) {
		p.CurrentToken();
		EXPECT_EQ(p.GetLastLine(), pos[0]);
		EXPECT_EQ(p.GetLastColumn(), pos[1]);
	}
	EXPECT_EQ(p.MakeLocation(), "f.txt:3:3");
}

TEST(Parser, EmptyTextAndTrailingCommentCallNoContext)
{
	for (const std::string text : { "", "  \n\t", "# only a comment", "a\n# closing comment" }) {
		SCOPED_TRACE(text);
		std::vector<std::string> seen;
		Parser p(text.data(), text.size());
		p.PushContext(new Recorder(&seen));
		EXPECT_EQ(p.Parse(), Parser::RESULT_OK);
		// Only the last text has a statement, its "a"; the comment after it must not bring a
		// second call.
		EXPECT_EQ(seen.size(), text.size() > 0 && text[0] == 'a' ? 1u : 0u);
	}
}

TEST(Parser, FailedStatementsLoseOnlyTheirOwnLine)
{
	const std::string text = "bad rest of line\nwhole line read\nnext\n";
	std::vector<std::string> seen;
	Parser p(text.data(), text.size());
	p.PushContext(new Recorder(&seen, [](Parser *p, const Token &t, Parser::Context *) {
		if (t.text == "whole") {
			// Reads its line to the end and then fails: the next line stays.
			while (p->HasMoreOnLine())
				p->CurrentToken();
		}
		return t.text == "next" ? int(Parser::RESULT_OK) : int(Parser::RESULT_ERROR);
	}));
	// A failed statement does not show in the result of Parse. After "bad" the parser drops "rest
	// of line"; after "whole" nothing is left to drop, and "next" must survive.
	EXPECT_EQ(p.Parse(), Parser::RESULT_OK);
	EXPECT_EQ(seen, (std::vector<std::string> { "bad", "whole", "next" }));
}

TEST(Parser, ContextStack)
{
	// "begin" pushes a child that takes statements until "end"; a fatal statement stops.
	std::vector<std::string> outer, inner;
	const std::string text = "a begin b c end d fatal e";
	Parser p(text.data(), text.size());
	p.PushContext(new Recorder(&outer, [&inner](Parser *p, const Token &t, Parser::Context *) {
		if (t.text == "begin") {
			// The results of PushContext and EndContext are passed on as the statement's own. From
			// here "b", "c" and "end" go to the child, and "d" comes back to the outer context.
			return p->PushContext(new Recorder(&inner, [](Parser *p, const Token &t, Parser::Context *self) {
				return t.text == "end" ? p->EndContext(self) : int(Parser::RESULT_OK);
			}));
		}
		return t.text == "fatal" ? int(Parser::RESULT_FATAL) : int(Parser::RESULT_OK);
	}));
	EXPECT_EQ(p.Parse(), Parser::RESULT_FATAL);
	EXPECT_EQ(outer, (std::vector<std::string> { "a", "begin", "d", "fatal" }));
	EXPECT_EQ(inner, (std::vector<std::string> { "b", "c", "end" }));
	// The child has ended, but a fatal statement leaves the outer context on the stack and "e"
	// unread.
	EXPECT_EQ(p.GetNumContexts(), 1u);

	// A context that ends itself before the end of the text leaves none: 0.
	std::vector<std::string> once;
	const std::string two = "x y";
	Parser q(two.data(), two.size());
	q.PushContext(new Recorder(&once, [](Parser *p, const Token &, Parser::Context *self) { return p->EndContext(self); }));
	// "x" removes the only context while "y" is still unread, so nothing can take it and Parse
	// itself fails.
	EXPECT_EQ(q.Parse(), Parser::RESULT_ERROR);
	EXPECT_EQ(once.size(), 1u);
}

TEST(Parser, ReadingOperationsAndTheirMessages)
{
	TestSupport::LogCapture log;
	const std::string text = "Buffer name : 3 binding \"str\"";
	Parser p(text.data(), text.size());
	p.SetFileName("x.def");
	EXPECT_TRUE(p.ReadKeyword("Buffer"));
	EXPECT_FALSE(p.Expect(TokenType::Number));
	// Messages carry the position of the last token taken, not of the one refused: "name" stands
	// at column 8, but "Buffer" at 1:1 was taken last. The refused token stays, so the next Expect
	// can still read it.
	EXPECT_EQ(log.Count("x.def:1:1 Unknown token 'name', expected a Number"), 1);
	Token name;
	EXPECT_TRUE(p.Expect(TokenType::Identifier, &name));
	EXPECT_EQ(name.text, "name");
	EXPECT_TRUE(p.Read('=')); // any symbol is taken
	EXPECT_FALSE(p.Read('='));
	EXPECT_EQ(log.Count("x.def:1:13 Unknown token '3', expected '='"), 1);
	EXPECT_TRUE(p.Expect(TokenType::Number));
	// The whole token has to match; a prefix is not enough.
	EXPECT_FALSE(p.ReadKeyword("bind"));
	EXPECT_EQ(log.Count("Unknown token 'binding', expected 'bind'"), 1);
	EXPECT_TRUE(p.ReadKeyword("binding"));
	EXPECT_TRUE(p.Read('"')); // a String opened by that quote
	// The last line has no line feed: the end of the text is not more on the line.
	EXPECT_FALSE(p.HasMoreOnLine());
	EXPECT_FALSE(p.SkipLine());
}

TEST(Parser, HasMoreOnLineStopsAtCommentsAndLineEnds)
{
	const std::string text = "a b # c\nd";
	Parser p(text.data(), text.size());
	p.CurrentToken();
	EXPECT_TRUE(p.HasMoreOnLine());
	p.CurrentToken();
	EXPECT_FALSE(p.HasMoreOnLine()); // the comment character
	EXPECT_EQ(p.CurrentToken().text, "d");

	const std::string lines = "a x y\nb\nc z\nde f";
	Parser q(lines.data(), lines.size());
	q.CurrentToken();
	EXPECT_TRUE(q.DiscardLine());
	EXPECT_EQ(q.CurrentToken().text, "b");
	// DiscardLine drops only what is left on the line of the last token taken. Nothing follows
	// "b", so it returns false and keeps "c z", while SkipLine drops the line of the next token.
	EXPECT_FALSE(q.DiscardLine()); // the look-ahead is on the next line
	EXPECT_TRUE(q.SkipLine()); // drops "c z"
	EXPECT_EQ(q.Peek().text, "de");
	EXPECT_EQ(q.Consume(1), "d"); // the rest of the token is read again
	EXPECT_EQ(q.TakeToken().text, "e");
	// "de" was split after one byte, so "e" counts as a token at column 2.
	EXPECT_EQ(q.GetLastColumn(), 2u);
}
