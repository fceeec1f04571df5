#include "game/LuaMusic.h"

#include "game/Kx.h"
#include "game/LuaModuleTable.h"
#include "lua/LuaEvent.h"
#include "sound/MusicPlayer.h"

#include <string>
#include <vector>

namespace {

	bool OptionalFlag(lua_State *l, int index)
	{
		return !lua_isnoneornil(l, index) && lua_toboolean(l, index);
	}

	int l_music_get_song_name(lua_State *l)
	{
		// A copy: the push allocates, and a finaliser run there may play another song.
		const std::string name = Kx::musicPlayer.GetCurrentSongName();
		lua_pushlstring(l, name.data(), name.size());
		return 1;
	}

	int l_music_get_song_list(lua_State *l)
	{
		const std::vector<std::string> songs = Kx::musicPlayer.GetSongList();
		lua_createtable(l, int(songs.size()), 0);
		for (size_t i = 0; i < songs.size(); ++i) {
			lua_pushlstring(l, songs[i].data(), songs[i].size());
			lua_rawseti(l, -2, lua_Integer(i + 1));
		}
		return 1;
	}

	int l_music_play(lua_State *l)
	{
		const std::string name = luaL_checkstring(l, 1);
		Kx::musicPlayer.Play(name, OptionalFlag(l, 2), 1.0f);
		return 0;
	}

	int l_music_stop(lua_State *)
	{
		Kx::musicPlayer.Stop();
		return 0;
	}

	int l_music_fade_in(lua_State *l)
	{
		const std::string name = luaL_checkstring(l, 1);
		const float rate = float(luaL_checknumber(l, 2));
		Kx::musicPlayer.Play(name, OptionalFlag(l, 3), rate);
		return 0;
	}

	int l_music_fade_out(lua_State *l)
	{
		Kx::musicPlayer.FadeOut(float(luaL_checknumber(l, 1)));
		return 0;
	}

	int l_music_is_playing(lua_State *l)
	{
		lua_pushboolean(l, Kx::musicPlayer.IsPlaying());
		return 1;
	}

} // namespace

void LuaMusic::Register()
{
	static const luaL_Reg functions[] = {
		{ "GetSongName", l_music_get_song_name },
		{ "GetSongList", l_music_get_song_list },
		{ "Play", l_music_play },
		{ "Stop", l_music_stop },
		{ "FadeIn", l_music_fade_in },
		{ "FadeOut", l_music_fade_out },
		{ "IsPlaying", l_music_is_playing },
		{ nullptr, nullptr },
	};
	LuaModuleTable::Publish("Music", functions);

	// Each registration adding a slot would queue the event once more per Lua start-up of the
	// process; one slot serves every state, and it does nothing while no queue exists.
	static bool connected = false;
	if (connected)
		return;
	connected = true;
	Kx::musicPlayer.onSongFinished.connect([] {
		if (!Lua::manager || !LuaEvent::GetEventQueue().IsValid())
			return;
		LuaEvent::Queue(LuaEvent::GetEventQueue(), "onSongFinished");
	});
}
