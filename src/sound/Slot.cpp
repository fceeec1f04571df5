/*
 * Owns the table of mixer slots and the event id counter, and wraps the audio device's lock that
 * guards the slots. A slot is in use while its sample pointer is set; FindSlot and StopSlot rest
 * on that field. OpenSampleStream reads a file, so its callers run it before they take the lock.
 */
#include "sound/Slot.h"

#include "core/Log.h"
#include "filesystem/FileSystem.h"
#include "sound/Sound.h"

#include <SDL.h>

namespace Sound {

	namespace {
		Slot s_slots[NumSlots];
		uint32_t s_nextEventId = 1;
	} // namespace

	Slot *GetSlots()
	{
		return s_slots;
	}

	Slot *FindSlot(uint32_t eventId)
	{
		// A freed slot keeps its old eventId, so the sample test is what stops an ended sound from
		// being found.
		for (Slot &slot : s_slots)
			if (slot.sample && slot.eventId == eventId)
				return &slot;
		return nullptr;
	}

	void StopSlot(Slot &slot)
	{
		slot.stream.reset();
		slot.sample = nullptr;
	}

	uint32_t NextEventId()
	{
		return s_nextEventId++;
	}

	DeviceLock::DeviceLock() :
		m_device(GetDeviceId())
	{
		if (m_device)
			SDL_LockAudioDevice(m_device);
	}

	DeviceLock::~DeviceLock()
	{
		if (m_device)
			SDL_UnlockAudioDevice(m_device);
	}

	std::unique_ptr<OggStream> OpenSampleStream(const Sample &sample)
	{
		RefCountedPtr<FileSystem::FileData> data = FileSystem::gameDataFiles.ReadFile(sample.path);
		if (!data) {
			Log::LogPrintf(Log::Severity::Info, "Could not open '%s'", sample.path);
			return nullptr;
		}
		std::unique_ptr<OggStream> stream = OggStream::Open(std::move(data));
		if (!stream)
			Log::LogPrintf(Log::Severity::Info, "Vorbis could not understand '%s'", sample.path);
		return stream;
	}

} // namespace Sound
