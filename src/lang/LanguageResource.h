#pragma once
// One translation file: the texts of one resource ("core", a module's name) in one language,
// read from "lang/<name>/<langCode>.json" in the game data union, so that mods and ".patch"
// overlays can add or replace texts.

#include <map>
#include <string>
#include <string_view>

class LanguageResource {
public:
	LanguageResource(const std::string &name_, const std::string &langCode_) :
		name(name_), langCode(langCode_) {}

	// Reads the file once: true when the resource is loaded (also when it already was), false when
	// the file cannot be read or is not a JSON object of token members.
	bool Load();

	// The text of token, or an empty text when the resource has none.
	const std::string &Get(std::string_view token) const;

	// A token is non-empty, starts with "_" or an ASCII letter and goes on with "_", digits and
	// ASCII letters.
	static bool IsValidToken(std::string_view token);

	// The file's path in the game data union.
	std::string GetFilePath() const { return "lang/" + name + "/" + langCode + ".json"; }

	std::string name; // resource name, "core"
	std::string langCode; // language code, "en"
	bool loaded = false;
	std::map<std::string, std::string, std::less<>> strings; // token to text
};
