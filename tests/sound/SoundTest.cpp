#include "sound/Sound.h"

#include "GameData.h"
#include "OggEncoder.h"
#include "SoundFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <limits>

using Sound::Event;
using TestSupport::SoundFixture;

namespace {

	using MixerTest = SoundFixture;

	// Starts a looping effect of a long constant sample; the returned event plays.
	Event StartLoop(int16_t value = 100)
	{
		Event e;
		e.Play(SoundFixture::AddConstant(value, 100000), 1.0f, 1.0f, Sound::OpLoop);
		return e;
	}

} // namespace

TEST_F(MixerTest, NinthEffectWithoutMixingEvictsSlotTwoAndSparesTheMusic)
{
	Event music;
	music.PlayMusic(AddConstant(5, 100000), 1.0f, 0.0f, Sound::OpLoop, nullptr);
	std::vector<Event> effects;
	for (int i = 0; i < 9; ++i)
		effects.push_back(StartLoop());

	EXPECT_FALSE(effects[0].IsPlaying());
	for (int i = 1; i < 9; ++i)
		EXPECT_TRUE(effects[i].IsPlaying()) << i;
	EXPECT_TRUE(music.IsPlaying());
	// Ids grow by one per sound started.
	EXPECT_EQ(effects[8].GetEventId(), effects[7].GetEventId() + 1);
}

TEST_F(MixerTest, FullSlotsEvictTheEffectThatPlayedLongestAndTheLowestOfEquals)
{
	std::vector<Event> effects;
	for (int i = 0; i < 8; ++i)
		effects.push_back(StartLoop()); // slots 2 to 9
	Mix(10);
	effects[0].Stop();
	effects[1].Stop();
	Event fresh0 = StartLoop(); // slot 2
	Event fresh1 = StartLoop(); // slot 3
	Mix(5); // slots 2 and 3 at 5 values, slots 4 to 9 at 15

	Event newcomer = StartLoop();
	EXPECT_FALSE(effects[2].IsPlaying()); // slot 4: the longest played, lowest of the equals
	EXPECT_TRUE(fresh0.IsPlaying());
	EXPECT_TRUE(fresh1.IsPlaying());
	for (int i = 3; i < 8; ++i)
		EXPECT_TRUE(effects[i].IsPlaying()) << i;
	EXPECT_TRUE(newcomer.IsPlaying());
}

// A song fading in over one fading out: the new one (right channel only) rises from silence to
// 0.8 at 0.5 per second, the old one (left only) falls to 0 at the same rate and then stops. The
// ramp advances once per source frame, so a 22050 Hz song takes twice as long.
TEST_F(MixerTest, CrossfadeReachesItsTargetsInTheTimeTheRateGives)
{
	struct Case {
		int upsample;
		double seconds;
	};
	for (const Case &c : { Case { 1, 1.6 }, Case { 2, 3.2 } }) {
		SCOPED_TRACE(c.upsample);
		Sound::DestroyAllEvents();
		std::vector<int16_t> leftOnly, rightOnly;
		// Longer than the fade: a song that is faded out no longer loops.
		for (int i = 0; i < 160000; ++i) {
			leftOnly.insert(leftOnly.end(), { 10000, 0 });
			rightOnly.insert(rightOnly.end(), { 0, 10000 });
		}
		const std::string oldSong = AddSample(leftOnly, 2, c.upsample);
		const std::string newSong = AddSample(rightOnly, 2, c.upsample);

		Event first, second;
		first.PlayMusic(oldSong, 0.8f, 0.0f, Sound::OpLoop, nullptr);
		std::vector<int16_t> out = Mix(10);
		EXPECT_EQ(out[0], 8000); // fade rate 0: full volume at once
		EXPECT_EQ(out[1], 0);

		second.PlayMusic(newSong, 0.8f, 0.5f, Sound::OpLoop, &first);
		const size_t total = size_t(c.seconds * 44100);
		out = Mix(total + 2 * BlockFrames);
		EXPECT_EQ(out[1], 0); // starts silent
		EXPECT_NEAR(out[2 * (total / 2) + 1], 4000, 15);
		EXPECT_NEAR(out[2 * (total / 2)], 4000, 15);
		EXPECT_LT(out[2 * (total - 1000) + 1], 8000);
		EXPECT_GT(out[2 * (total - 1000)], 0);
		// Float ramps reach the target within a fraction of a percent of the exact time.
		EXPECT_EQ(out[2 * (total + 1000) + 1], 8000);
		EXPECT_EQ(out[2 * (total + 1000)], 0);
		EXPECT_FALSE(first.IsPlaying()); // stopped at the block after it reached 0
		EXPECT_TRUE(second.IsPlaying());
	}
}

TEST_F(MixerTest, FadedOutEffectLosesItsLoopAndStops)
{
	Event e = StartLoop(1000);
	EXPECT_TRUE(e.FadeOut(44100.0f / 10.0f, Sound::OpLoop)); // 0.1 volume per frame
	std::vector<int16_t> out = Mix(BlockFrames);
	EXPECT_EQ(out[0], 900);
	EXPECT_EQ(out[2 * 9], 0);
	EXPECT_TRUE(e.IsPlaying()); // at its target now; freed when the next block starts
	Mix(1);
	EXPECT_FALSE(e.IsPlaying());
}

TEST_F(MixerTest, OutputIsClampedAndTruncatedTowardZero)
{
	struct Case {
		int16_t value;
		int count;
		float volume;
		int16_t expected;
	};
	const Case cases[] = {
		{ 30000, 2, 1.0f, 32767 },
		{ -30000, 2, 1.0f, -32768 },
		{ 19, 1, 0.1f, 1 }, // 1.9
		{ -19, 1, 0.1f, -1 }, // -1.9
		{ 20000, 3, 0.5f, 30000 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.value);
		Sound::DestroyAllEvents();
		for (int i = 0; i < c.count; ++i)
			Sound::PlaySfx(AddConstant(c.value, 10), c.volume, c.volume, 0);
		const std::vector<int16_t> out = Mix(1);
		EXPECT_EQ(out[0], c.expected);
		EXPECT_EQ(out[1], c.expected);
	}
}

TEST_F(MixerTest, EachFormatIsMixedWithItsChannelsAndRate)
{
	struct Case {
		std::vector<int16_t> values;
		int channels;
		int upsample;
		std::vector<int16_t> expected; // interleaved output, left volume 1 and right 0.5
	};
	const Case cases[] = {
		{ { 1000, -3000 }, 1, 1, { 1000, 500, -3000, -1500, 0, 0 } },
		{ { 1000, -3000 }, 1, 2, { 1000, 500, 1000, 500, -3000, -1500, -3000, -1500, 0, 0 } },
		{ { 1000, -3000, 5, 7 }, 2, 1, { 1000, -1500, 5, 3, 0, 0 } },
		{ { 1000, -3000, 5, 7 }, 2, 2, { 1000, -1500, 1000, -1500, 5, 3, 5, 3, 0, 0 } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.channels << " channels, upsample " << c.upsample);
		Sound::DestroyAllEvents();
		Event e;
		e.Play(AddSample(c.values, c.channels, c.upsample), 1.0f, 0.5f, 0);
		const std::vector<int16_t> out = Mix(c.expected.size() / 2);
		EXPECT_EQ(out, c.expected);
		EXPECT_FALSE(e.IsPlaying());
	}
}

TEST_F(MixerTest, OneShotEndsInItsLastBlockAndLoopWrapsWithoutGap)
{
	std::vector<int16_t> ramp;
	for (int i = 1; i <= 1000; ++i)
		ramp.push_back(int16_t(i));
	const std::string name = AddSample(ramp);

	Event once;
	once.Play(name, 1.0f, 1.0f, 0);
	std::vector<int16_t> out = Mix(BlockFrames);
	int heard = 0;
	for (size_t i = 0; i < BlockFrames; ++i)
		heard += out[2 * i] != 0;
	EXPECT_EQ(heard, 1000);
	EXPECT_EQ(out[2 * 999], 1000);
	EXPECT_FALSE(once.IsPlaying());

	// Across the device's block boundary too.
	Sound::DestroyAllEvents();
	Event looped;
	looped.Play(AddSample({ 1, 2, 3, 4, 5, 6, 7 }), 1.0f, 1.0f, Sound::OpLoop);
	out = Mix(BlockFrames + 100);
	for (size_t i = 0; i < BlockFrames + 100; ++i)
		ASSERT_EQ(out[2 * i], int16_t(i % 7 + 1)) << i;
	EXPECT_TRUE(looped.IsPlaying());
}

TEST_F(MixerTest, EmptySampleEndsAtOnceWithoutBeingRead)
{
	Event e;
	e.Play(AddSample({}), 1.0f, 1.0f, Sound::OpLoop);
	const std::vector<int16_t> out = Mix(64);
	EXPECT_EQ(out, std::vector<int16_t>(128, 0));
	EXPECT_FALSE(e.IsPlaying());
}

TEST_F(MixerTest, EffectsVolumeAppliesAtStartAndMasterVolumeAtOnce)
{
	Event before = StartLoop(1000);
	Sound::SetSfxVolume(0.0f);
	Event after = StartLoop(3000);
	EXPECT_TRUE(after.IsPlaying());
	EXPECT_EQ(Mix(1)[0], 1000); // only the one started before

	Sound::SetSfxVolume(1.0f);
	Sound::SetMasterVolume(0.5f);
	EXPECT_EQ(Mix(1)[0], 500);
	Sound::SetMasterVolume(0.0f);
	EXPECT_EQ(Mix(1)[0], 0);
	EXPECT_TRUE(before.IsPlaying());
}

TEST_F(MixerTest, NotANumberSilencesOnlyItsOwnSlot)
{
	const float nan = std::nanf("");
	const float inf = std::numeric_limits<float>::infinity();
	Event good = StartLoop(1000);
	Event bad = StartLoop(3000);
	ASSERT_TRUE(bad.SetVolume(nan, 0.5f));
	std::vector<int16_t> out = Mix(2);
	EXPECT_EQ(out[0], 1000); // the NaN channel adds nothing
	EXPECT_EQ(out[1], 1000 + 1500);

	ASSERT_TRUE(bad.VolumeAnimate(1.0f, inf, nan, 0.0f));
	out = Mix(2);
	EXPECT_EQ(out[2], 1000);
	EXPECT_EQ(out[3], 1000 + 1500); // the infinite target counts as 0, at rate 0 the volume stays
	EXPECT_TRUE(good.IsPlaying());

	// A NaN master volume is taken as 0: silence, not whatever the conversion of NaN gives.
	Sound::SetMasterVolume(nan);
	EXPECT_EQ(Sound::GetMasterVolume(), 0.0f);
	EXPECT_EQ(Mix(1), std::vector<int16_t>(2, 0));
	// An infinite one clips every non-zero value; 0 times infinity (NaN) is silence.
	Sound::SetMasterVolume(inf);
	ASSERT_TRUE(bad.SetVolume(0.0f, 0.0f));
	ASSERT_TRUE(good.SetVolume(1.0f, 0.0f));
	out = Mix(1);
	EXPECT_EQ(out[0], 32767);
	EXPECT_EQ(out[1], 0);
}

TEST_F(MixerTest, EventsWithDeadIdsDoNothing)
{
	Event none;
	Event ended = StartLoop();
	ASSERT_TRUE(ended.Stop());
	for (Event *e : { &none, &ended }) {
		EXPECT_FALSE(e->IsPlaying());
		EXPECT_FALSE(e->Stop());
		EXPECT_FALSE(e->FadeOut(1.0f, 0));
		EXPECT_FALSE(e->VolumeAnimate(1.0f, 1.0f, 1.0f, 1.0f));
		EXPECT_FALSE(e->SetVolume(1.0f, 1.0f));
	}
	// An unknown name stops the event's sound and starts nothing.
	Event replaced = StartLoop();
	replaced.Play("no such sound", 1.0f, 1.0f, 0);
	EXPECT_FALSE(replaced.IsPlaying());
	EXPECT_EQ(Mix(1)[0], 0);
}

TEST_F(MixerTest, VolumeAnimateRampsEachChannelOnItsOwn)
{
	Event e;
	e.Play(AddConstant(1000, 100000), 0.0f, 1.0f, Sound::OpLoop);
	ASSERT_TRUE(e.VolumeAnimate(1.0f, 0.5f, 4410.0f, 4410.0f)); // 0.1 per frame
	const std::vector<int16_t> out = Mix(20);
	EXPECT_EQ(out[0], 100);
	EXPECT_EQ(out[1], 900);
	EXPECT_EQ(out[2 * 15], 1000);
	EXPECT_EQ(out[2 * 15 + 1], 500);
	ASSERT_TRUE(e.SetVolume(0.25f, 0.25f));
	EXPECT_EQ(Mix(1)[1], 250);
}

TEST_F(MixerTest, MusicSlotsAlternateSoTheThirdSongReplacesTheFirst)
{
	const std::string song = AddConstant(100, 100000);
	Event a, b, c;
	a.PlayMusic(song, 1.0f, 0.0f, Sound::OpLoop, nullptr);
	b.PlayMusic(song, 1.0f, 0.0f, Sound::OpLoop, nullptr);
	EXPECT_TRUE(a.IsPlaying());
	c.PlayMusic(song, 1.0f, 0.0f, Sound::OpLoop, nullptr);
	EXPECT_FALSE(a.IsPlaying());
	EXPECT_TRUE(b.IsPlaying());
	EXPECT_TRUE(c.IsPlaying());
	// Effects never take a music slot, and the effects volume leaves music alone.
	Sound::SetSfxVolume(0.0f);
	for (int i = 0; i < 9; ++i)
		StartLoop();
	EXPECT_TRUE(b.IsPlaying());
	EXPECT_TRUE(c.IsPlaying());
	EXPECT_EQ(Mix(1)[0], 200);

	Sound::SetSfxVolume(1.0f);
	Event effect = StartLoop();
	Sound::DestroyAllEventsExceptMusic();
	EXPECT_FALSE(effect.IsPlaying());
	EXPECT_TRUE(c.IsPlaying());
	Sound::DestroyAllEvents();
	EXPECT_FALSE(c.IsPlaying());
}

namespace {

	// Bodies are opaque to the sound code: tokens stand in for them.
	struct FakeWorld : Sound::BodyPlacement {
		struct Placed {
			vector3d position;
			matrix3x3d orientation = matrix3x3d::Identity();
		};
		int tokens[3] = {};
		std::map<const Body *, Placed> bodies;
		const Body *listener = nullptr;

		const Body *BodyAt(int i) const { return reinterpret_cast<const Body *>(&tokens[i]); }
		const Body *GetListener() const override { return listener; }
		vector3d GetPositionRelTo(const Body *body, const Body *other) const override
		{
			return bodies.at(body).position - bodies.at(other).position;
		}
		matrix3x3d GetOrientation(const Body *body) const override { return bodies.at(body).orientation; }
	};

} // namespace

TEST(SoundStereo, VolumeFallsWithDistanceAndShiftsToTheSide)
{
	FakeWorld world;
	const Body *listener = world.BodyAt(0);
	const Body *other = world.BodyAt(1);
	world.listener = listener;
	Sound::SetBodyPlacement(&world);

	struct Case {
		vector3d listenerPos;
		matrix3x3d listenerOrient;
		vector3d otherPos;
		float volume;
		float left, right;
	};
	const matrix3x3d identity = matrix3x3d::Identity();
	// Turned a quarter about its up axis, the listener's right is the frame's -z.
	const matrix3x3d turned = matrix3x3d::RotateY(M_PI / 2);
	const Case cases[] = {
		{ { 7, 8, 9 }, identity, { 7, 8, 9 }, 0.7f, 0.7f, 0.7f }, // at the listener
		{ { 0, 0, 0 }, identity, { 0, 0, -1000 }, 1.0f, 0.5f, 0.5f }, // ahead, twice 500 m
		{ { 0, 0, 0 }, identity, { 500, 0, 0 }, 1.0f, 0.0f, 1.0f }, // right, clamped
		{ { 0, 0, 0 }, identity, { -2000, 0, 0 }, 1.0f, 0.3125f, 0.1875f }, // left: v 0.25, pan 0.75
		{ { 10, 0, 0 }, turned, { 10, 0, -500 }, 1.0f, 0.0f, 1.0f },
		{ { 0, 0, 0 }, identity, { 0, 100, 0 }, 0.1f, 0.5f, 0.5f }, // near: louder
		{ { 0, 0, 0 }, identity, { 0, 10, 0 }, 1.0f, 1.0f, 1.0f }, // clamped to 1
	};
	for (const Case &c : cases) {
		world.bodies[listener] = { c.listenerPos, c.listenerOrient };
		world.bodies[other] = { c.otherPos, identity };
		float left = -1, right = -1;
		Sound::CalculateStereo(other, c.volume, left, right);
		EXPECT_NEAR(left, c.left, 1e-6) << c.otherPos.x << " " << c.otherPos.z;
		EXPECT_NEAR(right, c.right, 1e-6) << c.otherPos.x << " " << c.otherPos.z;
	}
	float left = -1, right = -1;
	Sound::CalculateStereo(listener, 2.0f, left, right); // the listener itself, clamped
	EXPECT_EQ(left, 1.0f);
	EXPECT_EQ(right, 1.0f);

	// Without a world (or a listener) every body is heard as if at the listener.
	Sound::SetBodyPlacement(nullptr);
	Sound::CalculateStereo(other, 0.25f, left, right);
	EXPECT_EQ(left, 0.25f);
	EXPECT_EQ(right, 0.25f);
}

TEST_F(MixerTest, BodyMakeNoisePlaysAtTheStereoVolumes)
{
	FakeWorld world;
	world.listener = world.BodyAt(0);
	world.bodies[world.BodyAt(0)] = {};
	world.bodies[world.BodyAt(1)] = { { -500, 0, 0 } };
	Sound::SetBodyPlacement(&world);
	Sound::BodyMakeNoise(world.BodyAt(1), AddConstant(1000, 10), 1.0f);
	Sound::BodyMakeNoise(world.BodyAt(1), "no such sound", 1.0f);
	Sound::SetBodyPlacement(nullptr);
	const std::vector<int16_t> out = Mix(1);
	EXPECT_EQ(out[0], 1000);
	EXPECT_EQ(out[1], 0);
}

namespace {

	// Decodes a whole file with libvorbisfile directly: what a streamed sound must play.
	std::vector<int16_t> DecodeFile(const std::string &hostPath)
	{
		OggVorbis_File file;
		if (ov_fopen(hostPath.c_str(), &file) != 0)
			return {};
		std::vector<int16_t> values;
		char buffer[4096];
		int bitstream = 0;
		for (long got; (got = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &bitstream)) > 0;)
			values.insert(values.end(), reinterpret_cast<int16_t *>(buffer), reinterpret_cast<int16_t *>(buffer + got));
		ov_clear(&file);
		return values;
	}

	// A streamed sample (no decoded data) of the file at path in the union.
	std::string AddStreamed(const std::string &name, const std::string &path, uint32_t length, int channels = 1)
	{
		std::map<std::string, Sound::Sample> table;
		Sound::Sample &sample = table[name];
		sample.length = length;
		sample.channels = channels;
		sample.path = path;
		Sound::AddSamples(std::move(table));
		return name;
	}

} // namespace

// The file is opened when the sound starts, on the calling thread: taking it out of the game
// data afterwards changes nothing for the sound already playing.
TEST_F(MixerTest, StreamedSoundPlaysWhatItsFileDecodesTo)
{
	TestSupport::TempDir dir;
	const std::string bytes = TestSupport::EncodeTone(44100, 1, 10000);
	dir.Write("sounds/stream.ogg", bytes);
	const std::vector<int16_t> expected = DecodeFile(dir / "sounds/stream.ogg");
	ASSERT_EQ(expected.size(), 10000u);

	TestSupport::GameData data;
	data.Write("sounds/stream.ogg", bytes);
	const std::string name = AddStreamed("streamOnce", "sounds/stream.ogg", 10000);
	Event e;
	e.Play(name, 1.0f, 1.0f, 0);
	data.Remove();

	const std::vector<int16_t> out = Mix(10000 + 500);
	for (size_t i = 0; i < 10000; ++i) {
		ASSERT_EQ(out[2 * i], expected[i]) << i;
		ASSERT_EQ(out[2 * i + 1], expected[i]) << i;
	}
	for (size_t i = 10000; i < 10500; ++i)
		ASSERT_EQ(out[2 * i], 0) << i;
	EXPECT_FALSE(e.IsPlaying());
}

TEST_F(MixerTest, LoopingStreamedSongRewindsWithoutGap)
{
	TestSupport::GameData data;
	data.Write("music/loop.ogg", TestSupport::EncodeTone(44100, 2, 1000, 1000.0f));
	const std::string name = AddStreamed("streamLoop", "music/loop.ogg", 2000, 2);
	Event e;
	e.PlayMusic(name, 1.0f, 0.0f, Sound::OpLoop, nullptr);
	const std::vector<int16_t> out = Mix(BlockFrames + 2000);
	int nonZero = 0;
	for (size_t i = 0; i < 2000; ++i)
		nonZero += out[i] != 0;
	EXPECT_GT(nonZero, 1500);
	for (size_t i = 0; i < 2 * (BlockFrames + 1000); ++i)
		ASSERT_EQ(out[i + 2000], out[i]) << i;
	EXPECT_TRUE(e.IsPlaying());
}

TEST_F(MixerTest, StreamThatCannotBeOpenedIsLoggedAtEveryStartAndNeverPlays)
{
	TestSupport::GameData data;
	data.Write("sounds/garbage.ogg", "no Ogg Vorbis here");
	struct Case {
		std::string path;
		std::string message;
	};
	const Case cases[] = {
		{ "sounds/gone.ogg", "Could not open 'sounds/gone.ogg'" },
		{ "sounds/garbage.ogg", "Vorbis could not understand 'sounds/garbage.ogg'" },
	};
	for (const Case &c : cases) {
		const std::string name = AddStreamed("broken " + c.path, c.path, 1000);
		TestSupport::LogCapture log;
		Event effect, music;
		effect.Play(name, 1.0f, 1.0f, Sound::OpLoop);
		music.PlayMusic(name, 1.0f, 0.0f, Sound::OpLoop, nullptr);
		EXPECT_EQ(log.Count(c.message), 2); // at once, not in the callback
		EXPECT_FALSE(effect.IsPlaying());
		EXPECT_FALSE(music.IsPlaying());
		EXPECT_NE(effect.GetEventId(), 0u);
		EXPECT_EQ(Mix(10), std::vector<int16_t>(20, 0));
	}
}
