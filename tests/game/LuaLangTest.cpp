// The Lua module "Lang": one table per resource and language, the marker of missing tokens with
// one warning each, the languages of a resource, and the language choice in the configuration.

#include "GameLuaFixture.h"

#include "core/files/GameConfig.h"
#include "game/Kx.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

TEST_F(GameLua, LangTablesAndTheirMissingTokens)
{
	dir.Write("data/lang/testres/en.json", R"({"HELLO": {"message": "Hello"}, "BYE": {"message": "Goodbye"}})");
	dir.Write("data/lang/testres/fr.json", R"({"HELLO": {"message": "Bonjour"}})");
	TestSupport::LogCapture log;
	ExpectCases(l, {
					   { "t = Lang.GetResource('testres') return rawequal(t, Lang.GetResource('testres')), rawequal(t, Lang.GetResource('testres', 'en'))", "true true" },
					   { "return t.HELLO, t.BYE, Lang.GetResource('testres', 'fr').HELLO", "Hello Goodbye Bonjour" },
					   { "return t.MISSING, t.MISSING", "[NO_JSON]MISSING [NO_JSON]MISSING" },
					   { "return t:get('OTHER'), rawget(t, 'OTHER'), t:get('HELLO')", "nil nil Hello" },
					   { "t.NEW = 'x'", "error: not allowed to add new translation tokens on-the-fly" },
					   { "local d = Lang.GetResource('nores') return d:get('ANY'), d.ANY, d:get('ANY')", "nil [NO_JSON]ANY [NO_JSON]ANY" },
					   { "return table.concat(Lang.GetAvailableLanguages('testres'), ' ')", "en fr" },
					   { "return #Lang.GetAvailableLanguages('nores')", "0" },
				   });
	EXPECT_EQ(log.Count("Missing translation token 'MISSING' in resource 'testres/en.json'."), 1);
	EXPECT_EQ(log.Count("Missing translation token 'OTHER'"), 0);
	EXPECT_EQ(log.Count("Translation module nores not found! This should be in data/lang/nores/en.json. Returning dummy resource."), 1);
}

// The resources are cached for the whole run, by name and language: this test's resource has a
// name of its own, so that the other test finds its own file whatever ran first.
TEST_F(GameLua, LangLanguageChoiceGoesToTheConfiguration)
{
	dir.Write("data/lang/choiceres/en.json", R"({"HELLO": {"message": "Hello"}})");
	ExpectCases(l, {
					   { "return Lang.currentLanguage", "" },
					   { "Lang.SetCurrentLanguage('xx')", "error: The language 'xx' is not known." },
					   { "Lang.SetCurrentLanguage('en')", "error: SetCurrentLanguage: the program has no game configuration" },
				   });
	TestSupport::TempDir configDir;
	FileSystem::FileSourceFS configSource(configDir.Path());
	GameConfig config(configSource, "config.ini");
	struct SetConfig {
		explicit SetConfig(GameConfig *config) { Kx::config = config; }
		~SetConfig() { Kx::config = nullptr; }
		SetConfig(const SetConfig &) = delete;
		SetConfig &operator=(const SetConfig &) = delete;
	} setConfig(&config);
	ExpectCases(l, {
					   { "t = Lang.GetResource('choiceres') Lang.SetCurrentLanguage('en') return Lang.currentLanguage", "en" },
					   { "return rawequal(t, Lang.GetResource('choiceres'))", "true" },
				   });
	EXPECT_EQ(config.String("", "Lang"), "en");
}
