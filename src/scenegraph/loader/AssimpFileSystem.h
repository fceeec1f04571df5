#pragma once
// Assimp reads mesh files through the game data union: this I/O system opens files there, and
// its streams read from the whole file held in memory. Read-only.

#include "core/RefCounted.h"
#include "filesystem/FileData.h"

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>

namespace SceneGraph {

	class AssimpFileReadStream : public Assimp::IOStream {
	public:
		explicit AssimpFileReadStream(const RefCountedPtr<FileSystem::FileData> &data);
		size_t Read(void *buf, size_t size, size_t count) override;
		size_t Write(const void *buf, size_t size, size_t count) override;
		aiReturn Seek(size_t offset, aiOrigin origin) override;
		size_t Tell() const override { return m_cursor; }
		size_t FileSize() const override { return size_t(m_data->GetSize()); }
		void Flush() override;

	private:
		RefCountedPtr<FileSystem::FileData> m_data;
		size_t m_cursor = 0;
	};

	class AssimpFileSystem : public Assimp::IOSystem {
	public:
		bool Exists(const char *path) const override;
		char getOsSeparator() const override { return '/'; }
		Assimp::IOStream *Open(const char *path, const char *mode = "rb") override;
		void Close(Assimp::IOStream *stream) override { delete stream; }
	};

} // namespace SceneGraph
