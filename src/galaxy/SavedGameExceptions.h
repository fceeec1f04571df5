#pragma once
// What loading a saved game throws when the document is not one this program can read. The corrupt
// case is the one class every layer throws (core), so that a catch anywhere sees the same type.

#include "core/SavedGameCorruptException.h"

#include <stdexcept>

class SavedGameWrongVersionException : public std::runtime_error {
public:
	SavedGameWrongVersionException() :
		std::runtime_error("saved game has an unsupported version") {}
};
