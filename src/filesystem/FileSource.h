#pragma once
// A file source answers questions about the paths below its root: what is there, what a file
// holds, what a directory lists. Directories (FileSourceFS), zip archives and the ordered union of
// other sources are the kinds.

#include "core/RefCounted.h"
#include "filesystem/FileData.h"
#include "filesystem/FileEnumerator.h"
#include "filesystem/FileInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace FileSystem {

	// What a folder is, whatever path (through links) reached it: device and inode number.
	struct FolderIdentity {
		uint64_t device = 0;
		uint64_t inode = 0;
		bool operator==(const FolderIdentity &) const = default;
	};

	class FileSource {
	public:
		// root: a directory's absolute path, an archive's path or ":union:"; used to name files
		// in messages. trusted: scripts read from this source may use protected functions.
		FileSource(const std::string &root, bool trusted = false) :
			m_root(root), m_trusted(trusted) {}
		virtual ~FileSource() {}

		FileSource(const FileSource &) = delete;
		FileSource &operator=(const FileSource &) = delete;

		const std::string &GetRoot() const { return m_root; }
		bool IsTrusted() const { return m_trusted; }

		// Always answers: a path that is not there gives NON_EXISTENT with the no-time value.
		virtual FileInfo Lookup(const std::string &path) = 0;
		// The whole regular file at path; null when there is none or it cannot be read.
		virtual RefCountedPtr<FileData> ReadFile(const std::string &path) = 0;
		// Appends the entries of the directory at path, sorted by the FileInfo ordering, to output
		// (what output held stays); false when path is not a directory that could be listed.
		virtual bool ReadDirectory(const std::string &path, std::vector<FileInfo> &output) = 0;

		// The identity of the folder at path, following links; false when path is no folder or
		// the source has no links (the default), so that walks can tell a folder they are inside.
		virtual bool GetFolderIdentity(const std::string &path, FolderIdentity &id);

		FileEnumerator Enumerate(int flags); // no search root yet
		FileEnumerator Enumerate(const std::string &path, int flags);
		FileEnumerator RecursiveEnumerate(const std::string &path, int flags); // flags | Recurse

	private:
		std::string m_root;
		bool m_trusted;
	};

} // namespace FileSystem
