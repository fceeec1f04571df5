#pragma once
// Thrown when saved data cannot be read: a missing key, a value of the wrong kind or an index that
// names nothing. The text says which item was bad; the game's load reports the file as corrupt.

#include <stdexcept>
#include <string>

class SavedGameCorruptException : public std::runtime_error {
public:
	SavedGameCorruptException() : std::runtime_error("saved game is corrupt") {}
	explicit SavedGameCorruptException(const std::string &what) : std::runtime_error(what) {}
};
