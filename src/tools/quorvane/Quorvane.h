#pragma once
// quorvane: compiles model definitions into compiled models, one named model or every model
// below "models", beside the source ("inplace") or under the user folder's "binarymodels".
//
// Exit status: 0 every requested model compiled (and for -version and -help); 1 a model is
// missing or failed to compile (a batch goes on past a failure and lists the failed models);
// 2 no arguments, an unknown mode or a compile without a model name.

#include <string>
#include <utility>
#include <vector>

namespace Quorvane {

	enum class Mode {
		NONE,
		COMPILE,
		BATCH,
		VERSION,
		HELP,
		UNKNOWN,
	};

	// The mode selected by the first argument: "-" or "/" followed by c/compile, b/batch,
	// v/version, h/help/?.
	Mode ParseMode(const std::string &arg);

	// "inplace" and "true" select writing beside the source.
	bool IsInPlace(const std::string &arg);

	// (model name, definition path) of every ".model" file below "models" in the game data,
	// in enumeration order.
	std::vector<std::pair<std::string, std::string>> FindDefinitions();

	// The definition path of the model, or empty.
	std::string FindDefinition(const std::string &name);

	int Main(int argc, char **argv);

} // namespace Quorvane
