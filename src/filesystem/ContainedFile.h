#pragma once
// Reading a file of a data or mod folder only when it really belongs to that folder.
//
// A folder source follows links for reading, so a link placed in a mod (or in the data folder)
// could hand a reader any file of the host; a FIFO or device would hang or feed it without end.
// Readers of hostile folders ask here instead: the file is read only when it is a regular file
// whose real location (links resolved) lies inside the folder of the source that holds it.

#include "core/RefCounted.h"
#include "filesystem/FileData.h"
#include "filesystem/FileSource.h"

#include <string>

namespace FileSystem {

	enum class ContainedRead {
		OK,
		NOT_FOUND, // no such file, or a path that leaves the tree
		NOT_REGULAR, // a directory, FIFO, device or socket
		OUTSIDE_FOLDER, // a link that leads out of the source's folder
		UNREADABLE, // a regular file inside the folder that could not be read
	};

	// A short text for a failed result ("not a regular file", ...), for messages.
	const char *DescribeContainedRead(ContainedRead result);

	// The file at path in source (a union's own sources are judged one by one, the first that has
	// the path deciding). Null unless the result is OK.
	RefCountedPtr<FileData> ReadContainedFile(FileSource &source, const std::string &path, ContainedRead *result = nullptr);

	// The check alone: the result ReadContainedFile would give, without reading.
	ContainedRead CheckContainedFile(FileSource &source, const std::string &path);

} // namespace FileSystem
