#pragma once
// The Lua module "Music": the game's music player for scripts, and the event "onSongFinished"
// each time a song has ended by itself.

namespace LuaMusic {
	// Publishes the module under "CoreImports" and connects the song-finished signal to the event
	// queue (once per process: a second Lua start-up reuses the connection).
	void Register();
} // namespace LuaMusic
