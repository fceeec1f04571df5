/*
 * Sorts the arguments into positionals, named parameters and flags once, in the constructors; all
 * later lookups read those containers. Values stay text and are handed out as streams, so the
 * caller's extraction decides the type.
 */
#include "editor/CommandLine.h"

CommandLine::CommandLine(int argc, const char *const *argv)
{
	for (int i = 0; i < argc; i++)
		m_args.emplace_back(argv[i] ? argv[i] : "");
	Parse();
}

CommandLine::CommandLine(std::vector<std::string> args) :
	m_args(std::move(args))
{
	Parse();
}

// Only the start of the token must read as a number: "-5:2" passes, "-v" does not.
bool CommandLine::IsNumber(const std::string &token)
{
	std::istringstream in(token);
	double d;
	in >> d;
	return !in.fail() && !in.bad();
}

std::string_view CommandLine::StripDashes(std::string_view name)
{
	size_t start = name.find_first_not_of('-');
	if (start == std::string_view::npos)
		return name; // only dashes: kept whole
	return name.substr(start);
}

void CommandLine::Parse()
{
	for (const std::string &token : m_args) {
		if (token.empty() || token[0] != '-' || IsNumber(token)) {
			m_positional.push_back(token);
			continue;
		}
		std::string_view name = StripDashes(token);
		// Split at the first "=", so "--a=b=c" is the parameter "a" with the value "b=c".
		size_t eq = name.find('=');
		if (eq != std::string_view::npos)
			m_params.emplace(std::string(name.substr(0, eq)), std::string(name.substr(eq + 1)));
		else
			m_flags.emplace(name);
	}
}

bool CommandLine::HasFlag(std::string_view name) const
{
	return m_flags.count(std::string(StripDashes(name))) > 0;
}

std::istringstream CommandLine::Param(std::initializer_list<std::string_view> names, const std::string &def) const
{
	for (std::string_view name : names) {
		// Equal names are kept in command-line order, so the lower bound is the earliest value.
		std::string key(StripDashes(name));
		auto it = m_params.lower_bound(key);
		// The lower bound may be the next greater name, so equality is checked.
		if (it != m_params.end() && it->first == key)
			return std::istringstream(it->second);
	}
	return std::istringstream(def);
}

std::istringstream CommandLine::Positional(size_t index, long long def) const
{
	if (index < m_positional.size())
		return std::istringstream(m_positional[index]);
	return std::istringstream(std::to_string(def));
}

// An index past the end gives a reference to the empty member, valid as long as this object.
const std::string &CommandLine::GetPositional(size_t index) const
{
	return index < m_positional.size() ? m_positional[index] : m_empty;
}
