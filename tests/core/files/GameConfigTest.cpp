#include "core/files/GameConfig.h"
#include "filesystem/FileSourceFS.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using TestSupport::ScopedEnv;
using TestSupport::TempDir;

TEST(GameConfig, WithoutAFileTheBuiltInDefaultsApply)
{
	TempDir dir;
	FileSystem::FileSourceFS source(dir.Path());
	GameConfig cfg(source, "config.ini");
	EXPECT_EQ(cfg.Int("", "ScrWidth", 0), 1280);
	EXPECT_FLOAT_EQ(cfg.Float("", "SectorViewXRotation", 0.f), -10.f);
	EXPECT_EQ(cfg.String("", "RendererName"), "Opengl 3.x");
	EXPECT_EQ(cfg.String("", "SectorViewZoom"), "2.0");
	EXPECT_EQ(cfg.String("", "FOVVertical"), "65");
	EXPECT_EQ(cfg.GetSections().size(), 1u);
	EXPECT_EQ(cfg.GetSections().at("").size(), 47u);
	// Nothing written until asked, but dirty so that the owner's save creates the file.
	EXPECT_FALSE(dir.Exists("config.ini"));
	EXPECT_TRUE(cfg.IsDirty());
}

TEST(GameConfig, LanguageDefaultsToTheUsersLanguage)
{
	TempDir dir;
	FileSystem::FileSourceFS source(dir.Path());
	struct Case {
		std::optional<std::string> lang;
		const char *expected;
	};
	for (const Case &c : { Case { "de_DE.UTF-8", "de" }, { std::nullopt, "en" }, { "C", "en" }, { "C.UTF-8", "en" } }) {
		ScopedEnv env("LANG", c.lang);
		EXPECT_EQ(GameConfig(source, "config.ini").String("", "Lang"), c.expected);
	}
}

// Overrides (the driver's Key=Value) hold for the run and are never written: a save keeps what
// the file held (or the default, or nothing for a key of no table), while a key the run then sets
// to another value is the user's own and is saved.
TEST(GameConfig, FileValuesOverrideDefaultsAndOverridesWinButAreNotSaved)
{
	TempDir dir;
	dir.Write("config.ini", "ScrWidth=1920\nScriptOnly=yes\n\n[Input]\nfire=Key32\n");
	FileSystem::FileSourceFS source(dir.Path());

	GameConfig plain(source, "config.ini");
	EXPECT_EQ(plain.Int("", "ScrWidth", 0), 1920);
	EXPECT_EQ(plain.Int("", "ScrHeight", 0), 720);
	EXPECT_FALSE(plain.IsDirty());

	GameConfig overridden(source, "config.ini",
		{ { "ScrWidth", "800" }, { "ScrHeight", "600" }, { "NewKey", "x" }, { "DisableSound", "1" }, { "VSync", "0" } });
	EXPECT_EQ(overridden.Int("", "ScrWidth", 0), 800);
	EXPECT_EQ(overridden.String("", "NewKey"), "x");
	EXPECT_FALSE(overridden.IsDirty());
	EXPECT_TRUE(overridden.SetInt("", "ScrHeight", 600)); // the value in force: still the run's
	EXPECT_TRUE(overridden.SetInt("", "VSync", 1)); // another value: the user's own
	EXPECT_TRUE(overridden.SetString("", "FOVVertical", "70"));
	ASSERT_TRUE(overridden.Save());
	EXPECT_EQ(overridden.Int("", "ScrWidth", 0), 800) << "still in force after the save";

	IniConfig saved;
	saved.Read(source, "config.ini");
	EXPECT_EQ(saved.String("", "ScrWidth"), "1920");
	EXPECT_EQ(saved.String("", "ScrHeight"), "720");
	EXPECT_EQ(saved.String("", "DisableSound"), "0");
	EXPECT_EQ(saved.String("", "NewKey", "none"), "none");
	EXPECT_EQ(saved.String("", "VSync"), "1");
	EXPECT_EQ(saved.String("", "FOVVertical"), "70");
	EXPECT_EQ(saved.String("", "ScriptOnly"), "yes");
	EXPECT_EQ(saved.String("Input", "fire"), "Key32");
	EXPECT_EQ(saved.String("", "AimingSensitivity"), "1.0");
	// Defaults sit at the top of the file, before any section header.
	EXPECT_EQ(dir.Read("config.ini")->rfind("AMD_MESA_HACKS=0\n", 0), 0u);

	// The first save of a new file holds the defaults, not the run's values.
	TempDir fresh;
	FileSystem::FileSourceFS freshSource(fresh.Path());
	GameConfig first(freshSource, "config.ini", { { "ScrWidth", "640" }, { "AnyUnknownKey", "1" } });
	ASSERT_TRUE(first.Save());
	const std::string text = fresh.Read("config.ini").value_or("");
	EXPECT_NE(text.find("ScrWidth=1280\n"), std::string::npos) << text;
	EXPECT_EQ(text.find("640"), std::string::npos) << text;
	EXPECT_EQ(text.find("AnyUnknownKey"), std::string::npos) << text;
}
