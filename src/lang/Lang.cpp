/*
 * Keeps translation resources in a map keyed "name:langCode", a fixed buffer for each core token
 * and a copy of the current core resource. GetResource fills the map, substituting English when a
 * language fails to load, and MakeCore copies a resource's texts into the buffers. The buffers are
 * overwritten in place, so pointers to them stay good across a language change. Nothing here
 * locks, so all of this state belongs to the main thread.
 */
#include "lang/Lang.h"

#include "core/Assert.h"
#include "core/Log.h"
#include "core/MainThread.h"
#include "filesystem/FileEnumerator.h"
#include "filesystem/FileSourceUnion.h"
#include "filesystem/FileSystem.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace Lang {

// Static storage starts zeroed, so each token reads as an empty text until MakeCore fills it.
#define KX_LANG_DEFINE_TOKEN(token) char token[CoreTextSize];
	KX_LANG_CORE_TOKENS(KX_LANG_DEFINE_TOKEN)
#undef KX_LANG_DEFINE_TOKEN

	namespace {

		std::map<std::string, LanguageResource> &Cache()
		{
			// Map nodes do not move on insertion, so references handed out by GetResource survive
			// later additions.
			static std::map<std::string, LanguageResource> cache;
			return cache;
		}

		LanguageResource &CurrentCore()
		{
			static LanguageResource core("core", "<unknown>");
			return core;
		}

		// The longest prefix of text that fits a core buffer and does not end inside a UTF-8
		// sequence: the cut moves back over continuation bytes (10xxxxxx).
		size_t FittingLength(const std::string &text)
		{
			const size_t limit = CoreTextSize - 1;
			if (text.size() <= limit) return text.size();
			// The loop tests the first byte to be cut off: if a two-byte character occupies bytes
			// 1022 and 1023, n steps back from 1023 to 1022 and the whole character is dropped.
			size_t n = limit;
			while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
				--n;
			return n;
		}

	} // namespace

	const std::map<std::string, char *> &GetCoreTable()
	{
		static const std::map<std::string, char *> table = {
#define KX_LANG_TABLE_ENTRY(token) { #token, token },
			KX_LANG_CORE_TOKENS(KX_LANG_TABLE_ENTRY)
#undef KX_LANG_TABLE_ENTRY
		};
		return table;
	}

	LanguageResource &GetResource(const std::string &name, const std::string &langCode)
	{
		KX_ASSERT(MainThread::IsCurrent(), "ask for language resources on the main thread only; give a job the texts it needs");
		std::map<std::string, LanguageResource> &cache = Cache();
		std::string key = fmt::format("{}:{}", name, langCode);
		auto found = cache.find(key);
		if (found != cache.end()) return found->second;

		LanguageResource res(name, langCode);
		if (!res.Load()) {
			if (langCode == "en") {
				Log::Warning("couldn't load language resource {}/en\n", name);
			} else {
				Log::Warning("couldn't load language resource {}/{}, trying {}/en\n", name, langCode, name);
				// The failed language is not cached under its own key, but the English entry is
				// stored even when it failed to load and is then returned as it is.
				key = name + ":en";
				res = LanguageResource(name, "en");
				if (!res.Load()) Log::Warning("couldn't load language resource {}/en\n", name);
			}
		}
		// emplace keeps an entry already cached under the English key and drops this copy.
		return cache.emplace(key, std::move(res)).first->second;
	}

	std::vector<std::string> GetAvailableLanguages(const std::string &resource)
	{
		std::vector<std::string> codes;
		try {
			for (FileSystem::FileEnumerator files(FileSystem::gameDataFiles, "lang/" + resource, 0); !files.Finished(); files.Next()) {
				const std::string &path = files.Current().GetPath();
				// Keeps size() - 5 from wrapping round on a short path.
				if (path.size() < 5) continue;
				std::string ext = path.substr(path.size() - 5);
				std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
				if (ext != ".json") continue;
				const std::string name = files.Current().GetName();
				codes.push_back(name.substr(0, name.size() >= 5 ? name.size() - 5 : 0));
			}
		} catch (const std::invalid_argument &) {
			// A resource name that climbs out of the data folder (from a script) has no languages.
			codes.clear();
		}
		return codes;
	}

	void MakeCore(LanguageResource &resource)
	{
		// The result is ignored: after a failed load the lookups below come back empty and the
		// buffers show token names.
		resource.Load();
		for (const auto &[token, buffer] : GetCoreTable()) {
			std::string text = resource.Get(token);
			if (text.empty()) {
				Log::Info("{}/{}: token '{}' not found\n", resource.name, resource.langCode, token);
				text = token;
			}
			const size_t length = FittingLength(text);
			if (length < text.size())
				Log::Info("{}/{}: text for token '{}' is too long and will be truncated\n", resource.name, resource.langCode, token);
			memcpy(buffer, text.data(), length);
			buffer[length] = '\0';
		}
		CurrentCore() = resource;
	}

	const LanguageResource &GetCore()
	{
		return CurrentCore();
	}

} // namespace Lang
