#pragma once
// A named group of undo steps that is undone and redone as one.

#include "core/InternedString.h"
#include "editor/UndoStep.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Editor {

	struct UndoEntry {
		InternedString name;
		uint64_t id = 0; // serial number from the undo system's counter
		std::vector<std::unique_ptr<UndoStep>> steps;
	};

} // namespace Editor
