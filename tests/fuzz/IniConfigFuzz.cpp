// libFuzzer target: INI text, or one setting to store.
//
//   fuzz_ini_config -max_len=4096 corpus/
//
// First byte even: the rest is INI text. What it parses to must write out as text that parses to
// the same settings (less those written without a value, and sections refused with a warning),
// and from then on writing and reading changes nothing.
// First byte odd: the rest is "section\0key\0value", stored with SetString. Written and read
// back, the setting is either the same or was refused with a warning (or has an empty value,
// which is never written).

#include "core/IniConfig.h"
#include "core/Log.h"

#include <sigc++/connection.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {
	int s_warnings = 0;

	void Fail(const char *what)
	{
		std::fprintf(stderr, "%s\n", what);
		std::abort();
	}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	Log::GetLog().consoleThreshold = Log::Severity::Fatal;
	Log::GetLog().listeners.connect([](DateTime, Log::Severity s, std::string_view) {
		if (s == Log::Severity::Warning)
			++s_warnings;
	});
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	const std::string_view input(reinterpret_cast<const char *>(data) + 1, size - 1);
	s_warnings = 0;

	if ((data[0] & 1) == 0) {
		IniConfig first;
		first.ReadFromText(input);
		const std::string text = first.ToText();
		IniConfig second;
		second.ReadFromText(text);
		IniConfig::SectionMap expected;
		for (const auto &[section, keys] : first.GetSections()) {
			for (const auto &[key, value] : keys)
				if (!value.empty() && section.find(']') == std::string::npos)
					expected[section][key] = value;
		}
		if (second.GetSections() != expected)
			Fail("INI text did not read back as the settings it came from");
		// A section whose keys all have empty values keeps its header in the first text only.
		IniConfig third;
		third.ReadFromText(second.ToText());
		if (third.ToText() != second.ToText())
			Fail("writing settings read back gave other text");
		return 0;
	}

	const size_t a = input.find('\0');
	const size_t b = a == std::string_view::npos ? a : input.find('\0', a + 1);
	if (b == std::string_view::npos)
		return 0;
	const std::string section(input.substr(0, a)), key(input.substr(a + 1, b - a - 1)), value(input.substr(b + 1));
	IniConfig config;
	config.SetString(section, key, value);
	const std::string text = config.ToText();
	IniConfig back;
	back.ReadFromText(text);
	const std::string kept = back.String(section, key, "\x01missing");
	const bool refused = s_warnings > 0;
	if (refused || value.empty()) {
		// A section header may still stand there, with nothing under it.
		for (const auto &[name, keys] : back.GetSections())
			if (!keys.empty())
				Fail("a refused or empty setting still wrote a key");
		return 0;
	}
	// Blanks around a value are trimmed by the reader, as they always were.
	std::string_view trimmed(value);
	const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v'; };
	while (!trimmed.empty() && blank(trimmed.front()))
		trimmed.remove_prefix(1);
	while (!trimmed.empty() && blank(trimmed.back()))
		trimmed.remove_suffix(1);
	if (trimmed.empty())
		return 0;
	if (kept != trimmed)
		Fail("a stored setting did not read back and was not refused");
	return 0;
}
