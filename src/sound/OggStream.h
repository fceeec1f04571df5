#pragma once
// An Ogg Vorbis decoder over a whole file held in memory: the loader measures and decodes files
// with it, and the mixer streams long sounds through it block by block. Opening reads headers and
// allocates, so it happens on a loading or main thread; Read and Rewind only decode.

#include "core/RefCounted.h"
#include "filesystem/FileData.h"
#include "sound/OggMemorySource.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct OggVorbis_File;

namespace Sound {

	class OggStream {
	public:
		// Null when data is null or libvorbisfile does not accept it as Ogg Vorbis.
		static std::unique_ptr<OggStream> Open(RefCountedPtr<FileSystem::FileData> data);
		~OggStream(); // ov_clear, which also releases the file data
		OggStream(const OggStream &) = delete;
		OggStream &operator=(const OggStream &) = delete;

		// Of the whole stream (every link).
		int GetRate() const { return m_rate; }
		int GetChannels() const { return m_channels; }
		int64_t GetFrames() const { return m_frames; } // negative when libvorbisfile cannot tell

		// Decodes little-endian signed 16-bit values into buffer until bytes are filled or the
		// decoder reports the end of the stream or an error; returns the bytes decoded. With
		// zeroRest, what is left of the buffer is filled with silence.
		size_t Read(void *buffer, size_t bytes, bool zeroRest);
		bool Rewind(); // back to the first frame

	private:
		OggStream();

		OggMemorySource m_source;
		std::unique_ptr<OggVorbis_File> m_file;
		bool m_opened = false;
		int m_rate = 0;
		int m_channels = 0;
		int64_t m_frames = 0;
	};

} // namespace Sound
