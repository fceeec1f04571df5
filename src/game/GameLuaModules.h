#pragma once
// The application's Lua modules: "Engine" (registered by Lua::Init), "Lang", "Input",
// "FileSystem", "Json", "Game", "Format" and "Music", and the file system's "Open" as every
// script's io.open. ("Game" answers without a running game as far as it can and raises a Lua
// error naming the function where it cannot.)

namespace GameLuaModules {
	// Adds their registration (and the input callbacks' release) to the Lua start-up hooks and
	// hands the sandbox the replacement of io.open. Programs call it before Lua::Init; a second
	// call does nothing.
	void InstallHooks();
	// For a program that starts the Lua state without Lua::InitModules (the editor): registers the
	// modules at once in the state of Lua::manager, and releases what they hold before the state is
	// closed.
	void Register();
	void Uninit();
	// The name-generator bridge Kx::luaNameGen, made last by Lua::InitModules (it then names the
	// bodies and starports of generated systems) and deleted by Lua::UninitModules.
	void CreateNameGen();
	void DeleteNameGen();
} // namespace GameLuaModules
