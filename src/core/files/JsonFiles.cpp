#include "core/files/JsonFiles.h"

#include "core/Log.h"
#include "filesystem/FileSystem.h"

#include <nlohmann/json.hpp>

namespace JsonUtils {

	Json LoadJson(RefCountedPtr<FileSystem::FileData> file)
	{
		if (!file) return Json();
		return ParseJson(file->AsStringView(), file->GetInfo().GetPath());
	}

	Json LoadJson(const std::string &path, FileSystem::FileSource &source)
	{
		return LoadJson(source.ReadFile(path));
	}

	Json LoadJsonDataFile(const std::string &path, bool withPatches)
	{
		return LoadJsonDataFile(path, FileSystem::gameDataFiles, withPatches);
	}

	Json LoadJsonDataFile(const std::string &path, FileSystem::FileSourceUnion &files, bool withPatches)
	{
		Json result = LoadJson(files.ReadFile(path));
		if (result.is_null() || !withPatches) return result;

		for (const FileSystem::FileInfo &info : files.LookupAll(path + ".patch")) {
			// Directories and unreadable entries have no data: nothing to apply.
			Json patch = LoadJson(info.Read());
			if (patch.is_null()) continue;
			const std::string where = FileSystem::JoinPath(info.GetSource()->GetRoot(), info.GetPath());
			try {
				if (!ApplyJsonPatch(result, patch) && result.is_object())
					Log::Warning("JSON patch '{}' is not an object; skipped", where);
			} catch (const nlohmann::json::exception &e) {
				// A broken overlay (typically from a mod) must not cost the data file.
				Log::Warning("JSON patch '{}' not applied: {}", where, e.what());
			}
		}
		return result;
	}

	Json LoadJsonSaveFile(const std::string &path, FileSystem::FileSource &source)
	{
		RefCountedPtr<FileSystem::FileData> file = source.ReadFile(path);
		if (!file) return Json();
		return LoadJsonSaveData(reinterpret_cast<const unsigned char *>(file->GetData()), size_t(file->GetSize()),
			file->GetInfo().GetPath());
	}

} // namespace JsonUtils
