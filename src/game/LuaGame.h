#pragma once
// The Lua module "Game": scripts start, load, save and inspect games, end the game, switch views,
// read the game date, set the time acceleration and the world camera, and read and write
// configuration values. Functions that need a running game raise a Lua error naming the function
// without one; saving and loading failures raise the translated text of their core token.

#include "core/Json.h"

#include <string_view>

struct lua_State;

namespace LuaGame {
	// The module object in CoreImports under "Game".
	void Register();

	// Held while a game is started or loaded (its constructor, the script code that runs inside
	// it, and its hand-over to the game loop): Game.StartGame, LoadGame and SaveGame refuse
	// meanwhile, and Game.EndGame only queues its request.
	class MakingGame {
	public:
		MakingGame();
		~MakingGame();
		MakingGame(const MakingGame &) = delete;
		MakingGame &operator=(const MakingGame &) = delete;
	};
	bool IsGameBeingMade();

	// SaveGameStats' answer for a save's document (null: the save could not be read): pushes the
	// statistics table. Exposed for the statistics job's callback and for tests.
	void PushSaveGameStats(lua_State *l, std::string_view name, const Json &document);
} // namespace LuaGame
