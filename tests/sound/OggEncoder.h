#pragma once
// Makes Ogg Vorbis files in memory for the sound tests, so that no sound file is stored in the
// repository. Header-only: only the sound test program includes it.

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace TestSupport {

	// frames frames of channels channels at rate; value(frame, channel) gives each value in
	// [-1, 1]. Returns the file's bytes.
	inline std::string EncodeOgg(int rate, int channels, long frames, const std::function<float(long, int)> &value)
	{
#if defined(__SANITIZE_ADDRESS__)
		// libvorbisenc keeps a block of its setup for more than two channels that nothing frees.
		struct LeakCheckPause {
			bool on;
			explicit LeakCheckPause(bool pause) :
				on(pause)
			{
				if (on) __lsan_disable();
			}
			~LeakCheckPause()
			{
				if (on) __lsan_enable();
			}
		} pause(channels > 2);
#endif
		vorbis_info vi;
		vorbis_info_init(&vi);
		if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0)
			std::abort();
		vorbis_comment vc;
		vorbis_comment_init(&vc);
		vorbis_dsp_state vd;
		vorbis_analysis_init(&vd, &vi);
		vorbis_block vb;
		vorbis_block_init(&vd, &vb);
		ogg_stream_state os;
		ogg_stream_init(&os, 1);

		std::string out;
		auto writePage = [&out](const ogg_page &page) {
			out.append(reinterpret_cast<const char *>(page.header), size_t(page.header_len));
			out.append(reinterpret_cast<const char *>(page.body), size_t(page.body_len));
		};

		ogg_packet header, comments, code;
		vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
		ogg_stream_packetin(&os, &header);
		ogg_stream_packetin(&os, &comments);
		ogg_stream_packetin(&os, &code);
		ogg_page page;
		while (ogg_stream_flush(&os, &page))
			writePage(page);

		const long chunk = 4096;
		for (long done = 0;;) {
			const long n = std::min(chunk, frames - done);
			if (n > 0) {
				float **buffer = vorbis_analysis_buffer(&vd, int(n));
				for (long i = 0; i < n; ++i)
					for (int c = 0; c < channels; ++c)
						buffer[c][i] = value(done + i, c);
				vorbis_analysis_wrote(&vd, int(n));
				done += n;
			} else {
				vorbis_analysis_wrote(&vd, 0); // end of stream
			}
			while (vorbis_analysis_blockout(&vd, &vb) == 1) {
				vorbis_analysis(&vb, nullptr);
				vorbis_bitrate_addblock(&vb);
				ogg_packet packet;
				while (vorbis_bitrate_flushpacket(&vd, &packet)) {
					ogg_stream_packetin(&os, &packet);
					while (ogg_stream_pageout(&os, &page))
						writePage(page);
				}
			}
			if (n <= 0) {
				while (ogg_stream_flush(&os, &page))
					writePage(page);
				break;
			}
		}

		ogg_stream_clear(&os);
		vorbis_block_clear(&vb);
		vorbis_dsp_clear(&vd);
		vorbis_comment_clear(&vc);
		vorbis_info_clear(&vi);
		return out;
	}

	// A sine of the given frequency at half scale on every channel.
	inline std::string EncodeTone(int rate, int channels, long frames, float hz = 440.0f)
	{
		return EncodeOgg(rate, channels, frames, [rate, hz](long i, int) {
			return 0.5f * std::sin(6.2831853f * hz * float(i) / float(rate));
		});
	}

} // namespace TestSupport
