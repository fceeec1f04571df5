#include "filesystem/FileEnumerator.h"

#include "core/Log.h"
#include "filesystem/FileSource.h"
#include "filesystem/Paths.h"

#include <vector>

namespace FileSystem {

	struct FileEnumerator::Ancestor {
		FolderIdentity id;
		Ancestry parent;
	};

	namespace {
		bool IdentityOf(const FileInfo &dir, FolderIdentity &id)
		{
			// The entry's own source: through a union that is the directory source it came from.
			FileSource *source = dir.GetSource();
			return source && source->GetFolderIdentity(dir.GetPath(), id);
		}
	} // namespace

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
		Ancestry ancestry;
		FolderIdentity id;
		if (IdentityOf(root, id))
			ancestry = std::make_shared<const Ancestor>(Ancestor { id, nullptr });
		QueueDirectoryContents(root, ancestry);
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

	void FileEnumerator::QueueDirectoryContents(const FileInfo &dir, const Ancestry &ancestry)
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
				if (m_flags & Recurse) {
					FolderIdentity id;
					if (!IdentityOf(entry, id)) {
						m_dirQueue.push_back({ entry, ancestry });
						break;
					}
					bool inside = false;
					for (const Ancestor *a = ancestry.get(); a && !inside; a = a->parent.get())
						inside = a->id == id;
					if (inside) {
						Log::Warning("Not walking into '{}': it leads back to a folder it is inside",
							JoinPath(entry.GetSource()->GetRoot(), entry.GetPath()));
						break;
					}
					m_dirQueue.push_back({ entry, std::make_shared<const Ancestor>(Ancestor { id, ancestry }) });
				}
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
			const PendingDirectory pending = m_dirQueue.front();
			m_dirQueue.pop_front();
			QueueDirectoryContents(pending.dir, pending.ancestry);
		}
	}

} // namespace FileSystem
