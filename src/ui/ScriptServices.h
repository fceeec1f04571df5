#pragma once
// What the scripts' UI methods and objects reach outside the UI layer: the renderer (screen size,
// SVG textures, images, faces, model spinners), the input manager (mouse state, joysticks,
// radial-menu axes), and what lives in layers above this one and is filled in by them: the
// switches of the world view and the player's ship, and the models by name. Every member may be
// empty: the methods then use their documented fallbacks, or raise a Lua error naming the service.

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
		Graphics::Renderer *renderer = nullptr;
		Input::Manager *input = nullptr;
		// The sample count of the program's anti-aliasing setting ("AntiAliasingMode").
		int antiAliasingSamples = 0;
		// Seconds between the last two frames of the application.
		std::function<float()> frameTime;
		// The model of a name, or a placeholder for an unknown one; null when there is none.
		std::function<SceneGraph::Model *(const std::string &)> findModel;
		std::function<bool()> shouldDrawUI; // true when unset
		std::function<bool()> shouldShowLabels; // true when unset
		std::function<void(bool)> disableMouseFacing; // nothing when unset
		// The bodies of the running game on the screen: "GetProjectedBodies",
		// "GetProjectedBodiesGrouped" and "GetTargetsNearby" hand their arguments (from index 1)
		// to these, which push the result and return the number of values. The layer that knows
		// the game's bodies fills them; unset, or while no game runs, the method is a Lua error.
		std::function<int(lua_State *)> projectedBodies, projectedBodiesGrouped, targetsNearby;
	};

	// The one set of services of the process. Main thread only.
	ScriptServices &GetScriptServices();

} // namespace KxGui
