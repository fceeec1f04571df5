/*
 * Ties a malloc buffer to its file data object, whose destructor frees it.
 */
#include "filesystem/FileData.h"

#include <cstdlib>

namespace FileSystem {

	FileDataMalloc::FileDataMalloc(const FileInfo &info, void *data, uint64_t size) :
		FileData(info, static_cast<char *>(data), size)
	{
	}

	FileDataMalloc::~FileDataMalloc()
	{
		std::free(m_data);
	}

} // namespace FileSystem
