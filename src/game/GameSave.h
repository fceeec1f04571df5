#pragma once
// Saving the running game to a saved-game file and making a new game from one: the game-level
// checks around SaveGameManager (no save in hyperspace or with a dead player) and the game's
// document (Game::ToJson and Game's loading constructor, GameSave.cpp).

#include <string>

class Game;

namespace GameSave {
	// Writes game under name. Throws CannotSaveInHyperspace or CannotSaveDeadPlayer before the
	// disk is touched, then what SaveGameManager::SaveGame throws; confined as it takes it.
	void Save(const std::string &name, Game &game, bool confined = false);
	// A new game from the save name, owned by the caller: SaveGameManager::LoadGame with Game's
	// loading constructor (SavedGameCorruptException, SavedGameWrongVersionException,
	// std::invalid_argument for a name that climbs out of the folder).
	Game *Load(const std::string &name);
} // namespace GameSave
