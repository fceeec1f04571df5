#pragma once
// The mixer's slots and the device lock, shared by the sound functions, the events and the audio
// callback. Only the sound library includes this header.

#include "sound/OggStream.h"
#include "sound/Sample.h"

#include <cstdint>
#include <memory>

namespace Sound {

	struct Slot {
		Sample *sample = nullptr; // null: the slot is free
		std::unique_ptr<OggStream> stream; // only while a streamed sample plays
		uint32_t position = 0; // 16-bit values consumed since the start or the last loop
		float volume[2] = { 0.0f, 0.0f }; // left, right
		uint32_t eventId = 0;
		int32_t ops = 0;
		float targetVolume[2] = { 0.0f, 0.0f };
		float rate[2] = { 0.0f, 0.0f }; // volume change per source frame
		bool rising[2] = { false, false }; // recomputed at the start of every block
	};

	// The ten slots; read and changed only under DeviceLock (or inside the callback).
	Slot *GetSlots();
	Slot *FindSlot(uint32_t eventId); // the first slot playing eventId, or null
	// Frees the slot, closing its stream (which releases the file data).
	void StopSlot(Slot &slot);
	uint32_t NextEventId(); // the counter's value, then increments it (main thread)
	uint32_t GetDeviceId(); // 0 while no device is open

	// Holds the open device's lock for its life; does nothing when no device is open.
	class DeviceLock {
	public:
		DeviceLock();
		~DeviceLock();
		DeviceLock(const DeviceLock &) = delete;
		DeviceLock &operator=(const DeviceLock &) = delete;

	private:
		uint32_t m_device;
	};

	// Opens the file of a streamed sample (logged at Info when that fails). Main thread.
	std::unique_ptr<OggStream> OpenSampleStream(const Sample &sample);

} // namespace Sound
