#include "lang/LanguageResource.h"

#include "core/Log.h"
#include "core/files/JsonFiles.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

	// Texts may be written wrapped in double quotes (to keep their outer spaces visible) and may
	// spell a line break as a backslash and "n".
	std::string CleanText(const std::string &raw)
	{
		std::string_view text = raw;
		if (!text.empty() && text.front() == '"' && text.back() == '"')
			text = text.size() == 1 ? std::string_view() : text.substr(1, text.size() - 2);
		std::string out;
		out.reserve(text.size());
		for (size_t i = 0; i < text.size(); ++i) {
			if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
				out += '\n';
				++i;
			} else {
				out += text[i];
			}
		}
		return out;
	}

	bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

bool LanguageResource::IsValidToken(std::string_view token)
{
	if (token.empty() || !(token[0] == '_' || IsAsciiLetter(token[0]))) return false;
	for (char c : token.substr(1))
		if (!(c == '_' || IsAsciiLetter(c) || (c >= '0' && c <= '9'))) return false;
	return true;
}

const std::string &LanguageResource::Get(std::string_view token) const
{
	static const std::string empty;
	auto it = strings.find(token);
	return it == strings.end() ? empty : it->second;
}

bool LanguageResource::Load()
{
	if (loaded) return true;

	const std::string path = GetFilePath();
	Json doc;
	try {
		doc = JsonUtils::LoadJsonDataFile(path);
	} catch (const std::invalid_argument &) {
		// A name or language code that climbs out of the data folder ("../..", from the
		// configuration or a script) names no language file; the English fall-back still applies.
	}
	if (doc.is_null()) {
		Log::Warning("couldn't read language file '{}'\n", path);
		return false;
	}
	// Anything but an object has no tokens to give; calling it loaded would hide a broken file.
	if (!doc.is_object()) {
		Log::Warning("language file '{}' is not a JSON object\n", path);
		return false;
	}

	for (const auto &[token, value] : doc.items()) {
		if (token.empty()) {
			Log::Info("{}: found empty token, skipping it\n", path);
			continue;
		}
		if (!IsValidToken(token)) {
			Log::Info("{}: invalid token '{}', skipping it\n", path, token);
			continue;
		}
		if (!value.is_null() && !value.is_object()) {
			Log::Info("{}: value for token '{}' is not an object, skipping it\n", path, token);
			continue;
		}
		const Json *message = nullptr;
		if (value.is_object()) {
			auto it = value.find("message");
			if (it != value.end()) message = &*it;
		}
		if (!message || message->is_null()) {
			Log::Info("{}: no 'message' key for token '{}', skipping it\n", path, token);
			continue;
		}
		if (!message->is_string()) {
			Log::Info("{}: value for token '{}' is not a string, skipping it\n", path, token);
			continue;
		}
		const std::string &text = message->get_ref<const std::string &>();
		if (text.empty()) {
			Log::Info("{}: empty value for token '{}', skipping it\n", path, token);
			continue;
		}
		strings[token] = CleanText(text);
	}

	loaded = true;
	return true;
}
