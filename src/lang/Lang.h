#pragma once
// The language resources: a cache of every translation file asked for, with a fall-back to
// English, and the core texts that engine code reads directly from fixed buffers.
//
// Start-up (main thread, after the mods were added to the union):
//   Lang::MakeCore(Lang::GetResource("core", config.String("", "Lang", "en")));

#include "lang/LangCoreTokens.h"
#include "lang/LanguageResource.h"

#include <map>
#include <string>
#include <vector>

namespace Lang {

	// Bytes of one core text buffer, the terminating NUL included.
	constexpr size_t CoreTextSize = 1024;

#define KX_LANG_DECLARE_TOKEN(token) extern char token[CoreTextSize];
	KX_LANG_CORE_TOKENS(KX_LANG_DECLARE_TOKEN)
#undef KX_LANG_DECLARE_TOKEN

	// The cached resource for (name, langCode), loaded on first use. A language whose file cannot
	// be read is answered with the English resource (looked for again on every request, with its
	// warnings); when English is missing too, the answer is an empty resource. Never fails; the
	// reference stays valid for the whole run. Main thread only (checked).
	LanguageResource &GetResource(const std::string &name, const std::string &langCode);

	// The language codes with a ".json" file in "lang/<resource>", in listing order.
	std::vector<std::string> GetAvailableLanguages(const std::string &resource);

	// Loads resource if needed, copies its texts into the core buffers (a missing token shows its
	// own name) and makes a copy of it the current core resource.
	void MakeCore(LanguageResource &resource);

	// The current core resource: language "<unknown>" and empty until MakeCore.
	const LanguageResource &GetCore();

	// Every core token's buffer, by token name in byte order.
	const std::map<std::string, char *> &GetCoreTable();

} // namespace Lang
