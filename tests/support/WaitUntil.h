#pragma once
// Waiting for work that other threads finish (jobs, workers): pump runs again and again until
// done() holds. The bound is time, not a count of rounds: on a loaded machine a round returns at
// once while no worker is scheduled, and any number of rounds can pass. The bound only keeps a
// broken queue from hanging the test; nothing here measures speed.

#include <chrono>
#include <thread>

namespace TestSupport {

	template <typename Done, typename Pump>
	bool WaitUntil(Done done, Pump pump, std::chrono::seconds limit = std::chrono::seconds(120))
	{
		const auto giveUp = std::chrono::steady_clock::now() + limit;
		while (!done()) {
			if (std::chrono::steady_clock::now() >= giveUp)
				return false;
			pump();
			if (!done())
				std::this_thread::sleep_for(std::chrono::microseconds(100));
		}
		return true;
	}

} // namespace TestSupport
