#pragma once
// A data source for libvorbisfile over a whole file held in memory: the decoder pulls its bytes
// through the four callbacks (read, seek, close, tell) with the source as their datasource.
// Once a decoder has been opened over a source, the source must not move.

#include "core/RefCounted.h"
#include "filesystem/FileData.h"

#include <cstddef>
#include <cstdint>

namespace Sound {

	class OggMemorySource {
	public:
		OggMemorySource() = default;
		explicit OggMemorySource(RefCountedPtr<FileSystem::FileData> data) :
			m_data(std::move(data)) {}
		OggMemorySource(const OggMemorySource &) = delete;
		OggMemorySource &operator=(const OggMemorySource &) = delete;

		// Points the source at data with the cursor at its start (null: no data).
		void Reset(RefCountedPtr<FileSystem::FileData> data);
		bool HasData() const { return m_data.Valid(); }

		// Copies up to count whole items of size bytes, as many as are left; 0 at or past the end.
		size_t Read(void *buffer, size_t size, size_t count);
		// whence: SEEK_SET, SEEK_CUR or SEEK_END. 0 on success; -1 for any other whence and for a
		// target before the start (a target past the end is allowed: reads there give nothing).
		int Seek(int64_t offset, int whence);
		// Releases the data and clears the cursor: 0, or -1 when no data is held.
		int Close();
		long Tell() const { return long(m_cursor); }

		// The libvorbisfile callbacks, datasource being an OggMemorySource.
		static size_t ReadCallback(void *buffer, size_t size, size_t count, void *source);
		static int SeekCallback(void *source, int64_t offset, int whence);
		static int CloseCallback(void *source);
		static long TellCallback(void *source);

	private:
		RefCountedPtr<FileSystem::FileData> m_data;
		int64_t m_cursor = 0; // bytes from the start of the data
	};

} // namespace Sound
