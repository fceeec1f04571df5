#pragma once
// The editor's fonts by family and pixel size. The UI layer installs its lookup at start-up;
// until then (and in headless use) every request gives Dear ImGui's default font.

#include <functional>
#include <string_view>

struct ImFont;

namespace Editor {

	using FontLookup = std::function<ImFont *(std::string_view family, int size)>;

	void SetFontLookup(FontLookup lookup);
	// The font, or nullptr for the default one (ImGui::PushFont accepts either).
	ImFont *GetFont(std::string_view family, int size);

} // namespace Editor
