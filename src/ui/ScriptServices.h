#pragma once
// What the scripts' UI methods reach outside the UI layer: the renderer (screen size, SVG
// textures), the input manager (mouse state, joysticks, radial-menu axes) and the switches of the
// world view and the player's ship, which live in layers above this one and are filled in by
// them. Every member may be empty: the methods then use the documented fallbacks.

#include <functional>

namespace Graphics {
	class Renderer;
}
namespace Input {
	class Manager;
}

namespace KxGui {

	struct ScriptServices {
		Graphics::Renderer *renderer = nullptr;
		Input::Manager *input = nullptr;
		std::function<bool()> shouldDrawUI;              // true when unset
		std::function<bool()> shouldShowLabels;          // true when unset
		std::function<void(bool)> disableMouseFacing;    // nothing when unset
	};

	// The one set of services of the process. Main thread only.
	ScriptServices &GetScriptServices();

} // namespace KxGui
