#pragma once
// The game's process-wide services, reachable from anywhere in the game code.
//
// Every pointer is null until the subsystem that owns the service exists and fills it: the
// configuration is set once by the game application's start-up and never replaced (the editor
// creates none); the player and the running game exist only while a game runs. Core code never
// names Kx: where it needs a process-wide service it owns the seam and Kx refers to it.

namespace Input {
	class Manager;
} // namespace Input

class Game;
class GameConfig;
class MusicPlayer;
class Player;
class Random;

class Kx {
public:
	class App; // the game application shell, defined with it

	Kx() = delete;

	static GameConfig *config; // "config.ini" with its defaults; null in the editor
	static Input::Manager *input; // the game's input manager; null in the editor
	static Player *player; // the player's ship; null outside a game
	static Game *game; // the running game; null outside a game
	static MusicPlayer musicPlayer; // the game's one music player, built before main

	// The process-wide generator that MathUtil's random points draw from and scripts receive as
	// "rand"; the same object as Random::Process().
	static Random &GetRandom();
};
