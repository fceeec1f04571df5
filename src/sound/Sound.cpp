/*
 * Keeps the sample table, starts effects and mixes the slots into the audio device's output. Init
 * orders the loading jobs and opens the device; the jobs add their results through AddSamples, and
 * PlaySample points a slot at an entry. SDL calls AudioCallback on its own thread, which cuts the
 * block into chunks, sums the busy slots with MixSlot and scales the sum by the master volume.
 * Slots and master volume are shared with that thread, so the main thread changes them under
 * DeviceLock.
 */
#include "sound/Sound.h"

#include "core/JobClient.h"
#include "core/Log.h"
#include "sound/LoadSoundJob.h"
#include "sound/Slot.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace Sound {

	namespace {
		std::map<std::string, Sample> s_samples; // entries never move or go while the program runs
		float s_masterVolume = 1.0f;
		float s_sfxVolume = 1.0f;
		SDL_AudioDeviceID s_device = 0;
		BodyPlacement *s_placement = nullptr;

		// The callback mixes in chunks of at most this many 16-bit values (4096 stereo frames, one
		// whole block of the device we ask for), so its stack buffers stay bounded whatever block
		// size it is handed.
		constexpr size_t MaxChunkValues = 8192;

		// Clamped to the 16-bit range and truncated toward zero; a NaN (which no comparison
		// clamps, and whose conversion is undefined) is silence.
		int16_t ToOutputValue(float v)
		{
			if (std::isnan(v))
				return 0;
			return int16_t(std::clamp(v, -32768.0f, 32767.0f));
		}

		// A volume, target or rate that is not a finite number would turn the whole sum into NaN
		// and silence every other slot with it: such a value counts as 0 for its slot alone.
		void SanitiseVolumes(Slot &slot)
		{
			for (float *v : { &slot.volume[0], &slot.volume[1], &slot.targetVolume[0], &slot.targetVolume[1], &slot.rate[0], &slot.rate[1] })
				if (!std::isfinite(*v))
					*v = 0.0f;
		}

		void StopSlots(int first)
		{
			DeviceLock lock;
			Slot *slots = GetSlots();
			for (int i = first; i < NumSlots; ++i)
				StopSlot(slots[i]);
		}

		// Mixes frames output frames of slot into acc (interleaved stereo) for one format of
		// sample: Channels values per source frame, each source frame played Upsample times.
		template <int Channels, int Upsample>
		void MixSlot(Slot &slot, float *acc, size_t frames)
		{
			const Sample &sample = *slot.sample;
			if (sample.length == 0) {
				StopSlot(slot);
				return;
			}
			// A streamed sample is decoded into this buffer for the rest of the chunk.
			int16_t decoded[MaxChunkValues];
			const int16_t *source;
			size_t index;
			size_t out = 0;
			auto decode = [&]() {
				// Rounded up to cover an odd rest: 5 output frames at Upsample 2 need 3 source
				// frames. The largest case, 4096 stereo frames at Upsample 1, fills the buffer
				// exactly. Zeroing the rest keeps leftover stack values out of the mix when the
				// stream ends early.
				const size_t sourceFrames = (frames - out + Upsample - 1) / Upsample;
				slot.stream->Read(decoded, sourceFrames * Channels * sizeof(int16_t), true);
				source = decoded;
				index = 0;
			};
			if (sample.data) {
				source = sample.data.get();
				index = slot.position;
			} else if (slot.stream) {
				decode();
			} else {
				StopSlot(slot);
				return;
			}

			while (out < frames) {
				// One ramp step per source frame, stopped exactly at the target: from 0.5 toward 0
				// at a rate of 0.3 the volume goes to 0.2, then 0.
				for (int c = 0; c < 2; ++c) {
					if (slot.rising[c])
						slot.volume[c] = std::min(slot.targetVolume[c], slot.volume[c] + slot.rate[c]);
					else
						slot.volume[c] = std::max(slot.targetVolume[c], slot.volume[c] - slot.rate[c]);
				}
				float left, right;
				if constexpr (Channels == 1) {
					const float s = source[index];
					left = s * slot.volume[0];
					right = s * slot.volume[1];
				} else {
					left = source[index] * slot.volume[0];
					right = source[index + 1] * slot.volume[1];
				}
				for (int u = 0; u < Upsample && out < frames; ++u, ++out) {
					acc[2 * out] += left;
					acc[2 * out + 1] += right;
				}
				// index counts through the current buffer, position through the whole sound; for a
				// streamed sample the two differ after the first chunk.
				index += Channels;
				slot.position += Channels;
				if (slot.position >= sample.length) {
					slot.position = 0;
					if (!(slot.ops & OpLoop)) {
						StopSlot(slot);
						return;
					}
					if (sample.data) {
						index = 0;
					} else {
						slot.stream->Rewind();
						// At the end of a chunk the rewound stream is left for the next call,
						// whose first decode then starts at frame 0.
						if (out < frames)
							decode();
					}
				}
			}
		}

		void MixChunk(int16_t *output, size_t n)
		{
			float acc[MaxChunkValues];
			std::fill(acc, acc + n, 0.0f);
			const size_t frames = n / 2;
			Slot *slots = GetSlots();
			for (int i = 0; i < NumSlots; ++i) {
				Slot &slot = slots[i];
				if (!slot.sample)
					continue;
				SanitiseVolumes(slot);
				slot.rising[0] = slot.targetVolume[0] > slot.volume[0];
				slot.rising[1] = slot.targetVolume[1] > slot.volume[1];
				// A fade ends here, at the start of a chunk: the ramp has brought the volumes
				// exactly to their targets, so with both at 0 neither side rises and the slot is
				// freed.
				if ((slot.ops & OpEndAtTarget) && !(slot.rising[0] && slot.rising[1]) &&
					slot.volume[0] <= slot.targetVolume[0] && slot.volume[1] <= slot.targetVolume[1]) {
					StopSlot(slot);
					continue;
				}
				const Sample &sample = *slot.sample;
				if (sample.channels == 1) {
					if (sample.upsample == 1)
						MixSlot<1, 1>(slot, acc, frames);
					else
						MixSlot<1, 2>(slot, acc, frames);
				} else {
					if (sample.upsample == 1)
						MixSlot<2, 1>(slot, acc, frames);
					else
						MixSlot<2, 2>(slot, acc, frames);
				}
			}
			for (size_t i = 0; i < n; ++i)
				output[i] = ToOutputValue(acc[i] * s_masterVolume);
		}
	} // namespace

	uint32_t GetDeviceId()
	{
		return s_device;
	}

	bool Init(JobClient *loadJobs, bool automaticallyOpenDevice)
	{
		if (s_device) {
			DestroyAllEvents();
			return true;
		}
		if (SDL_Init(SDL_INIT_AUDIO) < 0) {
			Log::LogPrintf(Log::Severity::Info, "Could not initialize SDL Audio: %s.\n", SDL_GetError());
			return false;
		}
		// Ordered before the device is opened, so the samples load even when no device is wanted
		// or opening fails.
		if (loadJobs) {
			loadJobs->Order(new LoadSoundJob("sounds", false));
			loadJobs->Order(new LoadSoundJob("music", true));
		}
		if (!automaticallyOpenDevice)
			return true;

		SDL_AudioSpec wanted = {};
		wanted.freq = OutputRate;
		wanted.format = AUDIO_S16LSB;
		wanted.channels = 2;
		wanted.samples = 4096;
		wanted.callback = &AudioCallback;
		wanted.userdata = nullptr;
		// With no obtained spec and no allowed changes, SDL converts if need be and the callback
		// gets the format asked for. The device starts paused; Pause(0) sets it going.
		s_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
		if (s_device == 0) {
			Log::LogPrintf(Log::Severity::Info, "Could not open audio device: %s\n", SDL_GetError());
			return false;
		}
		// Sounds can be started while no device is open and then hold slots that nothing mixes;
		// they are dropped here.
		DestroyAllEvents();
		return true;
	}

	void Uninit()
	{
		if (!s_device)
			return;
		// Slots go first, since they point at the data freed next. The inner scope ends the lock
		// before the device closes. The table entries stay with null data, so a later start would
		// stream them from their path.
		DestroyAllEvents();
		{
			DeviceLock lock;
			for (auto &[name, sample] : s_samples)
				sample.data.reset();
		}
		SDL_CloseAudioDevice(s_device);
		s_device = 0;
	}

	void Pause(int on)
	{
		if (!s_device)
			return;
		const bool paused = SDL_GetAudioDeviceStatus(s_device) == SDL_AUDIO_PAUSED;
		if (paused != (on != 0))
			SDL_PauseAudioDevice(s_device, on);
	}

	bool IsDeviceOpen()
	{
		return s_device != 0;
	}

	void SetMasterVolume(float volume)
	{
		// The callback reads it at every block.
		DeviceLock lock;
		s_masterVolume = std::isnan(volume) ? 0.0f : volume;
	}

	float GetMasterVolume()
	{
		return s_masterVolume;
	}

	void SetSfxVolume(float volume)
	{
		// Read only when an effect starts, so sounds already playing keep their volume.
		s_sfxVolume = volume;
	}

	float GetSfxVolume()
	{
		return s_sfxVolume;
	}

	void DestroyAllEvents()
	{
		StopSlots(0);
	}

	void DestroyAllEventsExceptMusic()
	{
		StopSlots(NumMusicSlots);
	}

	Sample *GetSample(const std::string &name)
	{
		auto it = s_samples.find(name);
		return it == s_samples.end() ? nullptr : &it->second;
	}

	std::vector<std::string> GetMusicFiles()
	{
		std::vector<std::string> names;
		for (const auto &[name, sample] : s_samples)
			if (sample.isMusic)
				names.push_back(name);
		return names;
	}

	void AddSamples(std::map<std::string, Sample> &&samples)
	{
		// Insertion never moves existing entries, which the callback may be reading through slots.
		for (auto &[name, sample] : samples)
			s_samples.try_emplace(name, std::move(sample));
	}

	uint32_t PlaySample(Sample &sample, int ops, float left, float right)
	{
		// Opened before the lock is taken, so reading the file does not hold up the callback.
		std::unique_ptr<OggStream> stream;
		if (!sample.data) {
			stream = OpenSampleStream(sample);
			if (!stream)
				return NextEventId();
		}

		DeviceLock lock;
		Slot *slots = GetSlots();
		Slot *slot = nullptr;
		for (int i = NumMusicSlots; i < NumSlots && !slot; ++i)
			if (!slots[i].sample)
				slot = &slots[i];
		// With every effect slot busy, the one with the largest position gives way; a loop sets
		// position back to 0, and a tie goes to the lowest index. Music slots are not considered.
		if (!slot) {
			slot = &slots[NumMusicSlots];
			for (int i = NumMusicSlots + 1; i < NumSlots; ++i)
				if (slots[i].position > slot->position)
					slot = &slots[i];
			StopSlot(*slot);
		}
		slot->sample = &sample;
		slot->stream = std::move(stream);
		slot->position = 0;
		slot->volume[0] = slot->targetVolume[0] = left * s_sfxVolume;
		slot->volume[1] = slot->targetVolume[1] = right * s_sfxVolume;
		slot->rate[0] = slot->rate[1] = 0.0f;
		slot->ops = ops;
		slot->eventId = NextEventId();
		return slot->eventId;
	}

	void PlaySfx(const std::string &name, float left, float right, int ops)
	{
		if (Sample *sample = GetSample(name))
			PlaySample(*sample, ops, left, right);
	}

	void SetBodyPlacement(BodyPlacement *placement)
	{
		s_placement = placement;
	}

	void CalculateStereo(const Body *body, float volume, float &left, float &right)
	{
		vector3d p;
		const Body *listener = s_placement ? s_placement->GetListener() : nullptr;
		if (listener && body != listener)
			p = s_placement->GetOrientation(listener).Transpose() * s_placement->GetPositionRelTo(body, listener);
		const double d = p.Length();
		if (float(d) <= 1e-5f) {
			left = right = volume;
		} else {
			// With volume 1 and d 1000, v is 0.5; a body straight along positive x gives pan 1.5,
			// so left is 0.25 and right 0.75, while p.x of 0 gives 0.5 on both. At d 250 the same
			// body gives -2 and 6, which the clamps below turn into 0 and 1.
			const float v = float(volume / (d * 0.002));
			const float pan = float((p.x / d) * v + 1.0);
			left = (2.0f - pan) * v;
			right = pan * v;
		}
		left = std::clamp(left, 0.0f, 1.0f);
		right = std::clamp(right, 0.0f, 1.0f);
	}

	void BodyMakeNoise(const Body *body, const std::string &name, float volume)
	{
		float left, right;
		CalculateStereo(body, volume, left, right);
		if (Sample *sample = GetSample(name))
			PlaySample(*sample, 0, left, right);
	}

	void AudioCallback(void *userdata, uint8_t *stream, int len)
	{
		int16_t *output = reinterpret_cast<int16_t *>(stream);
		const size_t n = len > 0 ? size_t(len) / 2 : 0;
		for (size_t done = 0; done < n;) {
			// MaxChunkValues is even, so each chunk starts on a left value.
			const size_t chunk = std::min(n - done, MaxChunkValues);
			MixChunk(output + done, chunk);
			done += chunk;
		}
		if (len > 0 && (len & 1))
			stream[len - 1] = 0;
	}

} // namespace Sound
