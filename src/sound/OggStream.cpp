/*
 * Opens, decodes and rewinds an Ogg Vorbis file through libvorbisfile. Open hands the data to the
 * stream's own source, opens the decoder over it and notes rate, channels and length; Read and
 * Rewind then work on that decoder. The decoder keeps the address of the source, so both belong to
 * one heap object that cannot be copied.
 */
#include "sound/OggStream.h"

#include <vorbis/vorbisfile.h>

#include <cstring>

namespace Sound {

	OggStream::OggStream() :
		m_file(std::make_unique<OggVorbis_File>())
	{
	}

	OggStream::~OggStream()
	{
		// ov_clear is only for a decoder that opened; it calls the close callback, so it must run
		// while m_source still exists.
		if (m_opened)
			ov_clear(m_file.get());
	}

	std::unique_ptr<OggStream> OggStream::Open(RefCountedPtr<FileSystem::FileData> data)
	{
		if (!data)
			return nullptr;
		std::unique_ptr<OggStream> stream(new OggStream());
		stream->m_source.Reset(std::move(data));
		const ov_callbacks callbacks = {
			&OggMemorySource::ReadCallback,
			&OggMemorySource::SeekCallback,
			&OggMemorySource::CloseCallback,
			&OggMemorySource::TellCallback,
		};
		if (ov_open_callbacks(&stream->m_source, stream->m_file.get(), nullptr, 0, callbacks) < 0) {
			// A failed open has cleaned up after itself without closing the source.
			stream->m_source.Close();
			return nullptr;
		}
		stream->m_opened = true;
		const vorbis_info *info = ov_info(stream->m_file.get(), -1);
		stream->m_rate = info ? int(info->rate) : 0;
		stream->m_channels = info ? info->channels : 0;
		stream->m_frames = ov_pcm_total(stream->m_file.get(), -1);
		return stream;
	}

	size_t OggStream::Read(void *buffer, size_t bytes, bool zeroRest)
	{
		char *out = static_cast<char *>(buffer);
		size_t done = 0;
		while (done < bytes) {
			int bitstream = 0;
			const size_t want = bytes - done;
			// ov_read returns at most one packet's worth per call, hence the loop; the cap keeps
			// the length within its int parameter.
			const long got = ov_read(m_file.get(), out + done, want > 0x40000000 ? 0x40000000 : int(want), 0, 2, 1, &bitstream);
			if (got <= 0)
				break;
			done += size_t(got);
		}
		if (zeroRest && done < bytes)
			std::memset(out + done, 0, bytes - done);
		return done;
	}

	bool OggStream::Rewind()
	{
		return ov_pcm_seek(m_file.get(), 0) == 0;
	}

} // namespace Sound
