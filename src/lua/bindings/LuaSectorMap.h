#pragma once
// The Lua class "SectorMap": scripts make their own star maps with SectorMap(function (path) ...
// end), size them, steer them and draw them as an image inside their windows; a click on a label
// calls the function with the system's path. The sector view's map reaches scripts through the
// same class.
//
// A map made by a script needs the game's services: the game fills the seams of GetServices()
// (input, configuration, renderer, UI, frame time) at start-up. Without them the constructor is a
// Lua error naming the class. Each map gets a galaxy of its own from makeGalaxy (unset: the
// generator's default).

#include "core/Seam.h"
#include "galaxy/Galaxy.h"
#include "lua/LuaObject.h"
#include "views/SectorMap.h"

template <>
const char *LuaObject<SectorMap>::s_type;
template <>
void LuaObject<SectorMap>::RegisterClass();

namespace LuaSectorMap {
	// What a map draws with and reads its input from; a null member: not running.
	struct Parts {
		Input::Manager *input = nullptr;
		IniConfig *config = nullptr;
		Graphics::Renderer *renderer = nullptr;
		KxGui::Instance *ui = nullptr;
	};

	struct Services {
		Seam<Parts()> parts { "LuaSectorMap.parts", Seams::Game };
		Seam<float()> frameTime { "LuaSectorMap.frameTime", Seams::Game }; // seconds of the last frame
		Seam<RefCountedPtr<Galaxy>()> makeGalaxy { "LuaSectorMap.makeGalaxy", Seams::None,
			"optional: unset, each map makes the generator's default galaxy (tests give their own)" };

		void Clear()
		{
			parts.Clear();
			frameTime.Clear();
			makeGalaxy.Clear();
		}
	};

	// The process's one set. Main thread only.
	Services &GetServices();
} // namespace LuaSectorMap
