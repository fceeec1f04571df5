#pragma once
// Plays one song at a time on the two music slots, cross-fading between songs by alternating two
// events, and tells listeners when a song has ended. Song names are the music sample names
// ("music/core/theme"). Main thread only; Update is called once per frame.

#include "sound/Event.h"

#include <sigc++/signal.h>

#include <string>
#include <vector>

class MusicPlayer {
public:
	MusicPlayer() = default;

	// Starts name, looping with repeat; with fadeRate > 0 it rises from silence at fadeRate per
	// second while the current song falls away at the same rate. Nothing while disabled.
	void Play(const std::string &name, bool repeat, float fadeRate);
	void FadeOut(float fadeRate); // song-finished follows once the song is silent
	void Stop(); // stops both songs; no song-finished
	// Emits song-finished when the current song has ended since the last call.
	void Update();

	void SetVolume(float volume); // clamped to [0, 1]; applied to the song playing at once
	float GetVolume() const { return m_volume; }
	void SetEnabled(bool enabled); // disabling stops the songs (no song-finished)
	bool IsEnabled() const { return m_enabled; }
	bool IsPlaying() const;
	const std::string &GetCurrentSongName() const { return m_currentSongName; } // also after it ended
	std::vector<std::string> GetSongList() const; // every song name, in name order

	sigc::signal<void> onSongFinished;

private:
	Sound::Event &CurrentEvent() { return m_eventIndex == 1 ? m_events[0] : m_events[1]; }

	float m_volume = 0.8f;
	Sound::Event m_events[2];
	bool m_playing = false;
	int m_eventIndex = 0; // the event the next song starts on
	std::string m_currentSongName;
	bool m_enabled = true;
};
