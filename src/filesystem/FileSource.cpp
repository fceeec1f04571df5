/*
 * Supplies defaults shared by the sources; the enumerators made here keep a pointer to this
 * source, so it must outlive them.
 */
#include "filesystem/FileSource.h"

namespace FileSystem {

	bool FileSource::GetFolderIdentity(const std::string &, FolderIdentity &)
	{
		// The id is left untouched, and FileEnumerator queues such a folder without comparing
		// ancestors.
		return false;
	}

	FileEnumerator FileSource::Enumerate(int flags)
	{
		return FileEnumerator(*this, flags);
	}

	FileEnumerator FileSource::Enumerate(const std::string &path, int flags)
	{
		return FileEnumerator(*this, path, flags);
	}

	FileEnumerator FileSource::RecursiveEnumerate(const std::string &path, int flags)
	{
		return FileEnumerator(*this, path, flags | FileEnumerator::Recurse);
	}

} // namespace FileSystem
