/*
 * Judges a path by what the source finds there and, for a folder source, by its real location,
 * before handing out any contents. Both public functions go through Check, which also fills the
 * FileInfo that the reading one then reads from. Through a union that entry names the member
 * source holding the file, so the link test uses that member's root.
 */
#include "filesystem/ContainedFile.h"

#include "filesystem/FileSourceFS.h"
#include "filesystem/Paths.h"

#include <stdexcept>

namespace FileSystem {

	namespace {
		ContainedRead Check(FileSource &source, const std::string &path, FileInfo &info)
		{
			try {
				info = source.Lookup(path);
			} catch (const std::invalid_argument &) {
				// A folder source throws for an absolute path or one climbing out with "..".
				return ContainedRead::NOT_FOUND;
			}
			// Tested first, since an absent path would also fail IsFile and be reported as
			// NOT_REGULAR.
			if (!info.Exists()) return ContainedRead::NOT_FOUND;
			if (!info.IsFile()) return ContainedRead::NOT_REGULAR;
			// Archives hold no links; a folder source is judged by where the file really is.
			if (auto *fs = dynamic_cast<FileSourceFS *>(info.GetSource()))
				if (!fs->IsInsideRoot(JoinPath(fs->GetRoot(), info.GetPath()))) return ContainedRead::OUTSIDE_FOLDER;
			return ContainedRead::OK;
		}
	} // namespace

	const char *DescribeContainedRead(ContainedRead result)
	{
		switch (result) {
		case ContainedRead::OK: return "readable";
		case ContainedRead::NOT_FOUND: return "not found";
		case ContainedRead::NOT_REGULAR: return "not a regular file";
		case ContainedRead::OUTSIDE_FOLDER: return "a link that leads out of its folder";
		case ContainedRead::UNREADABLE: return "could not be read";
		}
		return "could not be read";
	}

	ContainedRead CheckContainedFile(FileSource &source, const std::string &path)
	{
		FileInfo info;
		return Check(source, path, info);
	}

	RefCountedPtr<FileData> ReadContainedFile(FileSource &source, const std::string &path, ContainedRead *result)
	{
		FileInfo info;
		ContainedRead r = Check(source, path, info);
		RefCountedPtr<FileData> data;
		if (r == ContainedRead::OK) {
			// Reads from the source that was checked; asking a union again could fall through to
			// another member.
			data = info.Read();
			if (!data) r = ContainedRead::UNREADABLE;
		}
		if (result) *result = r;
		return data;
	}

} // namespace FileSystem
