#pragma once
// Walks the entries below a path of one file source, breadth first, in listing order.
//
//     for (FileEnumerator e = source.Enumerate("lang/core", 0); !e.Finished(); e.Next())
//         use(e.Current());

#include "core/Assert.h"
#include "filesystem/FileInfo.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace FileSystem {

	class FileEnumerator {
	public:
		enum Flags : int32_t {
			IncludeDirectories = 1, // directories are results
			IncludeSpecialFiles = 2, // entries of type SPECIAL are results
			ExcludeFiles = 4, // regular files are not results
			Recurse = 8, // subdirectories are walked too
		};

		// Flags 0 yields the regular files of one directory.
		FileEnumerator(FileSource &source, int flags);
		FileEnumerator(FileSource &source, const std::string &path, int flags);

		// Queues the entries below path; a path that is not a directory adds nothing. Results of
		// several roots follow one another.
		void AddSearchRoot(const std::string &path);

		bool Finished() const { return m_queue.empty(); }
		const FileInfo &Current() const
		{
			KX_ASSERT(!Finished(), "FileEnumerator::Current: test Finished() first; a finished enumerator has no entry");
			return m_queue.front();
		}
		void Next();

	private:
		// The folders from a search root down to a queued directory, shared between siblings: a
		// link back to one of them is not walked into, so links cannot make a walk endless.
		struct Ancestor;
		using Ancestry = std::shared_ptr<const Ancestor>;
		struct PendingDirectory {
			FileInfo dir;
			Ancestry ancestry; // including dir itself when its identity is known
		};

		void QueueDirectoryContents(const FileInfo &dir, const Ancestry &ancestry);
		void Refill();

		FileSource *m_source;
		std::deque<FileInfo> m_queue; // results not yet taken
		std::deque<PendingDirectory> m_dirQueue; // directories still to be listed (with Recurse)
		int m_flags;
	};

} // namespace FileSystem
