#pragma once
// Sound output: short effects and streamed music mixed into one SDL audio device.
//
// There is no engine object: Sound is process-wide state (the table of loaded samples, ten mixing
// slots, the master and effects volumes and the device) with free functions over it. Slots 0 and
// 1 play music (Sound::Event::PlayMusic, taking them in turn), slots 2 to 9 effects. Mixing runs
// in the audio callback on SDL's audio thread; every function here that reads or changes a slot
// locks the device around it. Everything but the callback is called from the main thread.
//
// Output: 44100 Hz, signed 16-bit little-endian, stereo, 4096 frames per block. Samples are mixed
// as float with a per-slot volume ramp and clamped once at the end.

#include "sound/BodyPlacement.h"
#include "sound/Event.h"
#include "sound/Sample.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Body;
class JobClient;

namespace Sound {

	enum Op : int32_t {
		OpLoop = 1, // start again at the end
		OpEndAtTarget = 2, // stop once the volume has reached its target
	};

	constexpr int OutputRate = 44100;
	constexpr int NumSlots = 10;
	constexpr int NumMusicSlots = 2; // slots 0 and 1

	// Orders the two loading jobs ("sounds" as effects, then "music") on loadJobs (may be null:
	// nothing is loaded) and, with automaticallyOpenDevice, opens the default output device
	// paused (Pause(0) starts it). When a device is already open it only stops every sound.
	// False, with an Info message, when SDL's audio cannot start or no device opens; without a
	// device every call still works on the slots, nothing is heard and nothing advances.
	bool Init(JobClient *loadJobs, bool automaticallyOpenDevice = true);
	// Stops every slot, frees the decoded data of every sample (the records stay) and closes the
	// device. The last sound call of a run.
	void Uninit();
	void Pause(int on); // non-zero pauses the device, 0 resumes it
	bool IsDeviceOpen();

	void SetMasterVolume(float volume); // scales the whole output at once; not clamped (NaN is 0)
	float GetMasterVolume();
	void SetSfxVolume(float volume); // applied when an effect starts; not clamped
	float GetSfxVolume();

	void DestroyAllEvents(); // stops slots 0 to 9
	void DestroyAllEventsExceptMusic(); // stops slots 2 to 9

	Sample *GetSample(const std::string &name); // null when unknown
	std::vector<std::string> GetMusicFiles(); // names of music samples, in name order
	// Adds every entry whose name is not yet known (known names keep their sample). Main thread.
	void AddSamples(std::map<std::string, Sample> &&samples);

	// Starts sample on an effect slot: the first free one, else the one that has played longest
	// (largest position; the lowest such slot) is evicted. left and right are scaled by the
	// effects volume. A streamed sample's file is opened here; when that fails (logged) nothing
	// plays. Returns the new event id.
	uint32_t PlaySample(Sample &sample, int ops, float left, float right);
	void PlaySfx(const std::string &name, float left, float right, int ops); // unknown: nothing

	// The world's view of bodies for positioned sounds; not owned, null to remove. Without one,
	// or without a listener, every body is heard as if at the listener.
	void SetBodyPlacement(BodyPlacement *placement);
	// Left and right volume for a sound at body: volume at 500 m, louder nearer, falling off as
	// 1/d farther, shifted to the side it lies on from the listener; each clamped to [0, 1].
	void CalculateStereo(const Body *body, float volume, float &left, float &right);
	void BodyMakeNoise(const Body *body, const std::string &name, float volume);

	// The SDL audio callback: mixes every playing slot into len bytes of output.
	void AudioCallback(void *userdata, uint8_t *stream, int len);

} // namespace Sound
