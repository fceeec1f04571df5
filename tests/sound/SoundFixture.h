#pragma once
// The sound tests' common ground: one device opened on SDL's dummy driver and kept paused, so
// that the tests drive the mixer by calling the audio callback themselves, and samples made in
// memory under names of their own (the sample table lives for the whole process).

#include "sound/Sound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace TestSupport {

	class SoundFixture : public ::testing::Test {
	public:
		static constexpr size_t BlockFrames = 4096; // what the device asks for

		static void SetUpTestSuite()
		{
			setenv("SDL_AUDIODRIVER", "dummy", 1);
			ASSERT_TRUE(Sound::Init(nullptr, true));
			ASSERT_TRUE(Sound::IsDeviceOpen());
		}

		void SetUp() override
		{
			Sound::Init(nullptr, true); // with the device open: stops every sound
			Sound::SetMasterVolume(1.0f);
			Sound::SetSfxVolume(1.0f);
		}

		void TearDown() override { Sound::DestroyAllEvents(); }

		// Adds a decoded sample of the given 16-bit values under a fresh name.
		static std::string AddSample(std::vector<int16_t> values, int channels = 1, int upsample = 1, bool isMusic = false)
		{
			static int counter = 0;
			const std::string name = "test" + std::to_string(++counter);
			Sound::Sample sample;
			sample.length = uint32_t(values.size());
			sample.channels = channels;
			sample.upsample = upsample;
			sample.isMusic = isMusic;
			sample.data.reset(new int16_t[values.size() + 1]);
			std::copy(values.begin(), values.end(), sample.data.get());
			std::map<std::string, Sound::Sample> table;
			table.emplace(name, std::move(sample));
			Sound::AddSamples(std::move(table));
			return name;
		}

		// A mono sample holding value for frames frames.
		static std::string AddConstant(int16_t value, size_t frames, int upsample = 1)
		{
			return AddSample(std::vector<int16_t>(frames, value), 1, upsample);
		}

		// Runs the callback over frames output frames in device-sized blocks; the interleaved output.
		static std::vector<int16_t> Mix(size_t frames)
		{
			std::vector<int16_t> out(frames * 2);
			for (size_t done = 0; done < frames;) {
				const size_t n = std::min(BlockFrames, frames - done);
				Sound::AudioCallback(nullptr, reinterpret_cast<uint8_t *>(out.data() + 2 * done), int(n * 4));
				done += n;
			}
			return out;
		}
	};

} // namespace TestSupport
