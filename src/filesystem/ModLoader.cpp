#include "filesystem/ModLoader.h"

#include "core/IniConfig.h"
#include "core/Log.h"
#include "filesystem/FileEnumerator.h"
#include "filesystem/FileSourceFS.h"
#include "filesystem/FileSourceUnion.h"
#include "filesystem/FileSourceZip.h"
#include "filesystem/FileSystem.h"
#include "filesystem/Paths.h"

#include <algorithm>
#include <cctype>

namespace {

	const char *const Section = "ModLoader";
	const char *const ModsFolder = "mods";

	std::vector<ModLoader::ModInfo> s_mods;
	// The union the mods were put into, to take them out again.
	FileSystem::FileSourceUnion *s_target = nullptr;

	bool EqualsIgnoringCase(std::string_view a, std::string_view b)
	{
		return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
			return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
		});
	}

	bool HasZipSuffix(const std::string &name)
	{
		return name.size() >= 4 && EqualsIgnoringCase(std::string_view(name).substr(name.size() - 4), ".zip");
	}

} // namespace

void ModLoader::Init()
{
	Init(FileSystem::userFiles);
}

void ModLoader::Init(FileSystem::FileSourceFS &userFolder)
{
	userFolder.MakeDirectory(ModsFolder);
}

void ModLoader::LoadMods(IniConfig &config)
{
	LoadMods(config, FileSystem::userFiles, FileSystem::gameDataFiles);
}

void ModLoader::LoadMods(IniConfig &config, FileSystem::FileSourceFS &userFolder, FileSystem::FileSourceUnion &target)
{
	s_target = &target;
	for (FileSystem::FileEnumerator files(userFolder, ModsFolder, FileSystem::FileEnumerator::IncludeDirectories); !files.Finished(); files.Next()) {
		const FileSystem::FileInfo &entry = files.Current();
		ModInfo mod;
		mod.name = entry.GetName();
		mod.path = FileSystem::JoinPath(userFolder.GetRoot(), entry.GetPath());
		// The name alone decides, so a directory called pack.zip is opened as an archive too.
		if (HasZipSuffix(mod.name)) {
			mod.name.resize(mod.name.size() - 4);
			mod.source = std::make_unique<FileSystem::FileSourceZip>(userFolder, entry.GetPath());
		} else if (entry.IsDirectory()) {
			mod.source = std::make_unique<FileSystem::FileSourceFS>(mod.path, false);
		} else {
			continue;
		}

		const std::string value = config.String(Section, mod.name, "");
		mod.enabled = !EqualsIgnoringCase(value, "disabled");
		mod.loadOrder = config.Int(Section, mod.name, int(s_mods.size()));

		Log::Info("Found mod {}, enabled: {}", mod.name, mod.enabled);
		Log::Info("\tsource: {}", mod.path);
		s_mods.push_back(std::move(mod));
	}

	SaveModConfig(config);

	Log::Info("Loaded mods:");
	for (const ModInfo &mod : s_mods) {
		if (!mod.enabled) continue;
		Log::Info("\t{}", mod.name);
		target.PrependSource(mod.source.get());
	}
}

void ModLoader::SaveModConfig(IniConfig &config)
{
	// Stable: mods of equal rank keep the order they were found in, which is name order, so the
	// union's order does not change from one run to the next.
	std::stable_sort(s_mods.begin(), s_mods.end(), [](const ModInfo &a, const ModInfo &b) {
		return a.loadOrder < b.loadOrder;
	});
	for (const ModInfo &mod : s_mods) {
		if (mod.enabled)
			config.SetInt(Section, mod.name, mod.loadOrder);
		else
			config.SetString(Section, mod.name, "disabled");
	}
}

void ModLoader::UnloadMods()
{
	// The union only points at the sources: take them out before they go, so that nothing can
	// read through a destroyed source.
	while (!s_mods.empty()) {
		if (s_target) s_target->RemoveSource(s_mods.back().source.get());
		s_mods.pop_back();
	}
	s_target = nullptr;
}

const std::vector<ModLoader::ModInfo> &ModLoader::GetMods()
{
	return s_mods;
}
