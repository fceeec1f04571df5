#pragma once
// Script work scheduled in game time: one-shot timers due at a moment of the game clock and
// repeating timers every so many game seconds, so time acceleration and pauses apply to them.
// The world's time step calls Tick once per step; scripts use the module "Timer"
// (Timer:CallAt(time, fn), Timer:CallEvery(interval, fn)).
//
// A repeating timer keeps its phase: served late, it is next due at the first multiple of its
// interval (counted from its previous due time) after now, and it fires at most once per tick.
// Its callback returning a true value ends it.

#include "core/DeleteEmitter.h"

#include <cstdint>
#include <deque>
#include <vector>

class LuaTimer : public DeleteEmitter {
public:
	LuaTimer();
	~LuaTimer() override;

	// Queues the timer whose table is callback in "KxTimerCallbacks", before every timer due at
	// the same moment or later.
	void Insert(int callback, bool repeats, double at);
	// Runs the timers due at the game's current time.
	void Tick();
	// Drops every timer (the game ended).
	void RemoveAll();

	size_t Pending() const { return m_timers.size(); }

	// The module "Timer" in "CoreImports" (main state); it reaches the timer through Lua::timer.
	static void Register();

private:
	struct Entry {
		double at;
		int callback;
		bool repeats;
	};

	std::deque<Entry> m_timers; // by due time, earliest first
	std::vector<Entry> m_due; // used inside Tick only
	uint32_t m_generation = 0; // counts RemoveAll calls, so a tick notices one made by a callback
};

namespace Lua {
	extern LuaTimer *timer;
}
