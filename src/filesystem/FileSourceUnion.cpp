/*
 * Presents an ordered list of sources as one tree, the front of the list having precedence.
 * Lookups and reads ask the sources in turn and stop at the first answer, while directory listings
 * are merged so that a path appears once. Entries found keep the member source they came from, not
 * the union.
 */
#include "filesystem/FileSourceUnion.h"

#include <algorithm>

namespace FileSystem {

	FileSourceUnion::FileSourceUnion() :
		FileSource(":union:", false)
	{
	}

	void FileSourceUnion::PrependSource(FileSource *source)
	{
		// Taking it out first means a source already listed is moved, never held twice.
		RemoveSource(source);
		m_sources.insert(m_sources.begin(), source);
	}

	void FileSourceUnion::AppendSource(FileSource *source)
	{
		RemoveSource(source);
		m_sources.push_back(source);
	}

	void FileSourceUnion::RemoveSource(FileSource *source)
	{
		// A source that is not listed leaves the list as it was.
		m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), source), m_sources.end());
	}

	FileInfo FileSourceUnion::Lookup(const std::string &path)
	{
		for (FileSource *source : m_sources) {
			FileInfo info = source->Lookup(path);
			if (info.Exists())
				return info;
		}
		// Only a path that no member has is answered in the union's own name.
		return FileInfo(this, path, FileInfo::NON_EXISTENT);
	}

	RefCountedPtr<FileData> FileSourceUnion::ReadFile(const std::string &path)
	{
		// A null result moves on to the next source, so a directory at this path in an earlier one
		// does not hide a later file.
		for (FileSource *source : m_sources) {
			RefCountedPtr<FileData> data = source->ReadFile(path);
			if (data)
				return data;
		}
		return RefCountedPtr<FileData>();
	}

	namespace {

		// Merges two listings sorted by path; earlier sources' entries win ties unless the later
		// entry is a directory and the earlier one is not.
		std::vector<FileInfo> MergeListings(std::vector<FileInfo> &earlier, std::vector<FileInfo> &later)
		{
			std::vector<FileInfo> out;
			out.reserve(earlier.size() + later.size());
			auto a = earlier.begin(), b = later.begin();
			// Listings {a, c} and {b, c} give a, b and a single c, because a tie advances both
			// sides.
			while (a != earlier.end() && b != later.end()) {
				const int order = a->GetPath().compare(b->GetPath());
				if (order < 0) {
					out.push_back(std::move(*a++));
				} else if (order > 0) {
					out.push_back(std::move(*b++));
				} else {
					const bool laterDirWins = b->IsDirectory() && !a->IsDirectory();
					out.push_back(std::move(laterDirWins ? *b : *a));
					++a;
					++b;
				}
			}
			// At most one listing has entries left, all sorting after those already output.
			std::move(a, earlier.end(), std::back_inserter(out));
			std::move(b, later.end(), std::back_inserter(out));
			return out;
		}

	} // namespace

	bool FileSourceUnion::ReadDirectory(const std::string &path, std::vector<FileInfo> &output)
	{
		if (m_sources.empty())
			return false;
		if (m_sources.size() == 1)
			return m_sources.front()->ReadDirectory(path, output);

		std::vector<FileInfo> merged;
		bool found = false;
		for (FileSource *source : m_sources) {
			std::vector<FileInfo> listing;
			if (!source->ReadDirectory(path, listing))
				continue;
			// One listable directory is enough for success, even an empty one.
			found = true;
			// The accumulated result goes in as the earlier side, which keeps the precedence of
			// the list.
			merged = MergeListings(merged, listing);
		}
		std::move(merged.begin(), merged.end(), std::back_inserter(output));
		return found;
	}

	std::vector<FileInfo> FileSourceUnion::LookupAll(const std::string &path)
	{
		std::vector<FileInfo> found;
		for (FileSource *source : m_sources) {
			FileInfo info = source->Lookup(path);
			if (info.Exists())
				found.push_back(std::move(info));
		}
		return found;
	}

} // namespace FileSystem
