#pragma once
// Unwinding Dear ImGui's stacks after a script failed halfway through a frame: the depths of
// every stack are saved before the script runs, and whatever it began and did not end (windows,
// child windows, popups, tables, tab bars, groups, trees, IDs, style and font pushes...) is ended again,
// innermost first, so the frame can still be finished. ImGui 1.86 has no such recovery of its own.

#include <cstdint>
#include <string>

namespace ImGuiCompat {

	struct StackState {
		int16_t windowStack = 0;
		int16_t idStack = 0; // of the current window
		int16_t treeDepth = 0; // of the current window
		int16_t colorStack = 0;
		int16_t styleVarStack = 0;
		int16_t fontStack = 0;
		int16_t focusScopeStack = 0;
		int16_t groupStack = 0;
		int16_t itemFlagsStack = 0;
		int16_t beginPopupStack = 0;
		int16_t disabledStack = 0;
		int16_t tabBarStack = 0;
		int16_t tableStack = 0; // tables begun and not ended, in any window
		int16_t itemWidthStack = 0; // of the current window
		int16_t textWrapPosStack = 0; // of the current window
	};

	// The current depths; all zero outside a frame.
	StackState SaveStackState();
	// Ends everything begun since the state was saved. Each step is described on one line of
	// log (when given). True when there was nothing to end. Outside a frame nothing is done.
	bool RecoverStackState(const StackState &state, std::string *log = nullptr);

	// Before the current window is ended: ends what it holds beyond what it began with (its
	// tables, tab bars, trees, groups, IDs, disabled blocks, colour, style, item-flag, focus-scope
	// and font pushes), so that ImGui's end finds its stacks as it checks them. The window itself
	// stays. True when there was nothing to end. Outside a frame nothing is done.
	bool RecoverWindowState(std::string *log = nullptr);

	// Before the current table is ended from its own window: ends what that window holds above
	// the table's own id (tab bars, trees, IDs), so that the table's end finds its id on top, and
	// puts the table's id back when it was popped. True when there was nothing to mend.
	bool RecoverTableState(std::string *log = nullptr);

} // namespace ImGuiCompat
