#include "core/MainThread.h"

#include <thread>

namespace {
	// Set while the static initialisers run; until then it is the empty id, which no running
	// thread has.
	const std::thread::id s_mainThread = std::this_thread::get_id();
} // namespace

namespace MainThread {

	bool IsCurrent()
	{
		return s_mainThread == std::thread::id() || std::this_thread::get_id() == s_mainThread;
	}

} // namespace MainThread
