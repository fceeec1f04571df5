/*
 * Serves a file held in memory through stdio-like read, seek, close and tell calls. They share one
 * cursor, which Read moves forward by whole items and Seek may put past the end. The static
 * callbacks pass libvorbisfile's calls on to the object given as datasource.
 */
#include "sound/OggMemorySource.h"

#include <cstdio>
#include <cstring>

namespace Sound {

	void OggMemorySource::Reset(RefCountedPtr<FileSystem::FileData> data)
	{
		m_data = std::move(data);
		m_cursor = 0;
	}

	size_t OggMemorySource::Read(void *buffer, size_t size, size_t count)
	{
		if (!m_data || size == 0)
			return 0;
		const int64_t total = int64_t(m_data->GetSize());
		// Seek allows a cursor past the end; without this test the difference below would go
		// negative and turn into a huge size_t.
		if (m_cursor >= total)
			return 0;
		// Rounded down to whole items: with 10 bytes left and size 4, two items are copied and the
		// cursor moves by 8.
		const size_t available = size_t(total - m_cursor) / size;
		const size_t items = available < count ? available : count;
		std::memcpy(buffer, m_data->GetData() + m_cursor, items * size);
		m_cursor += int64_t(items * size);
		return items;
	}

	int OggMemorySource::Seek(int64_t offset, int whence)
	{
		const int64_t total = m_data ? int64_t(m_data->GetSize()) : 0;
		int64_t target;
		switch (whence) {
		case SEEK_SET: target = offset; break;
		case SEEK_CUR: target = m_cursor + offset; break;
		case SEEK_END: target = total + offset; break;
		default: return -1;
		}
		if (target < 0)
			return -1;
		m_cursor = target;
		return 0;
	}

	int OggMemorySource::Close()
	{
		if (!m_data)
			return -1;
		m_data.Reset();
		m_cursor = 0;
		return 0;
	}

	size_t OggMemorySource::ReadCallback(void *buffer, size_t size, size_t count, void *source)
	{
		return static_cast<OggMemorySource *>(source)->Read(buffer, size, count);
	}

	int OggMemorySource::SeekCallback(void *source, int64_t offset, int whence)
	{
		return static_cast<OggMemorySource *>(source)->Seek(offset, whence);
	}

	int OggMemorySource::CloseCallback(void *source)
	{
		return static_cast<OggMemorySource *>(source)->Close();
	}

	long OggMemorySource::TellCallback(void *source)
	{
		return static_cast<OggMemorySource *>(source)->Tell();
	}

} // namespace Sound
