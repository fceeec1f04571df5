#pragma once
// What the UI's script objects (images, faces, model spinners) need of the program above the UI
// layer. The application fills it after it has made its renderer and clears it before it goes;
// an object that needs a service the program has not given raises a Lua error naming it.

#include <functional>
#include <string>

namespace Graphics {
	class Renderer;
}
namespace SceneGraph {
	class Model;
}

namespace KxGui {

	struct ScriptServices {
		Graphics::Renderer *renderer = nullptr;
		// The sample count of the program's anti-aliasing setting ("AntiAliasingMode").
		int antiAliasingSamples = 0;
		// Seconds between the last two frames of the application.
		std::function<float()> frameTime;
		// The model of a name, or a placeholder for an unknown one; null when there is none.
		std::function<SceneGraph::Model *(const std::string &)> findModel;
	};

	ScriptServices &GetScriptServices();

} // namespace KxGui
