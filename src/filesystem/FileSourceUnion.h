#pragma once
// An ordered union of file sources: the first source that has a path wins, and directory listings
// merge the listings of every source. The union never owns or deletes its sources, and it is
// never written through.

#include "filesystem/FileSource.h"

#include <vector>

namespace FileSystem {

	class FileSourceUnion : public FileSource {
	public:
		FileSourceUnion(); // root ":union:", not trusted, no sources

		// Each of these first removes every occurrence of source; a source must outlive its
		// membership. The list only changes during start-up, before jobs read through the union.
		void PrependSource(FileSource *source); // front: the most important (mods)
		void AppendSource(FileSource *source); // back: the least important
		void RemoveSource(FileSource *source);
		// The sources in order, the most important first.
		const std::vector<FileSource *> &GetSources() const { return m_sources; }

		// The first answer that exists; else NON_EXISTENT with this union as source.
		FileInfo Lookup(const std::string &path) override;
		// The first source that can read the file; a later source stands in for an earlier one
		// that has the file but fails to read it.
		RefCountedPtr<FileData> ReadFile(const std::string &path) override;
		// Every path once, in ascending path order. Where sources disagree on a name the earlier
		// source's entry stays, except that a directory beats a non-directory (unlike Lookup).
		bool ReadDirectory(const std::string &path, std::vector<FileInfo> &output) override;

		// The FileInfo of path in every source that has it, in source order (patch overlays).
		std::vector<FileInfo> LookupAll(const std::string &path);

	private:
		std::vector<FileSource *> m_sources;
	};

} // namespace FileSystem
