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

// Overrides (the driver's Key=Value) win over the file and the defaults and become part of the
// file at the next save, whoever makes it; setting them marks nothing dirty.
TEST(GameConfig, FileValuesOverrideDefaultsAndOverridesWinAndAreSaved)
{
	TempDir dir;
	dir.Write("config.ini", "ScrWidth=1920\nScriptOnly=yes\n\n[Input]\nfire=Key32\n");
	FileSystem::FileSourceFS source(dir.Path());

	GameConfig plain(source, "config.ini");
	EXPECT_EQ(plain.Int("", "ScrWidth", 0), 1920);
	EXPECT_EQ(plain.Int("", "ScrHeight", 0), 720);
	EXPECT_FALSE(plain.IsDirty());

	GameConfig overridden(source, "config.ini", { { "ScrWidth", "800" }, { "NewKey", "x" }, { "VSync", "0" } });
	EXPECT_EQ(overridden.Int("", "ScrWidth", 0), 800);
	EXPECT_EQ(overridden.String("", "NewKey"), "x");
	EXPECT_FALSE(overridden.IsDirty());
	EXPECT_TRUE(overridden.SetString("", "FOVVertical", "70"));
	ASSERT_TRUE(overridden.Save());

	IniConfig saved;
	saved.Read(source, "config.ini");
	EXPECT_EQ(saved.String("", "ScrWidth"), "800");
	EXPECT_EQ(saved.String("", "VSync"), "0");
	EXPECT_EQ(saved.String("", "NewKey"), "x");
	EXPECT_EQ(saved.String("", "FOVVertical"), "70");
	EXPECT_EQ(saved.String("", "ScriptOnly"), "yes");
	EXPECT_EQ(saved.String("Input", "fire"), "Key32");
	EXPECT_EQ(saved.String("", "AimingSensitivity"), "1.0");
	// Defaults sit at the top of the file, before any section header.
	EXPECT_EQ(dir.Read("config.ini")->rfind("AMD_MESA_HACKS=0\n", 0), 0u);

	// Without a file, the first save (the start-up's) writes the overrides with the defaults.
	TempDir fresh;
	FileSystem::FileSourceFS freshSource(fresh.Path());
	GameConfig first(freshSource, "config.ini", { { "ScrWidth", "640" }, { "AnyUnknownKey", "1" } });
	EXPECT_TRUE(first.IsDirty());
	ASSERT_TRUE(first.Save());
	IniConfig firstSaved;
	firstSaved.Read(freshSource, "config.ini");
	EXPECT_EQ(firstSaved.String("", "ScrWidth"), "640");
	EXPECT_EQ(firstSaved.String("", "ScrHeight"), "720");
	EXPECT_EQ(firstSaved.String("", "AnyUnknownKey"), "1");
}
