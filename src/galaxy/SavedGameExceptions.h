#pragma once
// What loading a saved game throws when the document is not one this program can read.

#include <stdexcept>

class SavedGameCorruptException : public std::runtime_error {
public:
	SavedGameCorruptException() :
		std::runtime_error("saved game is corrupt") {}
};

class SavedGameWrongVersionException : public std::runtime_error {
public:
	SavedGameWrongVersionException() :
		std::runtime_error("saved game has an unsupported version") {}
};
