#pragma once
// The running game's comms log, the message list the player reads. The engine keeps nothing: each
// line goes to the scripts' game module (CoreImports.Game.AddCommsLogLine), which stores and shows
// it. One belongs to the running Game. Main thread only.

#include <string>

class GameLog {
public:
	// Calls CoreImports.Game.AddCommsLogLine(message, sender, priority). A plain call: an error
	// raised inside the script function is not caught here. Without a Lua layer or without that
	// function the line is logged and dropped.
	void Add(const std::string &message, const std::string &sender, unsigned int priority);
};

// A line from nobody in particular into the running game's log (nothing outside a game).
void AddCommsLogLine(const std::string &message);
