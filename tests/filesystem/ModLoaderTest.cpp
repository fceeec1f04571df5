#include "filesystem/ModLoader.h"

#include "core/IniConfig.h"
#include "filesystem/FileSourceFS.h"
#include "filesystem/FileSourceUnion.h"
#include "filesystem/FileSourceZip.h"
#include "support/TempDir.h"
#include "ZipTestTools.h"

#include <gtest/gtest.h>
#include <map>

using FileSystem::FileData;
using FileSystem::FileInfo;
using FileSystem::FileSource;
using FileSystem::FileSourceFS;
using FileSystem::FileSourceUnion;
using TestSupport::TempDir;

namespace {

	// A user folder with the mods directory "alpha", the archive "Beta.zip", a disabled-able
	// directory "off" and a stray file, over a union of user data and game data; every layer has
	// its own ships/a.json.
	class ModStack : public ::testing::Test {
	protected:
		void SetUp() override
		{
			dir.Write("game/ships/a.json", "game");
			dir.Write("game/game-only.txt", "g");
			dir.Write("user/data/ships/a.json", "user");
			dir.Write("user/data/user-only.txt", "u");
			dir.Write("user/mods/alpha/ships/a.json", "alpha");
			dir.Write("user/mods/alpha/alpha-only.txt", "a");
			dir.Write("user/mods/off/ships/a.json", "off");
			dir.Write("user/mods/off/off-only.txt", "o");
			dir.Write("user/mods/notes.txt", "not a mod");
			dir.Write("beta/ships/a.json", "beta");
			dir.Write("beta/beta-only.txt", "b");
			ZipTestTools::MakeZip(dir / "beta", "../user/mods/Beta.zip", { "ships", "beta-only.txt" });

			files.AppendSource(&userData);
			files.AppendSource(&gameData);
		}
		void TearDown() override { ModLoader::UnloadMods(); }

		std::string Read(const std::string &path)
		{
			RefCountedPtr<FileData> data = files.ReadFile(path);
			return data ? std::string(data->AsStringView()) : "<null>";
		}

		std::vector<std::string> ModNames()
		{
			std::vector<std::string> names;
			for (const ModLoader::ModInfo &mod : ModLoader::GetMods())
				names.push_back(mod.name);
			return names;
		}

		const ModLoader::ModInfo &Mod(const std::string &name)
		{
			for (const ModLoader::ModInfo &mod : ModLoader::GetMods())
				if (mod.name == name) return mod;
			throw std::runtime_error("no mod " + name);
		}

		TempDir dir;
		FileSourceFS userFolder { dir / "user" };
		FileSourceFS userData { dir / "user/data" };
		FileSourceFS gameData { dir / "game", true };
		FileSourceUnion files;
	};

} // namespace

TEST_F(ModStack, ModsStandInFrontOfUserAndGameDataInConfiguredOrder)
{
	IniConfig config;
	config.SetString("ModLoader", "alpha", "5");
	config.SetString("ModLoader", "Beta", "2");
	config.SetString("ModLoader", "off", "DisAbled");
	config.SetString("ModLoader", "gone", "4"); // a mod deleted from the folder

	ModLoader::LoadMods(config, userFolder, files);

	// Sorted by load order; "off" (disabled, so it falls back to its place in the listing: 2)
	// ties with Beta and stays behind it, as it was found after it.
	EXPECT_EQ(ModNames(), (std::vector<std::string> { "Beta", "off", "alpha" }));
	EXPECT_TRUE(Mod("alpha").enabled);
	EXPECT_FALSE(Mod("off").enabled);
	EXPECT_EQ(Mod("alpha").path, dir / "user/mods/alpha");
	EXPECT_EQ(Mod("Beta").path, dir / "user/mods/Beta.zip");
	EXPECT_NE(dynamic_cast<FileSystem::FileSourceZip *>(Mod("Beta").source.get()), nullptr);
	EXPECT_FALSE(Mod("alpha").source->IsTrusted());

	// The highest load order wins; user data and game data come after every mod.
	std::vector<FileSource *> order;
	for (const FileInfo &info : files.LookupAll("ships/a.json"))
		order.push_back(info.GetSource());
	EXPECT_EQ(order, (std::vector<FileSource *> { Mod("alpha").source.get(), Mod("Beta").source.get(), &userData, &gameData }));
	EXPECT_EQ(Read("ships/a.json"), "alpha");
	EXPECT_EQ(Read("beta-only.txt"), "b");
	EXPECT_EQ(Read("user-only.txt"), "u");
	EXPECT_EQ(Read("game-only.txt"), "g");
	EXPECT_EQ(Read("off-only.txt"), "<null>");

	EXPECT_EQ(config.String("ModLoader", "alpha", ""), "5");
	EXPECT_EQ(config.String("ModLoader", "Beta", ""), "2");
	EXPECT_EQ(config.String("ModLoader", "off", ""), "disabled");
	EXPECT_EQ(config.String("ModLoader", "gone", ""), "4");
	EXPECT_EQ(config.String("ModLoader", "notes", "absent"), "absent");

	// Unloading takes the mods out of the union before their sources go.
	ModLoader::UnloadMods();
	EXPECT_TRUE(ModLoader::GetMods().empty());
	EXPECT_EQ(Read("ships/a.json"), "user");
	EXPECT_EQ(Read("alpha-only.txt"), "<null>");
}

TEST_F(ModStack, LoadOrderFromConfigurationTable)
{
	// Listing order is byte order: Beta.zip (found first, N = 0), alpha (N = 1), off (N = 2).
	struct Case {
		std::map<std::string, std::string> section;
		std::string winner; // who answers ships/a.json
		std::map<std::string, std::string> stored; // the section afterwards
	};
	const Case cases[] = {
		{ {}, "off", { { "Beta", "0" }, { "alpha", "1" }, { "off", "2" } } },
		{ { { "alpha", "1" }, { "Beta", "7" }, { "off", "disabled" } }, "beta", { { "Beta", "7" }, { "alpha", "1" }, { "off", "disabled" } } },
		// Equal ranks keep the listing order, so the later-found mod is in front.
		{ { { "alpha", "3" }, { "Beta", "3" }, { "off", "disabled" } }, "alpha", { { "Beta", "3" }, { "alpha", "3" }, { "off", "disabled" } } },
		// Not whole numbers: counted as missing and written back with the mod's place.
		{ { { "alpha", "2b" }, { "Beta", "1.5" }, { "off", "-4" } }, "alpha", { { "Beta", "0" }, { "alpha", "1" }, { "off", "-4" } } },
		{ { { "alpha", "disabled" }, { "Beta", "DISABLED" }, { "off", "disabled" } }, "user", { { "Beta", "disabled" }, { "alpha", "disabled" }, { "off", "disabled" } } },
	};
	for (const Case &c : cases) {
		IniConfig config;
		for (const auto &[key, value] : c.section)
			config.SetString("ModLoader", key, value);
		ModLoader::LoadMods(config, userFolder, files);
		EXPECT_EQ(Read("ships/a.json"), c.winner) << ::testing::PrintToString(c.section);
		for (const auto &[key, value] : c.stored)
			EXPECT_EQ(config.String("ModLoader", key, ""), value) << key << " in " << ::testing::PrintToString(c.section);
		ModLoader::UnloadMods();
	}
}

TEST_F(ModStack, ArchiveNamesAndEmptyArchives)
{
	// Whatever ends in ".zip" in any case is opened as an archive, a directory included; one that
	// cannot be read is still a mod, with no files.
	dir.MakeDir("user/mods/pack.zip");
	dir.Write("user/mods/.zip", "not really an archive");
	dir.Write("user/mods/zz.ZIP", "nor this");
	IniConfig config;
	ModLoader::LoadMods(config, userFolder, files);

	std::map<std::string, bool> isZip;
	for (const ModLoader::ModInfo &mod : ModLoader::GetMods())
		isZip[mod.name] = dynamic_cast<FileSystem::FileSourceZip *>(mod.source.get()) != nullptr;
	EXPECT_EQ(isZip, (std::map<std::string, bool> { { "", true }, { "Beta", true }, { "alpha", false }, { "off", false }, { "pack", true }, { "zz", true } }));
	EXPECT_EQ(config.String("ModLoader", "pack", ""), "4");
	EXPECT_EQ(config.String("ModLoader", "zz", ""), "5");
	EXPECT_EQ(config.String("ModLoader", "", ""), "0");
}

TEST(ModLoader, InitCreatesTheModsFolder)
{
	TempDir dir;
	FileSourceFS userFolder(dir / "deep/user");
	ModLoader::Init(userFolder);
	EXPECT_TRUE(userFolder.Lookup("mods").IsDirectory());
	dir.Write("deep/user/mods/keep.txt", "x");
	ModLoader::Init(userFolder);
	EXPECT_TRUE(dir.Exists("deep/user/mods/keep.txt"));

	// No mods folder at all: nothing found, nothing written.
	TempDir bare;
	FileSourceFS empty(bare.Path());
	FileSourceUnion files;
	IniConfig config;
	ModLoader::LoadMods(config, empty, files);
	EXPECT_TRUE(ModLoader::GetMods().empty());
	EXPECT_TRUE(config.GetSections().empty());
	ModLoader::UnloadMods();
}
