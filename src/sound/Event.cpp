/*
 * Turns calls on an event id into changes of a mixer slot. Operations on a running sound go
 * through WithSlot, which looks the id up afresh under the device lock, so a slot since given to
 * another sound is left alone. Play leaves the choice of slot to PlaySample, while PlayMusic fills
 * one of the two music slots itself. The audio callback then moves the volumes toward the targets
 * set here.
 */
#include "sound/Event.h"

#include "sound/Slot.h"
#include "sound/Sound.h"

namespace Sound {

	namespace {
		int s_nextMusicSlot = 0; // the music slots are taken in turn; main thread only
	} // namespace

	template <typename Change>
	bool Event::WithSlot(Change change) const
	{
		if (!m_eventId)
			return false;
		DeviceLock lock;
		Slot *slot = FindSlot(m_eventId);
		if (!slot)
			return false;
		change(*slot);
		return true;
	}

	void Event::Play(const std::string &name, float left, float right, int ops)
	{
		Stop();
		if (Sample *sample = GetSample(name))
			m_eventId = PlaySample(*sample, ops, left, right);
	}

	void Event::PlayMusic(const std::string &name, float volume, float fadeRate, int ops, Event *fadeOutEvent)
	{
		if (fadeOutEvent)
			fadeOutEvent->FadeOut(fadeRate, 0);
		Stop();
		Sample *sample = GetSample(name);
		if (!sample)
			return;
		const float start = fadeRate != 0.0f ? 0.0f : volume;
		const int slotIndex = s_nextMusicSlot;
		// Alternating leaves the song that is fading out in its own slot while the new one starts
		// in the other.
		s_nextMusicSlot ^= 1;

		// The file of a streamed song is opened here, never in the callback.
		std::unique_ptr<OggStream> stream;
		if (!sample->data)
			stream = OpenSampleStream(*sample);

		// The id is taken even if the stream failed to open: no slot carries it, so the event
		// reads as ended.
		const uint32_t id = NextEventId();
		m_eventId = id;
		DeviceLock lock;
		Slot &slot = GetSlots()[slotIndex];
		StopSlot(slot);
		if (!sample->data && !stream)
			return; // logged; the event holds a dead id
		slot.sample = sample;
		slot.stream = std::move(stream);
		slot.position = 0;
		slot.volume[0] = slot.volume[1] = start;
		slot.targetVolume[0] = slot.targetVolume[1] = start;
		slot.rate[0] = slot.rate[1] = 0.0f;
		slot.ops = int32_t(uint8_t(ops));
		slot.eventId = id;
		if (fadeRate != 0.0f) {
			// Ramp up from silence.
			slot.targetVolume[0] = slot.targetVolume[1] = volume;
			slot.rate[0] = slot.rate[1] = fadeRate / float(OutputRate);
		}
	}

	bool Event::Stop()
	{
		return WithSlot([&](Slot &slot) {
			StopSlot(slot);
		});
	}

	bool Event::FadeOut(float ratePerSecond, int ops)
	{
		return WithSlot([&](Slot &slot) {
			slot.targetVolume[0] = slot.targetVolume[1] = 0.0f;
			slot.rate[0] = slot.rate[1] = ratePerSecond / float(OutputRate);
			// Passing 0 as ops drops OpLoop, so a looping song plays at most to its end;
			// OpEndAtTarget has the mixer free the slot once both volumes are at 0.
			slot.ops = ops | OpEndAtTarget;
		});
	}

	bool Event::VolumeAnimate(float targetLeft, float targetRight, float rateLeftPerSecond, float rateRightPerSecond)
	{
		return WithSlot([&](Slot &slot) {
			slot.targetVolume[0] = targetLeft;
			slot.targetVolume[1] = targetRight;
			slot.rate[0] = rateLeftPerSecond / float(OutputRate);
			slot.rate[1] = rateRightPerSecond / float(OutputRate);
		});
	}

	bool Event::SetVolume(float left, float right)
	{
		return WithSlot([&](Slot &slot) {
			slot.volume[0] = slot.targetVolume[0] = left;
			slot.volume[1] = slot.targetVolume[1] = right;
		});
	}

	bool Event::IsPlaying() const
	{
		if (!m_eventId)
			return false;
		DeviceLock lock;
		return FindSlot(m_eventId) != nullptr;
	}

} // namespace Sound
