#pragma once
// Loads every Ogg Vorbis file below one folder of the game data union ("sounds" for effects,
// "music" for songs, subfolders included) on a worker thread, and adds the samples to the sample
// table when it finishes on the main thread. Files shorter than ten seconds are decoded whole;
// longer ones are only measured and streamed by the mixer while they play.
//
// Sample names: an effect is known by its file name without the extension, whatever subfolder it
// lies in; a song by its whole path in the union without the extension ("music/core/theme").
// The first file found keeps a name. A file that cannot be read or decoded, or that is not 22050
// or 44100 Hz, mono or stereo, is logged with its path and skipped.

#include "core/Job.h"
#include "sound/Sample.h"

#include <map>
#include <string>

namespace Sound {

	class LoadSoundJob : public Job {
	public:
		LoadSoundJob(const std::string &path, bool isMusic);

		void OnRun() override; // worker thread: fills the job's own table
		void OnFinish() override; // main thread: adds it to the sample table (known names stay)

		const std::map<std::string, Sample> &GetSamples() const { return m_samples; }

	private:
		void LoadFile(const std::string &path, const std::string &name);

		std::string m_path;
		bool m_isMusic;
		std::map<std::string, Sample> m_samples;
	};

} // namespace Sound
