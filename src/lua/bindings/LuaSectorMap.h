#pragma once
// The Lua class "SectorMap": scripts make their own star maps with SectorMap(function (path) ...
// end), size them, steer them and draw them as an image inside their windows; a click on a label
// calls the function with the system's path. The sector view's map reaches scripts through the
// same class.
//
// A map made by a script needs the game's services: the program fills in GetServices() (input,
// configuration, renderer, UI, frame time). Without them the constructor is a Lua error naming
// the class. Each map gets a galaxy of its own from makeGalaxy (unset: the generator's default).

#include "galaxy/Galaxy.h"
#include "lua/LuaObject.h"
#include "views/SectorMap.h"

#include <functional>

template <>
const char *LuaObject<SectorMap>::s_type;
template <>
void LuaObject<SectorMap>::RegisterClass();

namespace LuaSectorMap {
	struct Services {
		Input::Manager *input = nullptr;
		IniConfig *config = nullptr;
		Graphics::Renderer *renderer = nullptr;
		KxGui::Instance *ui = nullptr;
		std::function<float()> frameTime; // seconds of the last frame; unset: 0
		std::function<RefCountedPtr<Galaxy>()> makeGalaxy; // unset: GalaxyGenerator::Create()
	};

	// The process's one set. Main thread only.
	Services &GetServices();
} // namespace LuaSectorMap
