#include "sound/MusicPlayer.h"

#include "SoundFixture.h"

#include <gtest/gtest.h>
#include <sigc++/connection.h>

#include <algorithm>
#include <cmath>
#include <limits>

using TestSupport::SoundFixture;

namespace {

	class MusicPlayerTest : public SoundFixture {
	protected:
		void SetUp() override
		{
			SoundFixture::SetUp();
			m_connection = player.onSongFinished.connect([this] { ++finished; });
		}
		void TearDown() override
		{
			m_connection.disconnect();
			SoundFixture::TearDown();
		}

		// A stereo song of frames frames holding value on the left and nothing on the right.
		static std::string AddSong(size_t frames, int16_t value = 10000)
		{
			std::vector<int16_t> values;
			for (size_t i = 0; i < frames; ++i)
				values.insert(values.end(), { value, 0 });
			return AddSample(values, 2, 1, true);
		}

		MusicPlayer player;
		int finished = 0;

	private:
		sigc::connection m_connection;
	};

} // namespace

TEST_F(MusicPlayerTest, StartsWithItsDefaults)
{
	EXPECT_FLOAT_EQ(player.GetVolume(), 0.8f);
	EXPECT_TRUE(player.IsEnabled());
	EXPECT_FALSE(player.IsPlaying());
	EXPECT_EQ(player.GetCurrentSongName(), "");
}

TEST_F(MusicPlayerTest, SongPlayedToItsEndSignalsOnceOnTheNextUpdate)
{
	const std::string song = AddSong(1000);
	player.Play(song, false, 0.0f);
	EXPECT_TRUE(player.IsPlaying());
	EXPECT_EQ(Mix(1)[0], 8000); // fade rate 0: full volume at once
	player.Update();
	EXPECT_EQ(finished, 0);

	Mix(2000);
	EXPECT_FALSE(player.IsPlaying());
	EXPECT_EQ(finished, 0); // only Update tells
	player.Update();
	player.Update();
	EXPECT_EQ(finished, 1);
	EXPECT_EQ(player.GetCurrentSongName(), song);
}

TEST_F(MusicPlayerTest, StopAndDisablingNeverSignalButFadeOutDoes)
{
	const std::string song = AddSong(100000);
	player.Play(song, true, 0.0f);
	player.Stop();
	player.Update();
	EXPECT_FALSE(player.IsPlaying());

	player.Play(song, true, 0.0f);
	player.SetEnabled(false);
	EXPECT_FALSE(player.IsPlaying());
	player.Update();
	EXPECT_EQ(finished, 0);
	EXPECT_EQ(player.GetCurrentSongName(), song); // kept

	// Disabled: nothing starts and nothing changes, not even the name.
	player.Play(AddSong(10), false, 0.0f);
	EXPECT_FALSE(player.IsPlaying());
	EXPECT_EQ(player.GetCurrentSongName(), song);

	player.SetEnabled(true);
	player.Play(song, true, 0.0f);
	player.FadeOut(44100.0f); // 0.8 to 0 in a block
	Mix(BlockFrames);
	player.Update();
	EXPECT_EQ(finished, 0); // silent, freed at the start of the next block
	Mix(1);
	player.Update();
	EXPECT_EQ(finished, 1);
}

TEST_F(MusicPlayerTest, VolumeIsClampedAndAppliedToTheCurrentSong)
{
	struct Case {
		float set, stored;
	};
	const float inf = std::numeric_limits<float>::infinity();
	for (const Case &c : { Case { 1.5f, 1.0f }, Case { -2.0f, 0.0f }, Case { 0.7f, 0.7f }, Case { std::nanf(""), 0.0f },
			 Case { inf, 1.0f }, Case { -inf, 0.0f }, Case { 0.25f, 0.25f } }) {
		player.SetVolume(c.set);
		EXPECT_EQ(player.GetVolume(), c.stored);
	}
	const std::string song = AddSong(100000);
	player.Play(song, true, 0.0f);
	EXPECT_EQ(Mix(1)[0], 2500);
	player.SetVolume(0.5f);
	EXPECT_EQ(Mix(1)[0], 5000);
	player.Play(song, true, 0.0f); // the other event: its volume follows too
	Mix(1);
	player.SetVolume(0.1f);
	const std::vector<int16_t> out = Mix(1);
	// The previous song still plays at 0.5 (a zero fade rate never silences it).
	EXPECT_EQ(out[0], 5000 + 1000);
}

TEST_F(MusicPlayerTest, TwoSongsCrossfadeAndPlayingHoldsThroughout)
{
	const std::string first = AddSong(200000, 10000);
	std::vector<int16_t> rightOnly;
	for (int i = 0; i < 200000; ++i)
		rightOnly.insert(rightOnly.end(), { 0, 10000 });
	const std::string second = AddSample(rightOnly, 2, 1, true);

	player.Play(first, true, 0.5f);
	Mix(2 * 44100); // fully up after 1.6 s
	player.Play(second, true, 0.5f);
	std::vector<int16_t> out;
	for (int step = 0; step < 20; ++step) {
		out = Mix(4410);
		EXPECT_TRUE(player.IsPlaying()) << step;
		player.Update();
	}
	EXPECT_EQ(finished, 0);
	EXPECT_EQ(out[0], 0); // the first has faded out and stopped
	EXPECT_EQ(out[1], 8000); // the second is up
	EXPECT_EQ(player.GetCurrentSongName(), second);
}

TEST_F(MusicPlayerTest, UnknownSongIsNamedAndReportedFinished)
{
	player.Play("music/no such song", false, 1.0f);
	EXPECT_FALSE(player.IsPlaying());
	EXPECT_EQ(player.GetCurrentSongName(), "music/no such song");
	player.Update();
	EXPECT_EQ(finished, 1);
}

TEST_F(MusicPlayerTest, SongListHoldsOnlyMusicInNameOrder)
{
	const std::string song = AddSong(10);
	const std::string effect = AddConstant(1, 10);
	const std::vector<std::string> list = player.GetSongList();
	EXPECT_NE(std::find(list.begin(), list.end(), song), list.end());
	EXPECT_EQ(std::find(list.begin(), list.end(), effect), list.end());
	EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
}
