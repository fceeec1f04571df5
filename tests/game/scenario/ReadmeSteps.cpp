/*
 * Turns one section of a markdown text into steps, key rows and console lines, and matches shown
 * lines against quoted texts. One pass over the lines drives a small state machine that gathers
 * all three. Keys and quotes are split out of the steps only after that pass, since a wrapped step
 * is not whole before. An error does not stop the reading and only the first is kept, so a caller
 * checks the error before relying on the rest.
 */
#include "ReadmeSteps.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

namespace {
	const char *const kSection = "## Playing the game (developers)";
	const char *const kFlight = "A first flight";

	std::string Trim(const std::string &s)
	{
		const size_t b = s.find_first_not_of(" \t");
		if (b == std::string::npos)
			return "";
		const size_t e = s.find_last_not_of(" \t");
		return s.substr(b, e - b + 1);
	}

	// A word of a step that names a key: a function key, a letter key (not the words "A" and
	// "I"), a named key, or one of these after modifiers ("Ctrl+F10").
	bool IsKey(const std::string &word)
	{
		static const std::regex key(
			"((Ctrl|Shift|Alt)\\+)*(F[0-9]{1,2}|[B-HJ-Z]|PageUp|PageDown|Up|Down|Left|Right|Escape|Enter|Tab|Space|Home|End|Insert|Delete|Backspace)");
		return std::regex_match(word, key);
	}

	// The keys named in the text, outside its quotes; the quotes go to quotes. False when a
	// quote is left open.
	bool SplitStep(const std::string &text, std::vector<std::string> &keys, std::vector<std::string> &quotes)
	{
		std::string outside;
		size_t at = 0;
		while (true) {
			const size_t open = text.find('"', at);
			// The added space keeps the words on either side of a quote apart: F5"x"F7 gives F5
			// and F7, not the one word F5F7.
			outside += text.substr(at, open == std::string::npos ? std::string::npos : open - at) + " ";
			if (open == std::string::npos)
				break;
			const size_t close = text.find('"', open + 1);
			if (close == std::string::npos)
				return false;
			quotes.push_back(text.substr(open + 1, close - open - 1));
			at = close + 1;
		}
		std::string word;
		auto take = [&] {
			if (IsKey(word) && std::find(keys.begin(), keys.end(), word) == keys.end())
				keys.push_back(word);
			word.clear();
		};
		for (const char c : outside) {
			if (std::isalnum(static_cast<unsigned char>(c)) || c == '+')
				word += c;
			else
				take();
		}
		take();
		return true;
	}

	// The cells of a table row; "\|" is not a border.
	std::vector<std::string> Cells(const std::string &row)
	{
		std::vector<std::string> cells;
		std::string cell;
		// Starts past the leading border. A cell is stored only when its closing border is met, so
		// "| F1" yields no cells.
		for (size_t i = 1; i < row.size(); ++i) {
			if (row[i] == '\\' && i + 1 < row.size()) {
				cell += row[++i];
			} else if (row[i] == '|') {
				cells.push_back(Trim(cell));
				cell.clear();
			} else {
				cell += row[i];
			}
		}
		return cells;
	}

	std::vector<std::string> RowKeys(std::string cell)
	{
		// A remark in brackets names the key in words: "` (back-quote)".
		static const std::regex remark("\\s*\\([^)]*\\)");
		// Done before the split, so that a comma inside the brackets does not make a second key.
		cell = std::regex_replace(cell, remark, "");
		std::vector<std::string> keys;
		std::stringstream in(cell);
		for (std::string key; std::getline(in, key, ',');)
			if (!Trim(key).empty())
				keys.push_back(Trim(key));
		return keys;
	}
} // namespace

Readme::GameSection Readme::ParseGameSection(const std::string &markdown, const std::string &name)
{
	GameSection out;
	auto fail = [&](int line, const std::string &what) {
		if (out.error.empty())
			out.error = name + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + what;
	};
	static const std::regex item("([0-9]+)\\. (.*)");
	enum class In { Before,
		Section,
		Steps,
		Console,
		After } in = In::Before;
	bool flightSeen = false, consoleSeen = false, tableHead = false;
	int sectionLine = 0, consoleLine = 0;
	std::stringstream lines(markdown);
	int n = 0;
	for (std::string line; std::getline(lines, line);) {
		++n;
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		if (in == In::Before) {
			if (line == kSection) {
				in = In::Section;
				sectionLine = n;
			}
			continue;
		}
		if (in == In::After)
			break;
		// Comes before the heading check, so inside the block a line starting with "## " is
		// console text and only a bare fence ends it.
		if (in == In::Console) {
			if (line == "```")
				in = In::Section;
			else if (!Trim(line).empty())
				out.consoleLines.push_back(line);
			continue;
		}
		if (line.rfind("## ", 0) == 0) {
			in = In::After;
			continue;
		}
		std::smatch m;
		if (in == In::Steps) {
			if (std::regex_match(line, m, item)) {
				Step step;
				step.number = std::stoi(m[1]);
				step.line = n;
				step.text = m[2];
				// Compared with the count of steps so far, not the number before: 1, 4, 3 gives an
				// error at 4 only, as 3 is then the third step.
				if (step.number != int(out.steps.size()) + 1)
					fail(n, "step " + m[1].str() + " of \"" + kFlight + "\" follows step " + std::to_string(out.steps.size()));
				out.steps.push_back(step);
				continue;
			}
			if (!out.steps.empty() && !line.empty() && std::isspace(static_cast<unsigned char>(line[0]))) {
				out.steps.back().text += " " + Trim(line);
				continue;
			}
			// Blank lines before the first step are passed over; after it, one ends the list.
			// Other text ends it even before step 1, so the introduction must fit on one line.
			// Such a line goes on to the checks below, as it may open a table or the console
			// block.
			if (!line.empty() || !out.steps.empty())
				in = In::Section;
			if (line.empty())
				continue;
		}
		if (line.rfind(kFlight, 0) == 0) {
			flightSeen = true;
			in = In::Steps;
		} else if (line == "```lua") {
			if (consoleSeen)
				fail(n, "a second Lua console block");
			consoleSeen = true;
			consoleLine = n;
			in = In::Console;
		} else if (line.rfind("|", 0) == 0) {
			const std::vector<std::string> cells = Cells(line);
			if (!tableHead) {
				tableHead = true; // the header row
			} else if (cells.empty() || cells[0].find_first_not_of("-: ") != std::string::npos) {
				KeyRow row;
				row.line = n;
				// The test above skips the "|---|---|" line and rows with an empty first cell. A
				// row with no closed cell is kept, without keys.
				row.keys = RowKeys(cells.empty() ? "" : cells[0]);
				row.what = cells.size() > 1 ? cells[1] : "";
				out.keyRows.push_back(row);
			}
		} else {
			tableHead = false; // a table ended: the next one starts with its header
		}
	}
	// An unclosed block is reported before a missing list because it swallows the lines after it,
	// which may include the list.
	if (in == In::Before)
		fail(0, std::string("no section \"") + kSection + "\"");
	else if (in == In::Console)
		fail(consoleLine, "the Lua console block is not closed");
	else if (!flightSeen)
		fail(sectionLine, std::string("the section has no \"") + kFlight + "\" list");
	else if (out.steps.empty())
		fail(sectionLine, std::string("\"") + kFlight + "\" has no numbered steps");
	else if (!consoleSeen || out.consoleLines.empty())
		fail(sectionLine, "the section has no ```lua block of console lines");
	for (Step &step : out.steps)
		if (!SplitStep(step.text, step.keys, step.quotes))
			fail(step.line, "step " + std::to_string(step.number) + " leaves a quote open");
	return out;
}

Readme::GameSection Readme::ReadGameSection(const std::string &path)
{
	std::ifstream in(path);
	if (!in) {
		GameSection out;
		out.error = path + ": cannot be read";
		return out;
	}
	std::stringstream text;
	text << in.rdbuf();
	return ParseGameSection(text.str(), path);
}

bool Readme::Shows(const std::string &line, const std::string &quote)
{
	// An empty quote is refused first, since every line begins with the empty text.
	if (quote.empty() || line.rfind(quote, 0) != 0)
		return false;
	const std::string rest = line.substr(quote.size());
	// A space must lead to a capital: after "In flight near", " Quay Station" passes and " a body"
	// does not.
	return rest.empty() || rest.rfind(", ", 0) == 0 ||
		(rest.size() > 1 && rest[0] == ' ' && std::isupper(static_cast<unsigned char>(rest[1])));
}
