#include "scenegraph/loader/AssimpFileSystem.h"

#include "filesystem/ContainedFile.h"
#include "filesystem/FileSystem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace SceneGraph {

	AssimpFileReadStream::AssimpFileReadStream(const RefCountedPtr<FileSystem::FileData> &data) :
		m_data(data)
	{
	}

	size_t AssimpFileReadStream::Read(void *buf, size_t size, size_t count)
	{
		const size_t total = size_t(m_data->GetSize());
		const size_t left = total - std::min(m_cursor, total);
		const size_t n = std::min(size * count, left);
		if (n) std::memcpy(buf, m_data->GetData() + m_cursor, n);
		m_cursor += n;
		return n;
	}

	size_t AssimpFileReadStream::Write(const void *, size_t, size_t)
	{
		std::abort(); // read-only by design; nothing writes through it
	}

	void AssimpFileReadStream::Flush()
	{
		std::abort();
	}

	aiReturn AssimpFileReadStream::Seek(size_t offset, aiOrigin origin)
	{
		const size_t total = size_t(m_data->GetSize());
		size_t target;
		switch (origin) {
		case aiOrigin_SET: target = offset; break;
		case aiOrigin_CUR: target = m_cursor + offset; break;
		case aiOrigin_END: target = total + offset; break; // offset wraps for negative values
		default: return aiReturn_FAILURE;
		}
		if (target > total) return aiReturn_FAILURE;
		m_cursor = target;
		return aiReturn_SUCCESS;
	}

	bool AssimpFileSystem::Exists(const char *path) const
	{
		// Meshes and what they name (material libraries, images) are read only from regular
		// files inside their folder: a link out of a mod folder reads as missing.
		return FileSystem::CheckContainedFile(FileSystem::gameDataFiles, path) == FileSystem::ContainedRead::OK;
	}

	Assimp::IOStream *AssimpFileSystem::Open(const char *path, const char *)
	{
		RefCountedPtr<FileSystem::FileData> data = FileSystem::ReadContainedFile(FileSystem::gameDataFiles, path);
		if (!data) return nullptr;
		return new AssimpFileReadStream(data);
	}

} // namespace SceneGraph
