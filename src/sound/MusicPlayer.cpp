/*
 * Drives two events in turn so that one song can rise while the other falls. Play starts the song
 * on the event at m_eventIndex and then flips the index, which is why the current song sits on the
 * event the index does not name. Update compares m_playing with that event's real state to notice
 * an ending.
 */
#include "sound/MusicPlayer.h"

#include "sound/Sound.h"

#include <algorithm>
#include <cmath>

void MusicPlayer::Play(const std::string &name, bool repeat, float fadeRate)
{
	if (!m_enabled)
		return;
	const int e = m_eventIndex;
	m_eventIndex ^= 1;
	m_events[e].PlayMusic(name, m_volume, fadeRate, repeat ? Sound::OpLoop : 0, &m_events[e ^ 1]);
	m_playing = true;
	m_currentSongName = name;
}

void MusicPlayer::FadeOut(float fadeRate)
{
	CurrentEvent().FadeOut(fadeRate, 0);
}

void MusicPlayer::Stop()
{
	m_events[0].Stop();
	m_events[1].Stop();
	m_playing = false;
}

void MusicPlayer::Update()
{
	if (m_playing && !CurrentEvent().IsPlaying()) {
		// Cleared before the signal, so a listener that calls Play from it keeps the new song's
		// flag.
		m_playing = false;
		onSongFinished.emit();
	}
}

void MusicPlayer::SetVolume(float volume)
{
	// fmax and fmin take a NaN as missing: it clamps to 0 like any value below the range.
	m_volume = std::fmin(std::fmax(volume, 0.0f), 1.0f);
	if (m_eventIndex == 1 && m_events[0].IsPlaying())
		m_events[0].SetVolume(m_volume, m_volume);
	else if (m_events[1].IsPlaying())
		m_events[1].SetVolume(m_volume, m_volume);
}

void MusicPlayer::SetEnabled(bool enabled)
{
	m_enabled = enabled;
	if (!enabled && IsPlaying())
		Stop();
}

bool MusicPlayer::IsPlaying() const
{
	return m_events[0].IsPlaying() || m_events[1].IsPlaying();
}

std::vector<std::string> MusicPlayer::GetSongList() const
{
	return Sound::GetMusicFiles();
}
