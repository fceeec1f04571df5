#pragma once
// Words for where a game-data file came from, for messages about bad data: a mod, the user's
// data folder or the installed data. A player who sees the message then knows what to remove.

#include <string>

namespace FileSystem {
	class FileInfo;
	class FileSource;
} // namespace FileSystem

namespace FileSystem {

	// "mod 'name'", "the user data folder", "the game data folder", or the source's root for
	// any other source; "an unknown source" for null.
	std::string DescribeSource(const FileSource *source);
	// "<root>/<path> (<DescribeSource>)": the file on disk and where it came from; the words in
	// brackets are left out for a source that has no other name than its root.
	std::string DescribeFile(const FileInfo &info);

} // namespace FileSystem
