/*
 * Follows language texts from JSON files in the game data, through LanguageResource and the cache
 * behind GetResource, to the fixed buffers of the core language. A test writes files named
 * lang/resource/code.json into a temporary folder, or fills a LanguageResource by hand, then
 * checks strings and log lines together, since a bad entry shows only in the log. MakeCore
 * overwrites buffers shared by the whole process, so tests that check those buffers call it first.
 */
#include "lang/Lang.h"

#include "core/FormatString.h"
#include "core/IniConfig.h"
#include "core/Log.h"
#include "filesystem/FileSystem.h"
#include "filesystem/ModLoader.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <cstring>
#include <gtest/gtest.h>

using TestSupport::LogCapture;
using TestSupport::TempDir;

// The language cache lives for the whole process, so every test uses resource names of its own.

namespace {

	// A folder of game data in the game data union for the life of the object.
	class GameData {
	public:
		GameData() :
			m_source(m_dir.Path()) { FileSystem::gameDataFiles.AppendSource(&m_source); }
		// The union was handed the address of m_source. The destructor body runs before the
		// members are destroyed, so the union lets go of the source while it still exists.
		~GameData() { FileSystem::gameDataFiles.RemoveSource(&m_source); }
		void Write(const std::string &path, const std::string &text) { m_dir.Write(path, text); }

	private:
		// Must stay declared before m_source: members are built in this order and m_source takes
		// its path from m_dir. Destruction runs the other way, so the folder outlasts the source.
		TempDir m_dir;
		FileSystem::FileSourceFS m_source;
	};

} // namespace

TEST(LanguageResource, LoadTakesValidTokensAndCleansTheirTexts)
{
	GameData data;
	// The raw string passes its backslashes on to the JSON parser. In BREAKS the parser leaves a
	// backslash and an n after "one", a real line feed after "two" and a single backslash at the
	// end. Load then turns the first pair into a line feed and keeps the lone backslash.
	data.Write("lang/load/en.json", R"({
		"SHIP": { "message": "Ship", "note": "other members are ignored" },
		"_A1": { "message": "underscore first" },
		"1ABC": { "message": "digit first" },
		"A-B": { "message": "dash" },
		"": { "message": "empty token" },
		"NO_MESSAGE": { "text": "x" },
		"NULL_TOKEN": null,
		"NULL_MESSAGE": { "message": null },
		"NUMBER": { "message": 5 },
		"EMPTY": { "message": "" },
		"BARE": "not an object",
		"QUOTED": { "message": "\"Hi\"" },
		"QUOTE": { "message": "\"" },
		"BREAKS": { "message": "one\\ntwo\nthree\\" }
	})");
	LogCapture log;
	LanguageResource res("load", "en");
	ASSERT_TRUE(res.Load());
	EXPECT_TRUE(res.loaded);
	// A bad entry costs only itself: 5 of the 14 tokens survive. QUOTE is kept although stripping
	// its quotation mark leaves nothing, while EMPTY, already empty in the file, is dropped.
	const std::map<std::string, std::string, std::less<>> expected = {
		{ "SHIP", "Ship" }, { "_A1", "underscore first" }, { "QUOTED", "Hi" }, { "QUOTE", "" }, { "BREAKS", "one\ntwo\nthree\\" }
	};
	EXPECT_EQ(res.strings, expected);
	EXPECT_EQ(res.Get("SHIP"), "Ship");
	EXPECT_EQ(res.Get("NOPE"), "");

	EXPECT_EQ(log.Count("lang/load/en.json: found empty token, skipping it"), 1);
	EXPECT_EQ(log.Count("invalid token '1ABC'"), 1);
	EXPECT_EQ(log.Count("invalid token 'A-B'"), 1);
	EXPECT_EQ(log.Count("no 'message' key for token"), 3);
	EXPECT_EQ(log.Count("value for token 'NUMBER' is not a string"), 1);
	EXPECT_EQ(log.Count("empty value for token 'EMPTY'"), 1);
	EXPECT_EQ(log.Count("token 'BARE'"), 1);

	// Loading again reads nothing.
	data.Write("lang/load/en.json", "{}");
	EXPECT_TRUE(res.Load());
	EXPECT_EQ(res.Get("SHIP"), "Ship");
}

TEST(LanguageResource, FilesThatAreNotTokenObjectsFailToLoad)
{
	GameData data;
	// The first five bodies are valid JSON with something other than an object at the top; the
	// last does not parse.
	const char *bodies[] = { "[]", "[1, 2]", "\"text\"", "5", "null", "{ broken" };
	for (const char *body : bodies) {
		data.Write("lang/bad/en.json", body);
		LogCapture log;
		// A new object for each body, because one that has loaded does not read its file again.
		LanguageResource res("bad", "en");
		EXPECT_FALSE(res.Load()) << body;
		EXPECT_FALSE(res.loaded) << body;
		EXPECT_TRUE(res.strings.empty()) << body;
		EXPECT_GE(log.Count("lang/bad/en.json"), 1) << body;
	}
	LogCapture log;
	LanguageResource missing("bad", "zz");
	EXPECT_FALSE(missing.Load());
	EXPECT_EQ(log.Count("couldn't read language file 'lang/bad/zz.json'"), 1);
}

TEST(Lang, GetResourceFallsBackToEnglishAndCaches)
{
	// The cache holds for the whole run: each run of this test (repeated) asks for resources no
	// earlier run asked for.
	static int runs = 0;
	// Incremented here and only read on the next line, so both names of a run share a number:
	// fallback1 with nowhere1, then fallback2 with nowhere2.
	const std::string fallback = "fallback" + std::to_string(++runs);
	const std::string nowhere = "nowhere" + std::to_string(runs);
	GameData data;
	data.Write("lang/" + fallback + "/en.json", R"({ "HELLO": { "message": "Hello" } })");

	LogCapture log;
	LanguageResource &first = Lang::GetResource(fallback, "de");
	// The caller asked for "de"; langCode tells which language it really got.
	EXPECT_EQ(first.langCode, "en");
	EXPECT_EQ(first.Get("HELLO"), "Hello");
	EXPECT_EQ(log.Count("couldn't read language file 'lang/" + fallback + "/de.json'"), 1);
	EXPECT_EQ(log.Count("couldn't load language resource " + fallback + "/de, trying " + fallback + "/en"), 1);

	// Asked again, German is looked for again and the English object cached first is the answer.
	LanguageResource &again = Lang::GetResource(fallback, "de");
	// Addresses are compared because a second English object with the same texts would pass a
	// comparison of strings.
	EXPECT_EQ(&again, &first);
	EXPECT_EQ(&Lang::GetResource(fallback, "en"), &first);
	// One line from each of the two German requests; the direct request for English adds none.
	EXPECT_EQ(log.Count("trying " + fallback + "/en"), 2);

	// A language code that climbs out of the data folder names no file: English answers.
	EXPECT_EQ(&Lang::GetResource(fallback, "../../../../x"), &first);
	EXPECT_EQ(log.Count("couldn't read language file 'lang/" + fallback + "/../../../../x.json'"), 1);

	// With no English either: an empty resource, cached under the English key and never re-read.
	LanguageResource &none = Lang::GetResource(nowhere, "en");
	EXPECT_FALSE(none.loaded);
	EXPECT_EQ(none.Get("HELLO"), "");
	EXPECT_EQ(log.Count("couldn't load language resource " + nowhere + "/en"), 1);
	data.Write("lang/" + nowhere + "/en.json", R"({ "HELLO": { "message": "late" } })");
	EXPECT_EQ(&Lang::GetResource(nowhere, "en"), &none);
	// "late" would appear here if the file written after the failure had been read.
	EXPECT_EQ(none.Get("HELLO"), "");
	EXPECT_EQ(log.Count("couldn't load language resource " + nowhere + "/en"), 1);
}

TEST(Lang, AvailableLanguagesAreTheJsonFiles)
{
	GameData data;
	data.Write("lang/langs/en.json", "{}");
	data.Write("lang/langs/de.JSON", "{}");
	data.Write("lang/langs/readme.txt", "");
	data.Write("lang/langs/.json", "{}");
	data.Write("lang/langs/sub/fr.json", "{}");
	// The codes come back in name order, not in the order written. The ending matches in either
	// case, the file named just ".json" gives an empty code, and subfolders are not entered.
	EXPECT_EQ(Lang::GetAvailableLanguages("langs"), (std::vector<std::string> { "", "de", "en" }));
	EXPECT_TRUE(Lang::GetAvailableLanguages("no-such-resource").empty());
	EXPECT_TRUE(Lang::GetAvailableLanguages("../../..").empty());
}

TEST(Lang, MakeCoreFillsEveryBufferWithoutSplittingCharacters)
{
	// Adding or removing a core token means changing this number.
	EXPECT_EQ(Lang::GetCoreTable().size(), 435u);

	LanguageResource res("core", "xx");
	res.loaded = true;
	for (const auto &[token, buffer] : Lang::GetCoreTable())
		res.strings[token] = "text of " + token;
	res.strings["SHIP"] = "Vessel";
	res.strings.erase("CARGO");
	// 1023 bytes is the longest text a buffer keeps, so LANG_NAME fits exactly and logs nothing,
	// while VIEW loses its last 7 bytes.
	res.strings["LANG_NAME"] = std::string(1023, 'a');
	res.strings["VIEW"] = std::string(1030, 'b');
	// "é" is two bytes: they sit at offsets 1022 and 1023, across the cut.
	res.strings["ZOOM_IN"] = std::string(1022, 'c') + "\xC3\xA9" + "tail";

	LogCapture log;
	Lang::MakeCore(res);
	EXPECT_STREQ(Lang::SHIP, "Vessel");
	EXPECT_STREQ(Lang::MONTH_JAN, "text of MONTH_JAN");
	// A token the resource lacks leaves its own name in the buffer, not the text of an earlier
	// language.
	EXPECT_STREQ(Lang::CARGO, "CARGO");
	EXPECT_EQ(log.Count("core/xx: token 'CARGO' not found"), 1);
	EXPECT_EQ(std::string(Lang::LANG_NAME), std::string(1023, 'a'));
	EXPECT_EQ(std::string(Lang::VIEW), std::string(1023, 'b'));
	// Cutting at 1023 would keep the first byte of the two-byte character, so the text ends one
	// byte sooner, at 1022.
	EXPECT_EQ(std::string(Lang::ZOOM_IN), std::string(1022, 'c'));
	EXPECT_EQ(log.Count("is too long and will be truncated"), 2);
	EXPECT_EQ(log.Count("token 'LANG_NAME' is too long"), 0);

	EXPECT_EQ(Lang::GetCore().langCode, "xx");
	EXPECT_EQ(Lang::GetCore().Get("SHIP"), "Vessel");
}

TEST(Lang, ShippedEnglishCoversEveryCoreToken)
{
	FileSystem::FileSourceFS shipped(std::string(KX_SOURCE_DIR) + "/data");
	FileSystem::gameDataFiles.PrependSource(&shipped);
	LanguageResource english("core", "en");
	LogCapture log;
	EXPECT_TRUE(english.Load());
	Lang::MakeCore(english);
	// The source is a local object, so it leaves the union once the texts are loaded; the checks
	// below need only the strings and buffers.
	FileSystem::gameDataFiles.RemoveSource(&shipped);

	// MakeCore logs each token it misses, so an empty log and equal sizes together mean that the
	// file and the table hold the same tokens, with none left over.
	EXPECT_EQ(log.lines, std::vector<std::string> {});
	EXPECT_EQ(english.strings.size(), Lang::GetCoreTable().size());
	EXPECT_STREQ(Lang::LANG_NAME, "English");

	// The texts other code fills through FormatString use the argument names that code passes.
	const FormatArgT<double> mass("mass", 12.4), acceleration("acceleration", 1.5);
	const FormatArgT<std::string> date("date", "1 Jan 3200"), path("path", "a/b"), filename("filename", "save1");
	struct Case {
		const char *pattern;
		const FormatArg *arg;
		const char *text;
	};
	// The patterns point at the core buffers, so this table relies on the MakeCore call above.
	const Case cases[] = {
		{ Lang::NUMBER_TONNES, &mass, "12 t" },
		{ Lang::NUMBER_G, &acceleration, "1.50 g" },
		{ Lang::RECENTLY_EXPLORED_SYSTEM, &date, "This system was first surveyed on 1 Jan 3200." },
		{ Lang::COULD_NOT_OPEN_FILENAME, &path, "Unable to open the file a/b." },
		{ Lang::GAME_LOAD_CANNOT_OPEN, &filename, "Unable to open the saved game save1." },
	};
	// FormatString takes a count and an array of argument pointers; the address of c.arg serves as
	// an array of one.
	for (const Case &c : cases)
		EXPECT_EQ(FormatString(c.pattern, 1, &c.arg), c.text);
}

TEST(Lang, ModsOverrideTokens)
{
	TempDir dir;
	GameData data;
	data.Write("lang/modded/en.json", R"({ "SHIP": { "message": "Ship" }, "CARGO": { "message": "Cargo" } })");
	// One mod patches a single token; a later one in the load order replaces another file whole.
	dir.Write("user/mods/patcher/lang/modded/en.json.patch", R"({ "SHIP": { "message": "Starship" } })");
	// The base data has no German file, so this one supplies the language alone and also adds it
	// to the list of available ones.
	dir.Write("user/mods/whole/lang/modded/de.json", R"({ "SHIP": { "message": "Schiff" } })");
	FileSystem::FileSourceFS userFolder(dir / "user");
	IniConfig config;
	// Must come before the first GetResource for "modded", because the cache keeps whatever was
	// read first.
	ModLoader::LoadMods(config, userFolder, FileSystem::gameDataFiles);

	const LanguageResource &en = Lang::GetResource("modded", "en");
	EXPECT_EQ(en.Get("SHIP"), "Starship");
	EXPECT_EQ(en.Get("CARGO"), "Cargo");
	EXPECT_EQ(Lang::GetResource("modded", "de").Get("SHIP"), "Schiff");
	EXPECT_EQ(Lang::GetAvailableLanguages("modded"), (std::vector<std::string> { "de", "en" }));
	// The checks above are all EXPECT, so a failed one still reaches this line and the mods do not
	// stay loaded for later tests.
	ModLoader::UnloadMods();
}
