#pragma once
// A handle to a playing sound: only its event id (0: none). Ids are never reused, so an event
// whose sound has ended, was stopped or was evicted simply finds no slot: its operations do
// nothing and return false. Main thread only; every operation locks the audio device.

#include <cstdint>
#include <string>

namespace Sound {

	class Event {
	public:
		Event() = default;
		explicit Event(uint32_t eventId) :
			m_eventId(eventId) {}

		uint32_t GetEventId() const { return m_eventId; }

		// Stops the current sound, then starts the effect name (ops: Sound::OpLoop and friends).
		// An unknown name leaves the event stopped.
		void Play(const std::string &name, float left, float right, int ops);
		// Starts name on the next music slot (the two alternate) at volume, without the effects
		// volume. fadeRate > 0: starts silent and rises at fadeRate per second; fadeOutEvent (may be
		// null) then falls to 0 at the same rate and stops.
		void PlayMusic(const std::string &name, float volume, float fadeRate, int ops, Event *fadeOutEvent);
		bool Stop();
		// Ramps both channels to 0 at ratePerSecond, then stops; ops replace the slot's own.
		bool FadeOut(float ratePerSecond, int ops);
		bool VolumeAnimate(float targetLeft, float targetRight, float rateLeftPerSecond, float rateRightPerSecond);
		bool SetVolume(float left, float right); // at once, ending any ramp
		bool IsPlaying() const;

	private:
		// Runs change on this event's slot under the audio lock; false when the event plays no more.
		template <typename Change>
		bool WithSlot(Change change) const;

		uint32_t m_eventId = 0;
	};

} // namespace Sound
