/*
 * Reads JSON through the file sources and hands the bytes to the parsers. A data file is parsed
 * first, then each overlay changes that same document in turn, and those that took effect are
 * listed. FindPatchOfMember later searches that list to name the overlay behind a value. Saved
 * documents take a separate path without overlays.
 */
#include "core/files/JsonFiles.h"

#include "core/Log.h"
#include "core/files/DataSource.h"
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
		if (!withPatches) return LoadJson(files.ReadFile(path));
		std::vector<AppliedPatch> applied;
		return LoadJsonDataFile(path, files, applied);
	}

	Json LoadJsonDataFile(const std::string &path, FileSystem::FileSourceUnion &files, std::vector<AppliedPatch> &applied)
	{
		Json result = LoadJson(files.ReadFile(path));
		if (result.is_null()) return result;

		for (const FileSystem::FileInfo &info : files.LookupAll(path + ".patch")) {
			// Directories and unreadable entries have no data: nothing to apply.
			Json patch = LoadJson(info.Read());
			if (patch.is_null()) continue;
			const std::string where = FileSystem::DescribeFile(info);
			try {
				if (!ApplyJsonPatch(result, patch)) {
					// Blames the overlay only while the document is still an object. Once the file
					// or an earlier overlay has made it an array, say, the overlay is skipped
					// silently.
					if (result.is_object()) Log::Warning("JSON patch '{}' is not an object; skipped", where);
					continue;
				}
			} catch (const nlohmann::json::exception &e) {
				// A broken overlay (typically from a mod) must not cost the data file.
				Log::Warning("JSON patch '{}' not applied: {}", where, e.what());
				continue;
			}
			// Allowed, but whoever then misses the file must learn which overlay removed it.
			if (!result.is_object())
				Log::Warning("JSON patch '{}' replaces the whole of {}{}", where, path,
					result.is_null() ? " with null: the data file is gone" : fmt::format(" with a JSON {}", result.type_name()));
			// Reached only after a successful apply, so a skipped overlay is never named as the
			// origin of a value.
			applied.push_back(AppliedPatch { where, std::make_shared<const Json>(std::move(patch)) });
		}
		return result;
	}

	const AppliedPatch *FindPatchOfMember(const std::vector<AppliedPatch> &applied, const std::string &key)
	{
		// The pointer token of the member, escaped as JSON pointers escape "~" and "/".
		std::string token;
		// One pass over the key, so an inserted "~" is not escaped again: "a/b~c" becomes
		// "a~1b~0c".
		for (char c : key) {
			if (c == '~')
				token += "~0";
			else if (c == '/')
				token += "~1";
			else
				token += c;
		}
		const std::string pointer = "$/" + token;
		// Searched backwards because the last overlay to set a member decides its value.
		for (auto it = applied.rbegin(); it != applied.rend(); ++it)
			for (const auto &[k, v] : it->patch->items()) {
				// An object under "$" counts only if it holds the key; any other value there
				// replaced the whole document.
				const bool whole = k == "$" && (!v.is_object() || v.contains(key));
				// For "fuel" this accepts "$/fuel" and "$/fuel/max" but not "$/fuelTank". The size
				// test comes first, so that the index after the prefix is in range.
				const bool into = k == pointer || (k.size() > pointer.size() && k.compare(0, pointer.size(), pointer) == 0 && k[pointer.size()] == '/');
				if (k == key || whole || into) return &*it;
			}
		return nullptr;
	}

	Json LoadJsonSaveFile(const std::string &path, FileSystem::FileSource &source)
	{
		RefCountedPtr<FileSystem::FileData> file = source.ReadFile(path);
		if (!file) return Json();
		// Passed on as raw bytes, since a save may be compressed or binary and LoadJson would
		// parse it as plain text.
		return LoadJsonSaveData(reinterpret_cast<const unsigned char *>(file->GetData()), size_t(file->GetSize()),
			file->GetInfo().GetPath());
	}

} // namespace JsonUtils
