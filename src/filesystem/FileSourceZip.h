#pragma once
// A read-only file source over a zip archive, so that a mod packed as one archive whose entries
// mirror the data folder (models/..., lang/core/...) can stand in the union like a directory.
//
// The archive's central directory is read once into an in-memory tree: lookups and listings walk
// that tree and never touch the archive. Only ReadFile reads the archive, inflating the whole
// entry and checking its CRC-32.

#include "filesystem/FileSource.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace FileSystem {

	class FileSourceFS;

	class FileSourceZip : public FileSource {
	public:
		// Opens archivePath below from's root. An absolute or escaping path throws
		// std::invalid_argument; an archive that cannot be opened is logged and leaves a source
		// that holds nothing (it can still stand in a union).
		FileSourceZip(FileSourceFS &from, const std::string &archivePath);
		~FileSourceZip() override;
		FileSourceZip(const FileSourceZip &) = delete;
		FileSourceZip &operator=(const FileSourceZip &) = delete;

		FileInfo Lookup(const std::string &path) override;
		RefCountedPtr<FileData> ReadFile(const std::string &path) override;
		bool ReadDirectory(const std::string &path, std::vector<FileInfo> &output) override;

		static constexpr uint32_t NoEntry = 0xFFFFFFFF; // index of a directory the archive does not list
		// Archives are outside input: longer or deeper entry names are skipped with a warning, so
		// that a small archive cannot make the tree take unbounded time, memory or stack.
		static constexpr size_t MaxNameLength = 1024; // bytes
		static constexpr size_t MaxNameDepth = 64; // path components
		// Entries that inflate to more than this are refused, as gzip data is.
		static constexpr uint64_t MaxEntrySize = uint64_t(1) << 30;

		struct Entry {
			uint32_t index; // position in the archive's central directory, NoEntry for a made-up directory
			uint64_t size; // uncompressed bytes, 0 for a made-up directory
			// Empty for a made-up directory: its info is built from the path it was found by when
			// asked for, so that a deep folder does not store every prefix of its path.
			FileInfo info;
			uint64_t directoryOffset = 0; // where the entry's central record starts, to seek to it
		};

		struct DirectoryNode {
			std::map<std::string, DirectoryNode> subdirectories;
			// Directories are here as well, so that they can be looked up and listed. A name is
			// either a directory (in both maps) or a file (here only), never both.
			std::map<std::string, Entry> files;
		};

	private:
		void AddEntry(uint32_t index, uint64_t directoryOffset);
		// The directory holding path's last component and that component; null when a directory on
		// the way is missing or path has no component at all. Throws for a path that climbs out.
		const DirectoryNode *FindPlace(const std::string &path, std::string &leaf, std::string *dirPath = nullptr) const;
		FileInfo InfoOf(const Entry &entry, const std::string &path);
		// Inflates the entry into buffer (entry.size bytes) and checks its CRC-32.
		bool Extract(const Entry &entry, char *buffer);

		void *m_archive = nullptr; // the zip reader's handle; null when the archive failed to open
		DirectoryNode m_root;
		// The reader keeps one file position and one inflate state per archive: reads from the main
		// thread and from jobs must take turns.
		std::mutex m_readLock;
	};

} // namespace FileSystem
