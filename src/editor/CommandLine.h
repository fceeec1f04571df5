#pragma once
// The editor's command line. A token that begins with "-" and does not read as a number is an
// option named by the token without its leading dashes; an option with "=" is a named parameter
// (name=value), any other option is a flag and never takes the next token as its value. Every
// other token, negative numbers included, is positional; the program path is positional 0.

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

class CommandLine {
public:
	CommandLine(int argc, const char *const *argv);
	explicit CommandLine(std::vector<std::string> args);

	static bool IsNumber(const std::string &token);
	// The name rule: leading dashes removed, unless the text is all dashes.
	static std::string_view StripDashes(std::string_view name);

	bool HasFlag(std::string_view name) const;
	bool HasFlag(const char *name) const { return HasFlag(std::string_view(name)); }
	// A stream over the first value of the first listed name given as name=value, else the default.
	std::istringstream Param(std::initializer_list<std::string_view> names, const std::string &def) const;
	// A stream over positional argument index, else over the default written in decimal.
	std::istringstream Positional(size_t index, long long def) const;
	const std::string &GetPositional(size_t index) const;

	const std::vector<std::string> &GetArguments() const { return m_args; }
	const std::vector<std::string> &GetPositionals() const { return m_positional; }
	const std::multimap<std::string, std::string> &GetParams() const { return m_params; }
	const std::multiset<std::string> &GetFlags() const { return m_flags; }

private:
	void Parse();

	std::vector<std::string> m_args;
	std::multimap<std::string, std::string> m_params;
	std::vector<std::string> m_positional;
	std::multiset<std::string> m_flags;
	std::string m_empty;
};
