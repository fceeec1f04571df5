#pragma once
// Thrown where saved data cannot be read (a malformed object, a bad script reference); the
// saved-game loader turns it into its "saved game is corrupt" report.

#include <stdexcept>
#include <string>

class SavedGameCorruptException : public std::runtime_error {
public:
	SavedGameCorruptException() :
		std::runtime_error("saved game is corrupt") {}
	explicit SavedGameCorruptException(const std::string &what) :
		std::runtime_error(what) {}
};
