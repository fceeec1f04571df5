#pragma once
// Drawing helpers of the editor's own screens.

#include "editor/EditorDraw.h"

#include <imgui.h>

#include <string>

namespace KxGui {
	class Instance;
}

namespace Editor::Draw {

	// The size of a LargeIconButton: an iconSize square with the label below it, plus the frame
	// padding around both.
	ImVec2 LargeIconButtonSize(const char *label, float iconSize);

	// A button drawn as an outlined frame with a large icon (from the UI font "icons") over a
	// centred label; the icon brightens towards the hovered colour over 1/8 s. True when clicked.
	bool LargeIconButton(const char *label, const char *icon, KxGui::Instance *ui, float iconSize);

} // namespace Editor::Draw
