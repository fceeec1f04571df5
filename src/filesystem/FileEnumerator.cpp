#include "filesystem/FileEnumerator.h"

#include "filesystem/FileSource.h"

#include <vector>

namespace FileSystem {

	FileEnumerator::FileEnumerator(FileSource &source, int flags) :
		m_source(&source),
		m_flags(flags)
	{
	}

	FileEnumerator::FileEnumerator(FileSource &source, const std::string &path, int flags) :
		FileEnumerator(source, flags)
	{
		AddSearchRoot(path);
	}

	void FileEnumerator::AddSearchRoot(const std::string &path)
	{
		const FileInfo root = m_source->Lookup(path);
		if (!root.IsDirectory())
			return;
		QueueDirectoryContents(root);
		Refill();
	}

	void FileEnumerator::Next()
	{
		// Past the end it stays finished rather than popping an empty queue.
		if (m_queue.empty())
			return;
		m_queue.pop_front();
		Refill();
	}

	void FileEnumerator::QueueDirectoryContents(const FileInfo &dir)
	{
		std::vector<FileInfo> entries;
		// A directory that cannot be listed simply contributes nothing.
		m_source->ReadDirectory(dir.GetPath(), entries);
		for (const FileInfo &entry : entries) {
			switch (entry.GetType()) {
			case FileInfo::REGULAR_FILE:
				if (!(m_flags & ExcludeFiles))
					m_queue.push_back(entry);
				break;
			case FileInfo::SPECIAL:
				if (m_flags & IncludeSpecialFiles)
					m_queue.push_back(entry);
				break;
			case FileInfo::DIRECTORY:
				if (m_flags & IncludeDirectories)
					m_queue.push_back(entry);
				if (m_flags & Recurse)
					m_dirQueue.push_back(entry);
				break;
			case FileInfo::NON_EXISTENT:
				break;
			}
		}
	}

	// Lists pending directories only until there is a result again, so a subdirectory is read
	// no earlier than the consumer needs it.
	void FileEnumerator::Refill()
	{
		while (m_queue.empty() && !m_dirQueue.empty()) {
			const FileInfo dir = m_dirQueue.front();
			m_dirQueue.pop_front();
			QueueDirectoryContents(dir);
		}
	}

} // namespace FileSystem
