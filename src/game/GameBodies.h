#pragma once
// The kinds of body a saved game may hold, and the graphics their classes keep for the life of
// the application. Every library below the game registers the loader of its own bodies only when
// asked; the game asks for all of them at start-up, so that a saved game with ships, clouds or
// shots in flight loads, and frees the shared graphics at shut-down while the renderer is alive.

class SystemPath;

namespace GameBodies {
	// Stars, planets, cargo, ships, hyperspace clouds and projectiles (stations register theirs
	// when their types are read).
	void RegisterLoaders();
	// The projectiles' and the clouds' materials.
	void FreeGraphics();
	// The city buildings' colours and patterns for the system at path: called whenever the game
	// builds a system, before its cities are made.
	void PrepareSystem(const SystemPath &path);
} // namespace GameBodies
