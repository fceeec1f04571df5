#pragma once
// Errors of reading models: LoadingError for anything that stops a model from loading (the
// text names the file or item), ParseError for a definition file in the line format.

#include <stdexcept>
#include <string>

namespace SceneGraph {

	struct LoadingError : public std::runtime_error {
		explicit LoadingError(const std::string &msg) :
			std::runtime_error(msg) {}
	};

	struct ParseError : public std::runtime_error {
		explicit ParseError(const std::string &msg) :
			std::runtime_error(msg) {}
	};

} // namespace SceneGraph
