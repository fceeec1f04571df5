// libFuzzer target: the bytes of a zip archive, as a mod would bring it.
//
//   fuzz_zip_archive -max_len=65536 corpus/
//
// Opening the archive, walking its whole tree and reading every entry must neither crash nor
// answer inconsistently: whatever a listing names, a lookup finds with the same type, and a
// directory never reads as file data.

#include "core/Log.h"
#include "filesystem/FileEnumerator.h"
#include "filesystem/FileSourceFS.h"
#include "filesystem/FileSourceZip.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
	std::string s_folder;

	void Fail(const char *what, const std::string &path)
	{
		std::fprintf(stderr, "%s: '%s'\n", what, path.c_str());
		std::abort();
	}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	Log::GetLog().consoleThreshold = Log::Severity::Fatal;
	char folder[] = "/tmp/kx-zip-fuzz-XXXXXX";
	if (!::mkdtemp(folder))
		std::abort();
	s_folder = folder;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string archive = s_folder + "/mod.zip";
	std::FILE *f = std::fopen(archive.c_str(), "wb");
	if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
		std::abort();

	FileSystem::FileSourceFS folder(s_folder);
	FileSystem::FileSourceZip zip(folder, "mod.zip");
	const int flags = FileSystem::FileEnumerator::IncludeDirectories | FileSystem::FileEnumerator::IncludeSpecialFiles |
		FileSystem::FileEnumerator::Recurse;
	for (FileSystem::FileEnumerator e(zip, "", flags); !e.Finished(); e.Next()) {
		const FileSystem::FileInfo &entry = e.Current();
		const FileSystem::FileInfo found = zip.Lookup(entry.GetPath());
		if (found.GetType() != entry.GetType() || found.GetPath() != entry.GetPath())
			Fail("a listed entry looks up otherwise", entry.GetPath());
		RefCountedPtr<FileSystem::FileData> contents = zip.ReadFile(entry.GetPath());
		if (entry.IsDirectory() && contents)
			Fail("a directory read as file data", entry.GetPath());
	}
	return 0;
}
