/*
 * Writes encoded tones and deliberately unusable files into a temporary game data folder, points a
 * loading job at it and checks which samples come out. The first three tests call OnRun directly
 * and look only at the job's own samples and the captured log. The last one sends two jobs through
 * a queue, because finishing them is what fills the process-wide sample table that
 * Sound::GetSample and Sound::GetMusicFiles read.
 */
#include "sound/LoadSoundJob.h"

#include "core/JobSet.h"
#include "core/SyncJobQueue.h"
#include "GameData.h"
#include "OggEncoder.h"
#include "sound/Sound.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

using Sound::LoadSoundJob;
using TestSupport::EncodeTone;
using TestSupport::GameData;
using TestSupport::LogCapture;

namespace {

	// The map iterates in key order, so expected lists must be sorted by byte value: "Click" comes
	// before "click".
	std::vector<std::string> Names(const std::map<std::string, Sound::Sample> &samples)
	{
		std::vector<std::string> names;
		for (const auto &entry : samples)
			names.push_back(entry.first);
		return names;
	}

} // namespace

TEST(LoadSoundJob, NamesEffectsByFileAndSongsByPath)
{
	GameData data;
	// The extension matches in either case, while the name keeps its own: this file and the next
	// give two samples, not a duplicate.
	data.Write("sounds/ui/Click.OGG", EncodeTone(22050, 1, 1000));
	data.Write("sounds/ship/click.ogg", EncodeTone(22050, 1, 1000));
	data.Write("sounds/a/dup.ogg", EncodeTone(44100, 2, 500)); // listed first: keeps the name
	data.Write("sounds/b/dup.ogg", EncodeTone(22050, 1, 700));
	data.Write("sounds/notes.txt", "not a sound");
	data.Write("sounds/ogg", "too short a name to end in .ogg");
	data.Write("music/core/theme.ogg", EncodeTone(44100, 1, 300));
	LogCapture log;

	LoadSoundJob effects("sounds", false);
	effects.OnRun();
	EXPECT_EQ(Names(effects.GetSamples()), (std::vector<std::string> { "Click", "click", "dup" }));
	const Sound::Sample &dup = effects.GetSamples().at("dup");
	EXPECT_EQ(dup.channels, 2);
	EXPECT_EQ(dup.upsample, 1);
	// Length counts values over all channels, not frames: 500 frames of 2 channels make 1000. The
	// losing b/dup.ogg would have given 700.
	EXPECT_EQ(dup.length, 1000u);
	EXPECT_EQ(dup.path, "sounds/a/dup.ogg");
	EXPECT_FALSE(dup.isMusic);
	const Sound::Sample &click = effects.GetSamples().at("Click");
	// 22050 Hz is half the output rate, so each frame is to be played twice; the length stays that
	// of the source.
	EXPECT_EQ(click.upsample, 2);
	EXPECT_EQ(click.length, 1000u);

	LoadSoundJob music("music", true);
	music.OnRun();
	EXPECT_EQ(Names(music.GetSamples()), (std::vector<std::string> { "music/core/theme" }));
	EXPECT_TRUE(music.GetSamples().at("music/core/theme").isMusic);
	// The message after << is evaluated only on failure, so front() is not called on an empty
	// list.
	EXPECT_TRUE(log.lines.empty()) << log.lines.front();

	// An empty or missing folder loads nothing.
	LoadSoundJob none("nothing here", false);
	none.OnRun();
	EXPECT_TRUE(none.GetSamples().empty());
}

TEST(LoadSoundJob, ShortSoundsAreDecodedAndLongOnesLeftToStream)
{
	GameData data;
	// The two lengths bracket the limit: 218295 / 22050 is 9.9 s and gets decoded, 220500 / 22050
	// is exactly 10 s and does not.
	data.Write("sounds/short.ogg", EncodeTone(22050, 1, 218295)); // 9.9 s
	data.Write("sounds/long.ogg", EncodeTone(22050, 1, 220500)); // 10 s
	LoadSoundJob job("sounds", false);
	job.OnRun();

	const Sound::Sample &shortOne = job.GetSamples().at("short");
	// Must be an ASSERT, as the pointer is read through below.
	ASSERT_TRUE(shortOne.data);
	EXPECT_EQ(shortOne.length, 218295u);
	// The tone is at half scale: what was decoded is the tone, not silence or noise.
	const int16_t *begin = shortOne.data.get();
	const int16_t peak = *std::max_element(begin, begin + shortOne.length);
	// Half of 32768 is 16384; the margin allows for Vorbis being lossy.
	EXPECT_NEAR(peak, 16384, 1500);

	const Sound::Sample &longOne = job.GetSamples().at("long");
	EXPECT_FALSE(longOne.data);
	EXPECT_EQ(longOne.length, 220500u);
	EXPECT_EQ(longOne.path, "sounds/long.ogg");
}

// A bad file is named in the log and left out; the rest of the folder still loads and the
// program goes on.
TEST(LoadSoundJob, BadFilesAreLoggedAndSkipped)
{
	GameData data;
	// This file and the next are valid Vorbis, refused only for their format, while corrupt.ogg
	// fails in the decoder itself.
	data.Write("sounds/rate.ogg", EncodeTone(48000, 1, 1000));
	data.Write("sounds/six.ogg", EncodeTone(44100, 6, 1000));
	data.Write("sounds/corrupt.ogg", "OggS but not really a Vorbis stream");
	data.Write("sounds/good.ogg", EncodeTone(44100, 1, 1000));
	LogCapture log;
	LoadSoundJob job("sounds", false);
	job.OnRun();

	EXPECT_EQ(Names(job.GetSamples()), (std::vector<std::string> { "good" }));
	EXPECT_EQ(log.Count("Vorbis file sounds/rate.ogg is not 44100Hz or 22050Hz. Bad!"), 1);
	EXPECT_EQ(log.Count("Vorbis file sounds/six.ogg is not mono or stereo. Bad!"), 1);
	EXPECT_EQ(log.Count("Vorbis could not understand 'sounds/corrupt.ogg'"), 1);
	// Three lines in total: no bad file is reported twice and the good one logs nothing.
	EXPECT_EQ(log.lines.size(), 3u);
	for (Log::Severity s : log.severities)
		EXPECT_EQ(s, Log::Severity::Warning);
}

TEST(LoadSoundJob, FinishAddsNewNamesAndKeepsKnownOnes)
{
	// The sample table holds for the whole run: each run of this test (repeated) uses names no
	// earlier run used.
	static int runs = 0;
	const std::string n = std::to_string(++runs);
	GameData data;
	data.Write("sounds/loadKept" + n + ".ogg", EncodeTone(44100, 1, 100));
	data.Write("sounds/loadNew" + n + ".ogg", EncodeTone(44100, 2, 200));
	data.Write("music/loadSong" + n + ".ogg", EncodeTone(22050, 2, 300));
	{
		std::map<std::string, Sound::Sample> existing;
		// A length of 7 marks the entry already in the table; the file of the same name would give
		// 100.
		existing["loadKept" + n].length = 7;
		Sound::AddSamples(std::move(existing));
	}

	SyncJobQueue queue;
	JobSet jobs(&queue);
	jobs.Order(new LoadSoundJob("sounds", false));
	jobs.Order(new LoadSoundJob("music", true));
	EXPECT_EQ(Sound::GetSample("loadNew" + n), nullptr); // unknown until the job has finished
	queue.RunJobs(2);
	queue.FinishJobs();

	ASSERT_NE(Sound::GetSample("loadNew" + n), nullptr);
	EXPECT_EQ(Sound::GetSample("loadNew" + n)->length, 400u);
	EXPECT_EQ(Sound::GetSample("loadKept" + n)->length, 7u);
	const std::vector<std::string> songs = Sound::GetMusicFiles();
	// Songs are looked up one by one because the table may also hold those of earlier runs.
	EXPECT_NE(std::find(songs.begin(), songs.end(), "music/loadSong" + n), songs.end());
	EXPECT_EQ(std::find(songs.begin(), songs.end(), "loadNew" + n), songs.end());
	EXPECT_TRUE(std::is_sorted(songs.begin(), songs.end()));
}
