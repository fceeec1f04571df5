/*
 * Describes one path in one source, with every constructor ending in the four-argument one, which
 * trims the path and finds where its name starts. Reading is passed back to the source.
 */
#include "filesystem/FileInfo.h"

#include "filesystem/FileData.h"
#include "filesystem/FileSource.h"

#include <functional>

namespace FileSystem {

	DateTime FileInfo::NoTime()
	{
		return DateTime(1601, 1, 1);
	}

	FileInfo::FileInfo() :
		FileInfo(nullptr, std::string(), NON_EXISTENT, NoTime())
	{
	}

	FileInfo::FileInfo(FileSource *source, const std::string &path, Type type) :
		FileInfo(source, path, type, NoTime())
	{
	}

	FileInfo::FileInfo(FileSource *source, const std::string &path, Type type, DateTime modTime) :
		m_source(source),
		m_path(path),
		m_modTime(modTime),
		m_nameOffset(0),
		m_type(type)
	{
		if (!m_path.empty() && m_path.back() == '/')
			m_path.pop_back();
		// "fonts/core/" is already "fonts/core" here: the slash at 5 gives offset 6, name "core".
		// Without a slash the offset stays 0.
		const size_t slash = m_path.rfind('/');
		if (slash != std::string::npos)
			m_nameOffset = int32_t(slash + 1);
	}

	RefCountedPtr<FileData> FileInfo::Read() const
	{
		if (!m_source)
			return RefCountedPtr<FileData>();
		return m_source->ReadFile(m_path);
	}

	bool FileInfo::operator<(const FileInfo &other) const
	{
		const int byPath = m_path.compare(other.m_path);
		if (byPath != 0)
			return byPath < 0;
		if (m_type != other.m_type)
			return m_type < other.m_type;
		// std::less orders unrelated pointers consistently, which a plain < does not guarantee.
		return std::less<FileSource *>()(m_source, other.m_source);
	}

} // namespace FileSystem
