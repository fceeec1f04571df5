#pragma once
// The main thread: the one that runs the program's static initialisers and then main. Code that
// must stay on it (the job pump, handles, the process-wide generator) checks with
//   KX_ASSERT(MainThread::IsCurrent(), "...");

namespace MainThread {

	// True on the main thread, and during static initialisation (which only the main thread runs).
	bool IsCurrent();

} // namespace MainThread
