#pragma once
// The README's game section as the scenarios play it: the numbered steps of "A first flight" (the
// keys each names and the texts it quotes), the rows of the key table, and the lines of the Lua
// console block. The scenarios take what they press, type and expect from here, so that the
// README and the tests cannot drift apart.
//
// The steps and the console block are strict: a section without them, a step out of sequence or
// a quote left open is an error naming the README's line. The key table takes any number of rows.

#include <string>
#include <vector>

namespace Readme {

	struct Step {
		int number = 0;
		int line = 0; // the README's line the step starts on
		std::string text; // without its number; a wrapped step's lines joined by a space
		// The keys the step names outside its quotes, in order, as written ("F5", "Ctrl+F10",
		// "PageUp", "N"); a key named twice is listed once.
		std::vector<std::string> keys;
		// The quoted texts, in order.
		std::vector<std::string> quotes;
	};

	struct KeyRow {
		int line = 0;
		// The keys of the first cell, as written, with escapes and remarks in brackets taken off
		// ("\` (back-quote)" gives "`").
		std::vector<std::string> keys;
		std::string what; // the second cell
	};

	struct GameSection {
		std::vector<Step> steps;
		std::vector<KeyRow> keyRows;
		std::vector<std::string> consoleLines;
		// Empty when the section was read; else "<file>:<line>: <what is wrong>" (no line when the
		// section is missing).
		std::string error;
	};

	// The section "## Playing the game (developers)" of the markdown text; name is the file named
	// in errors.
	GameSection ParseGameSection(const std::string &markdown, const std::string &name);
	// The checkout's README.md.
	GameSection ReadGameSection(const std::string &path = std::string(KX_SOURCE_DIR) + "/README.md");

	// Whether a line the game shows (a HUD line, a comms message) shows the quoted text: it is the
	// text, or it begins with it and goes on with a name ("In flight near" + " Quay Station") or a
	// further reading after a comma ("Target: Quay Station" + ", 12 km"). A bracket after the text
	// qualifies it, so "Time: 1x (asked 100x)" does not show "Time: 1x".
	bool Shows(const std::string &line, const std::string &quote);

} // namespace Readme
