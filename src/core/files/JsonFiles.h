#pragma once
// JSON data files and saved documents read through the virtual file system.
//
// A data file is amended by every overlay of the same name plus ".patch" in any source of the
// game-data union, applied in union order (so the last source's value stands). An overlay that
// cannot be read, parsed or applied is logged with its file name and skipped; it never costs the
// data file it patches.

#include "core/JsonUtils.h"
#include "core/RefCounted.h"

#include <memory>
#include <string>
#include <vector>

namespace FileSystem {
	class FileData;
	class FileSource;
	class FileSourceUnion;
} // namespace FileSystem

namespace JsonUtils {

	// The parsed contents; null for no file or unparsable text (logged with the file's path).
	Json LoadJson(RefCountedPtr<FileSystem::FileData> file);
	Json LoadJson(const std::string &path, FileSystem::FileSource &source);

	// One overlay applied to a data file, kept so that an error in the data can name the file its
	// value came from.
	struct AppliedPatch {
		std::string where; // the overlay's file on disk and its source ("mod 'x'")
		std::shared_ptr<const Json> patch;
	};

	// The data file at path in FileSystem::gameDataFiles, with its overlays applied unless
	// withPatches is false. Overlays are never looked up for a file that did not load. An overlay
	// that replaces the whole document (key "$" with a value that is not an object) is applied,
	// with a Warning naming it.
	Json LoadJsonDataFile(const std::string &path, bool withPatches = true);
	// The same over any union.
	Json LoadJsonDataFile(const std::string &path, FileSystem::FileSourceUnion &files, bool withPatches = true);
	// The same, listing the overlays that were applied, in the order they were.
	Json LoadJsonDataFile(const std::string &path, FileSystem::FileSourceUnion &files, std::vector<AppliedPatch> &applied);

	// The last of the applied overlays that set the top-level member key: by name, through a "$"
	// pointer into it, or by replacing the whole document. Null when its value is the file's own.
	const AppliedPatch *FindPatchOfMember(const std::vector<AppliedPatch> &applied, const std::string &key);

	// A saved document (gzip member or not, JSON text or CBOR) read from source; null when the
	// file is missing or unreadable (see LoadJsonSaveData).
	Json LoadJsonSaveFile(const std::string &path, FileSystem::FileSource &source);

} // namespace JsonUtils
