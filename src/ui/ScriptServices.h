#pragma once
// What the scripts' UI methods and objects reach outside the UI layer: the renderer (screen size,
// SVG textures, images, faces, model spinners), the input manager (mouse state, joysticks,
// radial-menu axes), and what lives in layers above this one and is filled in by them: the
// switches of the world view and the player's ship, and the models by name. Every member may be
// empty: the methods then use their documented fallbacks, or raise a Lua error naming the service.

#include "core/Seam.h"

#include <functional>
#include <string>

struct lua_State;

namespace Graphics {
	class Renderer;
}
namespace Input {
	class Manager;
}
namespace SceneGraph {
	class Model;
}

namespace KxGui {

	struct ScriptServices {
		// Filled by the GUI application's start-up (the editor's too, after its check).
		SeamObject<Graphics::Renderer> renderer { "KxGui.renderer", Seams::Game };
		SeamObject<Input::Manager> input { "KxGui.input", Seams::Game };
		// The sample count of the program's anti-aliasing setting ("AntiAliasingMode").
		int antiAliasingSamples = 0;
		// Seconds between the last two frames of the application.
		Seam<float()> frameTime { "KxGui.frameTime", Seams::Game };
		// The model of a name, or a placeholder for an unknown one; null when there is none.
		Seam<SceneGraph::Model *(const std::string &)> findModel { "KxGui.findModel", Seams::Game };
		Seam<bool()> shouldDrawUI { "KxGui.shouldDrawUI", Seams::Game }; // true when empty
		Seam<bool()> shouldShowLabels { "KxGui.shouldShowLabels", Seams::Game }; // true when empty
		Seam<void(bool)> disableMouseFacing { "KxGui.disableMouseFacing", Seams::Game }; // nothing when empty
		// The bodies of the running game on the screen: "GetProjectedBodies",
		// "GetProjectedBodiesGrouped" and "GetTargetsNearby" hand their arguments (from index 1)
		// to these, which push the result and return the number of values. The layer that knows
		// the game's bodies fills them; empty, or while no game runs, the method is a Lua error.
		Seam<int(lua_State *)> projectedBodies { "KxGui.projectedBodies", Seams::Game };
		Seam<int(lua_State *)> projectedBodiesGrouped { "KxGui.projectedBodiesGrouped", Seams::Game };
		Seam<int(lua_State *)> targetsNearby { "KxGui.targetsNearby", Seams::Game };

		// Empties every seam (the program's end, a test's).
		void Clear();
	};

	// The one set of services of the process. Main thread only.
	ScriptServices &GetScriptServices();

} // namespace KxGui
