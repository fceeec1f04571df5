// The system editor's files: a new or cleared system, loading from the galaxy, a JSON file or a
// builder script, and writing the edited system as custom-system JSON.

#include "editor/app/systemeditor/SystemEditor.h"

#include "core/JsonUtils.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "editor/UndoSystem.h"
#include "editor/app/systemeditor/StarSystemEditorAPI.h"
#include "filesystem/AtomicFileWriter.h"
#include "filesystem/FileSourceFS.h"
#include "filesystem/FileSystem.h"
#include "galaxy/CustomSystem.h"
#include "galaxy/CustomSystemsDatabase.h"
#include "galaxy/Faction.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/Polit.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystemGenerator.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>

using namespace Editor;

// ---- paths

std::pair<std::string, std::string> SystemEditor::SplitPath(const std::string &path)
{
	// Either separator counts, so "a/b\c.json" splits into "a/b" and "c.json".
	const size_t slash = path.find_last_of("/\\");
	if (slash == std::string::npos)
		return { std::string(), path };
	return { path.substr(0, slash), path.substr(slash + 1) };
}

// ---- new, clear, load

void SystemEditor::NewSystem(const SystemPath &path)
{
	ClearSystem();
	Random rng;
	// The path is rebuilt from the sector and system index alone, leaving out any body index.
	RefCountedPtr<StarSystem::GeneratorAPI> system(new StarSystem::GeneratorAPI(
		SystemPath(path.sectorX, path.sectorY, path.sectorZ, path.systemIndex), m_galaxy, nullptr, rng));
	// The root must exist from the start, since an added body without a requested parent is hung
	// under it.
	system->SetRootBody(system->NewBody());
	system->SetSysPolit(GOV_NONE);
	system->SetLawlessness(fixed());
	// ClearSystem has just recorded the empty history as saved. All ones replaces that hash to
	// mark a system that has never been written, so this has to come after the clear.
	m_savedHash = ~uint64_t(0);
	SetSystem(system);
}

// Returns the editor to having no system. Loaders call it before they set the file path or m_info,
// because it wipes both.
void SystemEditor::ClearSystem()
{
	// The history goes first, as its steps hold system references and plain body pointers. The
	// hash is then taken from the emptied history, so an empty editor counts as saved.
	m_undo->Clear();
	m_savedHash = m_undo->GetStateHash();
	SetSystem({});
	m_info = CustomSystemInfo();
	// These are plain pointers into the old system's bodies and would dangle if kept.
	m_selectedBody = nullptr;
	m_actionBody = nullptr;
	m_bodyRequest = BodyRequest();
	m_filePath.clear();
	m_newSystemPath.systemIndex = 0;
	UpdateWindowTitle();
}

bool SystemEditor::LoadSystemFromGalaxy(const SystemPath &path)
{
	RefCountedPtr<Sector> sector = m_galaxy->GetSectorCache()->GetCached(path);
	// A sector with three systems accepts indices 0 to 2.
	if (!sector || path.systemIndex >= sector->m_systems.size()) {
		Log::Error("System {} in sector ({},{},{}) does not exist", path.systemIndex, path.sectorX, path.sectorY, path.sectorZ);
		return false;
	}
	const Sector::System &record = sector->m_systems[path.systemIndex];
	// Only a custom record that has bodies of its own is built from the record. Any other system
	// comes from the galaxy's cache as generated.
	if (record.customSystem && record.customSystem->sBody) {
		LoadCustomSystem(record.customSystem);
	} else {
		RefCountedPtr<StarSystem> system = m_galaxy->GetStarSystemCache()->GetCached(
			SystemPath(path.sectorX, path.sectorY, path.sectorZ, path.systemIndex));
		LoadGeneratedSystem(system);
	}
	// With no file path, the next save has to ask for one. The all-ones hash marks the system as
	// not yet written to a file.
	m_filePath.clear();
	m_fileDir.clear();
	m_savedHash = ~uint64_t(0);
	UpdateWindowTitle();
	return true;
}

bool SystemEditor::LoadCustomSystem(const CustomSystem *custom, std::optional<uint32_t> index)
{
	// A given index wins over the record's: with 2 passed in and 5 in the record, the path uses 2.
	const SystemPath path(custom->sectorX, custom->sectorY, custom->sectorZ, index.value_or(custom->systemIndex));
	// Seeding from the record's seed and sector makes each load draw the same random values. The
	// system index is not part of it, so an index override does not change them. A negative
	// coordinate wraps, -1 becoming 4294967295.
	const uint32_t seeds[5] = { custom->seed, uint32_t(path.sectorX), uint32_t(path.sectorY), uint32_t(path.sectorZ), 0xABCD1234u };
	Random rng(seeds, 5);
	RefCountedPtr<StarSystem::GeneratorAPI> system(new StarSystem::GeneratorAPI(path, m_galaxy, nullptr, rng));
	if (!StarSystemCustomGenerator::ApplyToSystem(rng, *system, custom)) {
		Log::Error("System is fully random, cannot load from file. Loading from galaxy instead.");
		LoadGeneratedSystem(m_galaxy->GetStarSystemCache()->GetCached(path));
		// Must follow LoadGeneratedSystem, which sets this flag to true.
		m_info.overrideRandom = false;
		return true;
	}
	// Tested before SetSystem, so a system without a root is never shown.
	if (!system->GetRootBody()) {
		Log::Error("Custom system doesn't have a root body");
		return false;
	}
	SetSystem(system);
	// A wish for a random state takes precedence over the record's explored flag.
	m_info.explored = custom->wantRandExplored ? CustomSystemInfo::EXPLORE_Random
		: custom->explored					   ? CustomSystemInfo::EXPLORE_ExploredAtStart
											   : CustomSystemInfo::EXPLORE_Unexplored;
	m_info.randomLawlessness = custom->wantRandLawlessness;
	// The faction is random only if the record has neither a name nor a resolved faction. When
	// both are present, the resolved faction's name is the one kept.
	m_info.randomFaction = custom->factionName.empty() && !custom->faction;
	m_info.overrideRandom = custom->overrideRandom;
	m_info.faction = custom->faction ? custom->faction->name : custom->factionName;
	return true;
}

void SystemEditor::LoadGeneratedSystem(RefCountedPtr<StarSystem> generated)
{
	// Checked before ClearSystem, so a failed generation leaves the current system as it was.
	if (!generated || !generated->GetRootBody()) {
		Log::Error("Randomly-generated system doesn't have a root body");
		return;
	}
	ClearSystem();
	// The editor works on this very object, not on a copy, so it is taken out of the cache to keep
	// edits from reaching later galaxy lookups. The by-value parameter holds a reference that
	// keeps the system alive through the clear and the removal.
	StarSystem::EditorAPI::RemoveFromCache(generated.Get());
	// Every system the galaxy makes is built through the writable view.
	SetSystem(RefCountedPtr<StarSystem::GeneratorAPI>(static_cast<StarSystem::GeneratorAPI *>(generated.Get())));
	m_info.explored = generated->GetExplored() == StarSystem::eEXPLORED_AT_START ? CustomSystemInfo::EXPLORE_ExploredAtStart
																				 : CustomSystemInfo::EXPLORE_Unexplored;
	m_info.randomLawlessness = false;
	// An independent system points at the no-faction stand-in, which is no faction to save.
	const Faction *faction = generated->GetFaction();
	const bool hasFaction = faction && !faction->IsNoFaction();
	m_info.randomFaction = !hasFaction;
	m_info.overrideRandom = true;
	m_info.faction = hasFaction ? faction->name : std::string();
}

bool SystemEditor::LoadSystemFromFile(const std::string &path)
{
	if (EndsWithNoCase(path, ".lua")) {
		// Scripts run with the game's rights: only those of the game's own data are read.
		const std::string dataDir = FileSystem::NormalisePath(FileSystem::AbsolutePath(FileSystem::GetDataDir()));
		// Both paths are made absolute and normalised before they are compared, so a path with
		// ".." in it is judged by where it ends up.
		const std::string absolute = FileSystem::NormalisePath(FileSystem::AbsolutePath(path));
		const std::string relative = FileSystem::GetRelativePath(dataDir, absolute);
		if (relative.empty() || relative == absolute) {
			Log::Error("Cannot read .lua Custom System files from outside the game's data directory!");
			return false;
		}
		return LoadLuaSystem(relative);
	}
	auto [dir, name] = SplitPath(path);
	// A bare "sys.json" has no directory part and is looked up in the working directory.
	return LoadSystem(dir.empty() ? std::string(".") : dir, name);
}

bool SystemEditor::LoadLuaSystem(const std::string &relative)
{
	const FileSystem::FileInfo info = FileSystem::gameDataFiles.Lookup(relative);
	const std::string fullPath = FileSystem::JoinPath(FileSystem::GetDataDir(), relative);
	// The file is looked up before ClearSystem, so a wrong path does not cost the user the system
	// being edited.
	if (!info.IsFile()) {
		Log::Error("Cannot open file path {}", fullPath);
		return false;
	}
	ClearSystem();
	m_filePath = fullPath;
	m_fileDir = SplitPath(fullPath).first;
	// The builder runs only scripts of the installed data folder and reports its own failures.
	const CustomSystem *custom = m_customSystems->LoadSystemFromLuaScript(relative);
	// A failed load clears again, which also removes the path set above. A successful one records
	// the current history as the saved state.
	const bool ok = custom && LoadCustomSystem(custom);
	if (!ok)
		ClearSystem();
	else
		m_savedHash = m_undo->GetStateHash();
	UpdateWindowTitle();
	return ok;
}

bool SystemEditor::LoadSystem(const std::string &root, const std::string &name)
{
	FileSystem::FileSourceFS source(root, false);
	const FileSystem::FileInfo info = source.Lookup(name);
	const std::string fullPath = FileSystem::JoinPath(root, name);
	if (!info.IsFile()) {
		Log::Error("Cannot open file path {}", fullPath);
		return false;
	}
	ClearSystem();
	m_filePath = fullPath;
	m_fileDir = root;

	bool ok = false;
	if (EndsWithNoCase(name, ".json")) {
		RefCountedPtr<FileSystem::FileData> data = source.ReadFile(name);
		// An unreadable file yields a null value, which is not an object and so ends in the error
		// branch below.
		Json doc = data ? JsonUtils::ParseJson(data->AsStringView(), fullPath) : Json();
		if (doc.is_object()) {
			// Merged into the editor's database by name: a file opened again replaces its earlier
			// reading in place and keeps its index.
			const CustomSystem *custom = m_customSystems->LoadSystemFromJSON(fullPath, doc);
			// A system that replaces no random one keeps the index it was saved with.
			std::optional<uint32_t> savedIndex;
			auto index = doc.find("index");
			// Only a whole, non-negative number up to 4294967295 is accepted. With -1, 2.5 or "3"
			// the record's own index stands.
			if (custom && !custom->overrideRandom && index != doc.end() && index->is_number_unsigned() &&
				index->get<uint64_t>() <= UINT32_MAX)
				savedIndex = uint32_t(index->get<uint64_t>());
			if (custom && LoadCustomSystem(custom, savedIndex)) {
				// Read from the document itself, since LoadCustomSystem does not fill in the
				// comment. It is stored after that call because the call's fallback to a generated
				// system resets m_info.
				auto it = doc.find("comment");
				m_info.comment = it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
				ok = true;
			}
		} else {
			Log::Error("{} is not a custom-system file (no JSON object).", fullPath);
		}
	} else {
		Log::Error("Cannot load {}: custom-system files end in .json.", fullPath);
	}
	if (!ok) {
		ClearSystem();
	} else {
		m_savedHash = m_undo->GetStateHash();
	}
	UpdateWindowTitle();
	return ok;
}

// ---- save and dump

bool SystemEditor::WriteSystem(const std::string &path)
{
	Log::Info("Writing to path: {}", path);
	if (!m_system) {
		// Each failing exit drops the waiting action, so a later save cannot set off an open or
		// quit the user asked for earlier.
		m_pendingFileAction = PendingFileAction::None;
		return false;
	}

	// Bodies may have been added, deleted or moved since the list was last built, so it is rebuilt
	// before the export.
	StarSystem::EditorAPI::RebuildStarList(m_system.Get());
	Json obj = Json::object();
	m_system->ExportToJson(obj);
	// A value left to chance is expressed by a missing key, so faction, lawlessness and explored
	// are erased when they are random.
	if (m_info.randomFaction)
		obj.erase("faction");
	else
		obj["faction"] = m_info.faction;
	if (m_info.randomLawlessness)
		obj.erase("lawlessness");
	if (m_info.explored == CustomSystemInfo::EXPLORE_Random)
		obj.erase("explored");
	else
		obj["explored"] = m_info.explored == CustomSystemInfo::EXPLORE_ExploredAtStart;
	// The export always claims to override the random system at its index; a system that does
	// not must say so, or it would reopen as one that does.
	obj["overrideRandom"] = m_info.overrideRandom;
	// LoadSystem reads this back for a system that overrides no random one.
	obj["index"] = m_system->GetPath().systemIndex;
	obj["comment"] = m_info.comment;

	std::string text;
	// dump throws on text that is not valid UTF-8, such as a damaged name. Building the whole text
	// first means no file has been opened by then.
	try {
		text = obj.dump(1, '\t') + "\n";
	} catch (const std::exception &e) {
		Log::Error("Could not save {}: the system cannot be written as JSON ({}). The edits are kept.", path, e.what());
		m_pendingFileAction = PendingFileAction::None;
		return false;
	}

	FileSystem::AtomicFileWriter writer(path);
	if (!writer.GetStream()) {
		Log::Error("Could not save {}: {}. The edits are kept.", path, std::strerror(errno));
		m_pendingFileAction = PendingFileAction::None;
		return false;
	}
	// Commit is reached only after a complete write, so a partial text never replaces the old
	// file.
	if (!writer.Write(text) || !writer.Commit()) {
		Log::Error("Could not save {}: writing the file failed ({}); the old file is unchanged and the edits are kept.",
			path, std::strerror(errno));
		m_pendingFileAction = PendingFileAction::None;
		return false;
	}

	// Recorded before the waiting action runs, so that action starts from a saved state.
	m_savedHash = m_undo->GetStateHash();
	if (m_pendingFileAction != PendingFileAction::None)
		RunPendingFileAction();
	return true;
}

// Carries out the action that was held back until the edits were saved, then clears it so that it
// runs once.
void SystemEditor::RunPendingFileAction()
{
	if (m_pendingFileAction == PendingFileAction::New)
		ShowNewSystemModal();
	if (m_pendingFileAction == PendingFileAction::Open)
		ActivateOpenDialog();
	if (m_pendingFileAction == PendingFileAction::Quit) {
		// Clearing first leaves no unsaved changes behind when the mode is asked to end.
		ClearSystem();
		RequestEndLifecycle();
	}
	m_pendingFileAction = PendingFileAction::None;
}

// Exports from the galaxy's cache; the editor only lends its galaxy, and the system being edited
// is not touched.
Json SystemEditor::DumpSystem(SystemEditor *editor, const SystemPath &path)
{
	RefCountedPtr<StarSystem> system;
	// A path that names no system skips the cache and falls through to the error message.
	if (path.IsSystemPath())
		system = editor->m_galaxy->GetStarSystemCache()->GetCached(path);
	if (!system) {
		// Said in words: the path's own text would end in the "no body" index, 4294967295.
		RefCountedPtr<Sector> sector = editor->m_galaxy->GetSectorCache()->GetCached(path.SectorOnly());
		// A missing sector counts as having no systems. The last index, count - 1, is worked out
		// only for two or more: three systems read "indices 0 to 2".
		const size_t count = sector ? sector->m_systems.size() : 0;
		Log::Error("No system at path ({},{},{}) index {} to dump: that sector has {}", path.sectorX, path.sectorY,
			path.sectorZ, path.systemIndex,
			count == 0 ? std::string("no systems") : count == 1 ? std::string("one system, index 0")
																: fmt::format("{} systems, indices 0 to {}", count, count - 1));
		return Json();
	}
	Json obj = Json::object();
	system->ExportToJson(obj);
	return obj;
}
