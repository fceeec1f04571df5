#pragma once
// What one path is in one file source: a directory, a regular file, something else, or nothing,
// and when it was last modified.

#include "core/DateTime.h"
#include "core/RefCounted.h"

#include <cstdint>
#include <string>

namespace FileSystem {

	class FileSource;
	class FileData;

	class FileInfo {
	public:
		enum Type : int32_t {
			DIRECTORY = 0,
			REGULAR_FILE = 1,
			NON_EXISTENT = 2,
			SPECIAL = 3, // exists but is neither (device, pipe, socket)
		};

		// 1601-01-01 00:00:00: the time of paths that have none (absent paths, zip entries).
		static DateTime NoTime();

		FileInfo(); // no source, empty path, NON_EXISTENT, no time
		// One trailing "/" of path is removed ("fonts/" becomes "fonts", a lone "/" becomes "").
		FileInfo(FileSource *source, const std::string &path, Type type);
		FileInfo(FileSource *source, const std::string &path, Type type, DateTime modTime);

		// The source that answered; it outlives every FileInfo naming it.
		FileSource *GetSource() const { return m_source; }
		const std::string &GetPath() const { return m_path; } // relative to the source's root
		std::string GetName() const { return m_path.substr(m_nameOffset); } // after the last "/"
		DateTime GetModificationTime() const { return m_modTime; }
		Type GetType() const { return m_type; }
		bool IsDirectory() const { return m_type == DIRECTORY; }
		bool IsFile() const { return m_type == REGULAR_FILE; }
		bool Exists() const { return m_type != NON_EXISTENT; }
		bool IsSpecial() const { return m_type == SPECIAL; }

		// The source's ReadFile of this path (null for anything but a readable regular file).
		RefCountedPtr<FileData> Read() const;

		// Listing order: by path (byte-wise), then type, then source pointer.
		bool operator<(const FileInfo &other) const;

	private:
		FileSource *m_source;
		std::string m_path;
		DateTime m_modTime;
		int32_t m_nameOffset;
		Type m_type;
	};

} // namespace FileSystem
