// The Lua module "Music" on SDL's dummy audio driver: the mixer is driven by calling the audio
// callback, songs are samples made in memory, and "onSongFinished" is read off the event queue.

#include "GameLuaFixture.h"

#include "game/Kx.h"
#include "lua/LuaEvent.h"
#include "sound/MusicPlayer.h"
#include "sound/Sound.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace {

	class LuaMusic : public GameLua {
	protected:
		void SetUp() override
		{
			GameLua::SetUp();
			setenv("SDL_AUDIODRIVER", "dummy", 1);
			ASSERT_TRUE(Sound::Init(nullptr, true)); // opened paused: the test mixes
			AddSong("music/test/short", 1000);
			AddSong("music/test/long", 200000);
			LuaEvent::Init();
			ASSERT_TRUE(LuaEvent::GetEventQueue().IsValid());
		}
		void TearDown() override
		{
			Kx::musicPlayer.Stop();
			Kx::musicPlayer.SetEnabled(true);
			Sound::DestroyAllEvents();
			LuaEvent::Uninit();
			GameLua::TearDown();
		}

		static void AddSong(const std::string &name, size_t frames)
		{
			Sound::Sample sample;
			sample.length = uint32_t(frames * 2);
			sample.channels = 2;
			sample.upsample = 1;
			sample.isMusic = true;
			sample.data.reset(new int16_t[frames * 2 + 1]);
			std::fill(sample.data.get(), sample.data.get() + frames * 2 + 1, int16_t(1000));
			std::map<std::string, Sound::Sample> table;
			table.emplace(name, std::move(sample));
			Sound::AddSamples(std::move(table));
		}

		// Mixes frames of output and lets the player look at its songs, as a frame of the game does.
		static void Play(size_t frames)
		{
			std::vector<int16_t> out(4096 * 2);
			for (size_t done = 0; done < frames; done += 4096)
				Sound::AudioCallback(nullptr, reinterpret_cast<uint8_t *>(out.data()), int(out.size() * 2));
			Kx::musicPlayer.Update();
			Kx::musicPlayer.Update();
		}

		// How many "onSongFinished" records the game's event queue holds.
		int Finished()
		{
			LuaEvent::GetEventQueue().PushCopyToStack();
			int count = 0;
			const lua_Integer n = lua_Integer(lua_rawlen(l, -1));
			for (lua_Integer i = 1; i <= n; ++i) {
				lua_rawgeti(l, -1, i);
				lua_getfield(l, -1, "name");
				count += lua_isstring(l, -1) && std::string(lua_tostring(l, -1)) == "onSongFinished";
				lua_pop(l, 2);
			}
			lua_pop(l, 1);
			return count;
		}
	};

} // namespace

TEST_F(LuaMusic, ASongThatEndsQueuesOneEventAndStopQueuesNone)
{
	ExpectCases(l, {
					   { "local list = Music.GetSongList() local n = 0 for _, s in ipairs(list) do if s:find('music/test/') then n = n + 1 end end return n", "2" },
					   { "Music.Play('music/test/short', nil) return Music.IsPlaying(), Music.GetSongName()", "true music/test/short" },
				   });
	Play(8192);
	EXPECT_EQ(LuaEval(l, "return Music.IsPlaying()"), "false");
	EXPECT_EQ(Finished(), 1);
	Play(8192);
	EXPECT_EQ(Finished(), 1);

	EXPECT_EQ(LuaEval(l, "Music.Play('music/test/long', true) Music.Stop() return Music.IsPlaying()"), "false");
	Play(8192);
	EXPECT_EQ(Finished(), 1);

	// Repeating, the short song outlasts its own length.
	EXPECT_EQ(LuaEval(l, "Music.Play('music/test/short', true)"), "");
	Play(8192);
	EXPECT_EQ(LuaEval(l, "return Music.IsPlaying()"), "true");
	EXPECT_EQ(Finished(), 1);

	// A fade-out ends the song by itself.
	EXPECT_EQ(LuaEval(l, "Music.FadeOut(1000)"), "");
	Play(44100);
	EXPECT_EQ(LuaEval(l, "return Music.IsPlaying()"), "false");
	EXPECT_EQ(Finished(), 2);
}

TEST_F(LuaMusic, ArgumentsAndADisabledPlayer)
{
	ExpectCases(l, {
					   { "Music.FadeIn('music/test/long')", "error: bad argument #2 to '?' (number expected, got no value)" },
					   { "Music.Play()", "error: bad argument #1 to '?' (string expected, got no value)" },
					   { "Music.FadeIn('music/test/long', 0.5, false) return Music.IsPlaying(), Music.GetSongName()", "true music/test/long" },
				   });
	Kx::musicPlayer.SetEnabled(false);
	ExpectCases(l, {
					   { "Music.Play('music/test/short') Music.FadeIn('music/test/short', 1) return Music.IsPlaying()", "false" },
				   });
}
