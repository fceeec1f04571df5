#include "core/IniConfig.h"

#include "core/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>

namespace {

	// Form feed is deliberately not whitespace here: configuration files never held one, and a
	// value ending in one is kept as written.
	bool IsIniSpace(char c)
	{
		return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\r';
	}

	std::string_view TrimLeft(std::string_view s)
	{
		size_t i = 0;
		while (i < s.size() && IsIniSpace(s[i]))
			++i;
		return s.substr(i);
	}

	std::string_view TrimRight(std::string_view s)
	{
		size_t n = s.size();
		while (n > 0 && IsIniSpace(s[n - 1]))
			--n;
		return s.substr(0, n);
	}

	std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

	// A damaged or hostile file can hold one line of megabytes, or millions of bad lines: the log
	// shows the start of a few of them, enough to find them in the file.
	constexpr size_t kMaxLoggedLineBytes = 80;
	constexpr size_t kMaxLoggedInvalidLines = 10;

	// How many bytes of text to show when it must be cut to at most maxBytes: the cut falls before
	// a UTF-8 continuation byte, so that no character is shown half.
	size_t CutPoint(std::string_view text, size_t maxBytes)
	{
		if (text.size() <= maxBytes)
			return text.size();
		size_t cut = maxBytes;
		while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
			--cut;
		return cut;
	}

	void LogInvalidLine(std::string_view line)
	{
		// The line as a view, not as line.data(): a C string would be read up to the next NUL,
		// past the end of a file buffer that has none.
		const size_t cut = CutPoint(line, kMaxLoggedLineBytes);
		if (cut == line.size()) {
			Log::LogPrintf(Log::Severity::Info, "WARNING: ignoring invalid line in config file:\n   '%.*s'\n",
				static_cast<int>(line.size()), line);
			return;
		}
		Log::LogPrintf(Log::Severity::Info, "WARNING: ignoring invalid line in config file:\n   '%.*s...' (%zu bytes)\n",
			static_cast<int>(cut), line, line.size());
	}

	bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

	// Whether "key=value" reads back as this key and value: the reader trims blanks around the
	// key, takes a line starting with "#" for a comment and one starting with "[" and ending with
	// "]" for a section header, and splits at the first "=". (Values are written as before: the
	// reader trims their blanks.)
	bool KeyReadsBack(std::string_view key, std::string_view value)
	{
		if (HasLineBreak(key) || key.find('=') != std::string_view::npos)
			return false;
		if (key.empty())
			return true;
		if (IsIniSpace(key.front()) || IsIniSpace(key.back()) || key.front() == '#')
			return false;

		// The line is trimmed before it is looked at: blanks after the "]" do not help.
		const std::string_view lineEnd = TrimRight(value);
		return !(key.front() == '[' && !lineEnd.empty() && lineEnd.back() == ']');
	}

	// "[name]" reads back as name whatever it holds but line breaks; a "]" inside is refused as
	// well, so that no stored name can look like the end of a header to a reader of the file.
	bool SectionReadsBack(std::string_view name)
	{
		return !HasLineBreak(name) && name.find(']') == std::string_view::npos;
	}

	// The number in a stored value, when the conversion (strtol or strtod) takes all of its
	// trimmed text; nothing for a missing, empty or partly numeric value.
	template <typename Convert>
	auto ParseWhole(const std::string *value, Convert convert) -> std::optional<decltype(convert(nullptr, nullptr))>
	{
		if (!value)
			return std::nullopt;
		const std::string text(Trim(*value));
		if (text.empty())
			return std::nullopt;
		char *end = nullptr;
		const auto number = convert(text.c_str(), &end);
		if (end != text.c_str() + text.size())
			return std::nullopt;
		return number;
	}

	template <typename T>
	std::string ToStreamText(T value)
	{
		std::ostringstream ss;
		ss.imbue(std::locale::classic()); // a decimal comma would not read back
		ss << value;
		return ss.str();
	}

} // namespace

void IniConfig::ReadFromText(std::string_view text)
{
	if (text.size() > 2 && text.substr(0, 3) == "\xEF\xBB\xBF")
		text.remove_prefix(3);

	std::string section;
	size_t invalidLines = 0;
	size_t pos = 0;
	while (pos < text.size()) {
		size_t end = text.find_first_of("\r\n", pos);
		if (end == std::string_view::npos)
			end = text.size();
		std::string_view line = Trim(text.substr(pos, end - pos));
		// LF, CR and CR LF each end exactly one line.
		pos = end;
		if (pos < text.size() && text[pos] == '\r')
			++pos;
		if (pos < text.size() && text[pos] == '\n')
			++pos;

		if (line.empty() || line.front() == '#')
			continue;
		if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
			section = std::string(line.substr(1, line.size() - 2));
			continue;
		}
		size_t eq = line.find('=');
		if (eq == std::string_view::npos) {
			if (++invalidLines <= kMaxLoggedInvalidLines)
				LogInvalidLine(line);
			continue;
		}
		m_map[section][std::string(TrimRight(line.substr(0, eq)))] = std::string(TrimLeft(line.substr(eq + 1)));
	}
	if (invalidLines > kMaxLoggedInvalidLines)
		Log::LogPrintf(Log::Severity::Info, "WARNING: ignoring %zu more invalid lines in config file\n",
			invalidLines - kMaxLoggedInvalidLines);
}

std::string IniConfig::ToText() const
{
	std::string out;
	for (const auto &[name, keys] : m_map) {
		if (keys.empty())
			continue;
		// A line break inside a name or value would split it into lines that read back as other
		// keys or sections (a setting could forge a whole section), so such entries stay unwritten.
		if (HasLineBreak(name)) {
			Log::Warning("Not writing configuration section with a line break in its name: '{}'", name);
			continue;
		}
		if (!SectionReadsBack(name)) {
			Log::Warning("Not writing configuration section '{}': a \"]\" in its name would not read back", name);
			continue;
		}
		if (!name.empty()) {
			out += "\n[";
			out += name;
			out += "]\n";
		}
		for (const auto &[key, value] : keys) {
			if (value.empty())
				continue;
			if (HasLineBreak(key) || HasLineBreak(value)) {
				Log::Warning("Not writing configuration key '{}' of section '{}': line break in key or value", key, name);
				continue;
			}
			if (!KeyReadsBack(key, value)) {
				Log::Warning("Not writing configuration key '{}' of section '{}': it would not read back as the same key", key, name);
				continue;
			}
			// The reader skips a byte-order mark at the very start of the text: a key that begins
			// with those bytes must not stand there.
			if (out.empty() && std::string_view(key).substr(0, 3) == "\xEF\xBB\xBF")
				out += '\n';
			out += key;
			out += '=';
			out += value;
			out += '\n';
		}
	}
	return out;
}

const std::string *IniConfig::Find(const std::string &section, const std::string &key) const
{
	auto s = m_map.find(section);
	if (s == m_map.end())
		return nullptr;
	auto k = s->second.find(key);
	return k == s->second.end() ? nullptr : &k->second;
}

int IniConfig::Int(const std::string &section, const std::string &key, int defValue) const
{
	const std::optional<long> n = ParseWhole(Find(section, key), [](const char *text, char **end) {
		errno = 0;
		return std::strtol(text, end, 10);
	});
	// Out of int's range (or of long's, ERANGE) has no faithful int value: keep the default
	// rather than a wrapped or clamped number.
	if (!n || errno == ERANGE || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
		return defValue;
	return static_cast<int>(*n);
}

int IniConfig::ClampedInt(const std::string &section, const std::string &key, int defValue, int minValue, int maxValue) const
{
	const std::string *stored = Find(section, key);
	const std::optional<long long> n = ParseWhole(stored, [](const char *text, char **end) {
		errno = 0;
		return std::strtoll(text, end, 10);
	});
	if (!n)
		return defValue;
	// strtoll saturates on overflow, which lands on the right bound below.
	const long long clamped = std::clamp<long long>(*n, minValue, maxValue);
	if (clamped != *n) {
		const std::string_view text = Trim(*stored);
		const size_t cut = CutPoint(text, 24);
		Log::Warning("Setting {} = {}{} is out of range ({} to {}); using {}", section.empty() ? key : section + "/" + key,
			text.substr(0, cut), cut < text.size() ? "..." : "", minValue, maxValue, clamped);
	}
	return static_cast<int>(clamped);
}

float IniConfig::Float(const std::string &section, const std::string &key, float defValue) const
{
	const std::optional<double> d = ParseWhole(Find(section, key), [](const char *text, char **end) { return std::strtod(text, end); });
	return d ? static_cast<float>(*d) : defValue;
}

std::string IniConfig::String(const std::string &section, const std::string &key, const std::string &defValue) const
{
	const std::string *value = Find(section, key);
	return value ? *value : defValue;
}

bool IniConfig::SetString(const std::string &section, const std::string &key, const std::string &value)
{
	if (HasLineBreak(value) || !SectionReadsBack(section) || !KeyReadsBack(key, value)) {
		std::string name = section.empty() ? key : "[" + section + "] " + key;
		// One log line however the name breaks.
		std::replace(name.begin(), name.end(), '\n', ' ');
		std::replace(name.begin(), name.end(), '\r', ' ');
		const size_t cut = CutPoint(name, kMaxLoggedLineBytes);
		Log::Warning("Setting '{}{}' refused: it would not read back from the file as itself", name.substr(0, cut),
			cut < name.size() ? "..." : "");
		return false;
	}
	std::string &stored = m_map[section][key];
	if (stored != value) {
		stored = value;
		m_dirty = true;
	}
	return true;
}

bool IniConfig::SetInt(const std::string &section, const std::string &key, int value)
{
	return SetString(section, key, ToStreamText(value));
}

bool IniConfig::SetFloat(const std::string &section, const std::string &key, float value)
{
	return SetString(section, key, ToStreamText(value));
}
