#pragma once
// Typing as a player types: the key's press and its text arrive together, as the display server
// sends them, and each step waits until the console shows what was typed.

#include "ScenarioPlay.h"

#include <string>

namespace Scenario {

	// The back-quote key, with its character: the console opens and its line takes the keyboard.
	void OpenConsole(Play &play);
	// Text typed into the console's line (no key presses, only the text the keys give).
	void TypeText(Play &play, const std::string &text);
	// Text and Enter.
	void TypeLine(Play &play, const std::string &text);

} // namespace Scenario
