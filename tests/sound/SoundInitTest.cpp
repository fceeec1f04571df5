#include "sound/Sound.h"

#include "core/JobSet.h"
#include "core/SyncJobQueue.h"
#include "GameData.h"
#include "OggEncoder.h"
#include "support/ChildScenario.h"
#include "support/LogCapture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

// Opening and closing the device is fixed once per process, so these run in child processes that
// print "ok" or the first thing that went wrong.

namespace {

	int Fail(const char *what)
	{
		std::printf("%s\n", what);
		return 1;
	}

	const TestSupport::Scenario s_lifecycle("sound-lifecycle", [] {
		TestSupport::GameData data;
		data.Write("sounds/ui/initBeep.ogg", TestSupport::EncodeTone(44100, 1, 4000));
		data.Write("music/initSong.ogg", TestSupport::EncodeTone(22050, 2, 4000));
		SyncJobQueue queue;
		JobSet jobs(&queue);

		if (!Sound::Init(&jobs, true) || !Sound::IsDeviceOpen())
			return Fail("no device on the dummy driver");
		if (jobs.GetNumJobs() != 2)
			return Fail("the two loading jobs were not ordered");
		if (Sound::GetSample("initBeep"))
			return Fail("known before the job finished");
		queue.RunJobs(2);
		queue.FinishJobs();
		const Sound::Sample *beep = Sound::GetSample("initBeep");
		const std::vector<std::string> songs = Sound::GetMusicFiles();
		if (!beep || !beep->data || songs != std::vector<std::string> { "music/initSong" })
			return Fail("samples not loaded");

		Sound::Event e;
		e.Play("initBeep", 1.0f, 1.0f, Sound::OpLoop);
		if (!e.IsPlaying())
			return Fail("effect not playing");
		const SDL_AudioDeviceID device = 2; // the first device SDL opens on a fresh start
		if (SDL_GetAudioDeviceStatus(device) != SDL_AUDIO_PAUSED)
			return Fail("device not opened paused");
		Sound::Pause(0);
		if (SDL_GetAudioDeviceStatus(device) != SDL_AUDIO_PLAYING)
			return Fail("Pause(0) did not resume");
		// SDL's audio thread now mixes on its own: a one-shot effect ends by itself.
		Sound::Event once;
		once.Play("initBeep", 1.0f, 1.0f, 0);
		for (int i = 0; i < 500 && once.IsPlaying(); ++i)
			SDL_Delay(10);
		if (once.IsPlaying() || !e.IsPlaying())
			return Fail("the running device did not mix");
		Sound::Pause(1);
		if (SDL_GetAudioDeviceStatus(device) != SDL_AUDIO_PAUSED)
			return Fail("Pause(1) did not pause");

		// Again with the device open: every sound stops and nothing is loaded again.
		if (!Sound::Init(&jobs, true) || e.IsPlaying() || queue.GetNumQueued() != 0)
			return Fail("second Init");

		e.Play("initBeep", 1.0f, 1.0f, Sound::OpLoop);
		Sound::Uninit();
		beep = Sound::GetSample("initBeep");
		if (e.IsPlaying() || Sound::IsDeviceOpen() || !beep || beep->data)
			return Fail("Uninit");
		std::printf("ok\n");
		return 0;
	});

	const TestSupport::Scenario s_noAudio("sound-no-audio", [] {
		TestSupport::LogCapture log;
		SyncJobQueue queue;
		JobSet jobs(&queue);
		if (Sound::Init(&jobs, true))
			return Fail("Init succeeded without an audio driver");
		if (log.Count("Could not initialize SDL Audio: ") != 1 || jobs.GetNumJobs() != 0)
			return Fail("no message, or jobs ordered");
		// Without a device the slots still work; nothing is heard and nothing advances.
		std::map<std::string, Sound::Sample> table;
		table["silent"].data.reset(new int16_t[4]());
		table["silent"].length = 4;
		Sound::AddSamples(std::move(table));
		Sound::Event e;
		e.Play("silent", 1.0f, 1.0f, 0);
		if (!e.IsPlaying() || !e.Stop())
			return Fail("slots without a device");
		std::printf("ok\n");
		return 0;
	});

} // namespace

TEST(SoundInit, OpensTheDeviceLoadsTheFoldersAndClosesAgain)
{
	TestSupport::ProcessOptions options;
	options.env = { { "SDL_AUDIODRIVER", "dummy" } };
	const TestSupport::ProcessResult r = TestSupport::RunScenario("sound-lifecycle", options);
	EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
	EXPECT_EQ(r.out, "ok\n") << r.err;
	// The child ends with _Exit, so a sanitizer's report (a race between the main thread and the
	// mixing thread, in a thread-sanitizer build) shows only on its standard error.
	EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
}

TEST(SoundInit, WithoutAudioReportsFailureAndLoadsNothing)
{
	TestSupport::ProcessOptions options;
	options.env = { { "SDL_AUDIODRIVER", "no-such-driver" } };
	const TestSupport::ProcessResult r = TestSupport::RunScenario("sound-no-audio", options);
	EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
	EXPECT_NE(r.out.find("Info: Could not initialize SDL Audio: "), std::string::npos) << r.out;
	EXPECT_TRUE(r.out.ends_with("\nok\n")) << r.out << r.err;
}
