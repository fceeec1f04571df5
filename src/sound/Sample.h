#pragma once
// One loaded sound file. Short files are decoded whole at load time into data; long ones keep
// data null and are streamed from their file while they play.

#include <cstdint>
#include <memory>
#include <string>

namespace Sound {

	struct Sample {
		std::unique_ptr<int16_t[]> data; // interleaved left/right for stereo; null: streamed
		uint32_t length = 0; // 16-bit values of the whole sound (frames * channels)
		int32_t channels = 1; // 1 or 2
		int32_t upsample = 1; // 1 for 44100 Hz, 2 for 22050 Hz (each frame played twice)
		std::string path; // in the game data union; streams are opened from it
		bool isMusic = false; // loaded from "music"
	};

} // namespace Sound
