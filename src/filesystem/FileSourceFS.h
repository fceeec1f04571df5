#pragma once
// A file source over a directory of the host file system.
//
// Every path handed to it is resolved with JoinPathBelow(root, path) before the disk is touched,
// so an absolute path or one that climbs out with ".." throws std::invalid_argument (RemoveFile
// answers false instead). Symbolic links inside the root are followed for reading. The source
// keeps no state between calls and may be used from several threads at once.

#include "filesystem/AtomicFileWriter.h"
#include "filesystem/FileSource.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace FileSystem {

	class FileSourceFS : public FileSource {
	public:
		enum WriteFlags {
			WRITE_TEXT = 1, // OpenWriteStream in text mode
		};

		// root is made absolute against the working directory, nothing more (no normalisation,
		// no resolution of links).
		FileSourceFS(const std::string &root, bool trusted = false);

		// Type and modification time (local wall-clock time) from stat, which follows links:
		// a dangling link is NON_EXISTENT. The empty path is the root itself.
		FileInfo Lookup(const std::string &path) override;
		// Null for a missing, non-regular or unreadable file, and for a short read (logged).
		RefCountedPtr<FileData> ReadFile(const std::string &path) override;
		bool ReadDirectory(const std::string &path, std::vector<FileInfo> &output) override;

		// Creates path with its missing parents; true when it is a directory afterwards.
		bool MakeDirectory(const std::string &path);
		// Deletes one regular file; false for an empty, escaping or missing path, for anything but
		// a regular file, and for a path whose real location (links resolved) is outside the root.
		bool RemoveFile(const std::string &path);
		// True when the real location of the host path absPath (links resolved) is the root or
		// below it; the root's own links are resolved as well.
		bool IsInsideRoot(const std::string &absPath) const;

		// fopen of the resolved path, "rb"; null on failure. The caller closes the stream.
		std::FILE *OpenReadStream(const std::string &path);
		// The resolved path opened for writing, as fopen "w" (WRITE_TEXT) or "wb": the file is
		// created or truncated in place. A pipe or character device is written to; a pipe without
		// a reader, and anything else that is not a regular file, gives null rather than a wait.
		// For appending logs; files written whole should use the atomic forms below. The caller
		// closes the stream.
		std::FILE *OpenWriteStream(const std::string &path, int flags = 0);

		// Atomic replacement of a whole file below the root (see AtomicFileWriter.h).
		AtomicFileWriter OpenAtomicWriter(const std::string &path);
		bool WriteFileAtomic(const std::string &path, std::string_view bytes);

		bool GetFolderIdentity(const std::string &path, FolderIdentity &id) override;

	private:
		std::string Resolve(const std::string &path) const;
	};

	// Reads a whole stream from its start (its size found by seeking to the end) into file data
	// carrying info. Null when the stream cannot be sized, the buffer cannot be allocated, or
	// fewer bytes than the size could be read; name (the file's host path) goes into the
	// messages of the last two.
	RefCountedPtr<FileData> ReadWholeStream(std::FILE *stream, const FileInfo &info, const std::string &name);

} // namespace FileSystem
