/*
 * Joins, resolves, trims and cleans path text. NormalisePath and JoinPathBelow share one component
 * loop, NormaliseOnto, and differ in what the output holds when it starts: nothing for the first,
 * the base with its "/" for the second. That starting text is what a ".." can't remove. The other
 * functions don't use the loop, so JoinPath leaves "." and ".." in its result unresolved.
 */
#include "filesystem/Paths.h"

#include <fmt/format.h>
#include <stdexcept>
#include <string_view>

namespace FileSystem {

	namespace {

		// Appends the components of input to output. Whatever output holds on entry (after a
		// leading "/" of input has been copied) is the floor: no ".." may remove any of it.
		// errorText is the message of the exception thrown for a ".." that would.
		void NormaliseOnto(std::string &output, std::string_view input, const std::string &errorText)
		{
			if (!input.empty() && input.front() == '/') {
				output += '/';
				input.remove_prefix(1);
			}
			const size_t floor = output.size();

			while (true) {
				const size_t slash = input.find('/');
				const std::string_view component = input.substr(0, slash);

				if (component.empty() || component == ".") {
					// nothing to add
				} else if (component == "..") {
					if (output.size() <= floor)
						throw std::invalid_argument(errorText);
					// ".." cuts at the last "/", so "a/b" becomes "a". With "data/" as the floor
					// text, "data/x" would be cut to 4 characters, so the floor of 5 keeps the "/"
					// of the base.
					const size_t cut = output.rfind('/');
					const size_t keep = (cut == std::string::npos) ? 0 : cut;
					output.resize(keep < floor ? floor : keep);
				} else {
					// Text up to the floor is empty or ends in "/", so the first component needs
					// no separator.
					if (output.size() > floor)
						output += '/';
					output.append(component);
				}

				if (slash == std::string_view::npos)
					break;
				input.remove_prefix(slash + 1);
			}
		}

	} // namespace

	std::string JoinPath(const std::string &a, const std::string &b)
	{
		if (b.empty())
			return a;
		if (b.front() == '/' || a.empty())
			return b;
		std::string out;
		out.reserve(a.size() + 1 + b.size());
		out.append(a).append(1, '/').append(b);
		return out;
	}

	std::string NormalisePath(const std::string &path)
	{
		std::string out;
		NormaliseOnto(out, path, path);
		return out;
	}

	std::string JoinPathBelow(const std::string &base, const std::string &path)
	{
		if (base.empty())
			return path;
		if (path.empty())
			return base;
		if (path.front() == '/' && base != "/")
			throw std::invalid_argument(path);

		std::string out = base;
		if (out.back() != '/')
			out += '/';
		std::string_view rest = path;
		if (rest.front() == '/')
			rest.remove_prefix(1);
		NormaliseOnto(out, rest, std::string(rest));
		return out;
	}

	std::string GetRelativePath(const std::string &base, const std::string &path)
	{
		if (base.empty() || path.size() < base.size() || path.compare(0, base.size(), base) != 0)
			return path;
		if (path.size() == base.size())
			return std::string();
		if (path[base.size()] == '/')
			return path.substr(base.size() + 1);
		return path;
	}

	std::string SanitiseFileName(const std::string &text)
	{
		static constexpr std::string_view escaped = "\\/'\":?<>|&*";

		std::string out;
		out.reserve(text.size() + 1);
		if (text.empty() || text.front() == '.')
			out += 'x';
		for (const char ch : text) {
			// The signed value puts bytes above 0x7f below 32 as well: byte 0xe9 is -23 and is
			// written as "_ffffffe9", while a tab gives "_09".
			const signed char c = static_cast<signed char>(ch);
			if (c < 32 || escaped.find(ch) != std::string_view::npos)
				fmt::format_to(std::back_inserter(out), "_{:02x}", static_cast<unsigned>(static_cast<int>(c)));
			else if (c == ' ')
				out += '_';
			else
				out += ch;
		}
		return out;
	}

	bool IsValidFileName(const std::string &text)
	{
		return text.find('\0') == std::string::npos && text.find('/') == std::string::npos;
	}

} // namespace FileSystem
