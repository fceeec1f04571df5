#pragma once
// The paths of a list of FileInfo values, in list order: what listing tests compare.

#include "filesystem/FileInfo.h"

#include <string>
#include <vector>

namespace FileInfoPaths {

	inline std::vector<std::string> Paths(const std::vector<FileSystem::FileInfo> &infos)
	{
		std::vector<std::string> paths;
		paths.reserve(infos.size());
		for (const FileSystem::FileInfo &info : infos)
			paths.push_back(info.GetPath());
		return paths;
	}

} // namespace FileInfoPaths
