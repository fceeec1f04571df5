// The editor program.
//
//   editor                          the welcome screen, which offers the working modes
//   editor -mv [-mv=<model>]        the model viewer, optionally on a model
//   editor --system [<file>]        the star-system editor, optionally on a custom-system file
//                                   below the data folder
//   editor --dump x y z index [--output=<file>]
//                                   writes the generated star system at that address as JSON
//                                   (default "dump.json") and exits without opening a window
//
// A token that reads as a number is positional (so "-2" is a sector coordinate); an option's
// value is joined to it by "=".

#include "editor/CommandLine.h"
#include "editor/app/EditorApp.h"
#include "editor/app/modelviewer/ModelViewer.h"
#include "editor/app/systemeditor/SystemEditor.h"
#include "filesystem/FileSystem.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
	// Whether SDL finds a display to open a window on. Without one it falls back to drivers that
	// cannot start OpenGL; a driver the user chose through SDL_VIDEODRIVER is left to try.
	bool DisplayAvailable()
	{
		if (std::getenv("SDL_VIDEODRIVER"))
			return true;
		const char *x11 = std::getenv("DISPLAY"), *wayland = std::getenv("WAYLAND_DISPLAY");
		if ((!x11 || !*x11) && (!wayland || !*wayland))
			return false;
		// Only the display systems named in the environment are tried, so that a display that
		// cannot be reached is reported in our one line rather than by every other backend.
		SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland && *wayland ? (x11 && *x11 ? "wayland,x11" : "wayland") : "x11");
		const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
		const char *driver = started ? SDL_GetCurrentVideoDriver() : nullptr;
		const bool real = driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
		if (started)
			SDL_QuitSubSystem(SDL_INIT_VIDEO);
		SDL_ResetHint(SDL_HINT_VIDEODRIVER);
		return real;
	}
} // namespace

int main(int argc, char **argv)
{
	CommandLine cmd(argc, argv);
	if (!FileSystem::HasDataDir()) {
		// Everything the editor shows comes from there: say where it was looked for and stop.
		std::fprintf(stderr, "editor: %s\n", FileSystem::DescribeDataDirSearch().c_str());
		return 1;
	}
	Editor::EditorApp *app = Editor::EditorApp::Get();
	// The working modes plug in here, one line each.
	app->RegisterModeFactory(Editor::StartOptions::Mode::ModelViewer, &Editor::ModelViewer::Create);
	app->RegisterModeFactory(Editor::StartOptions::Mode::SystemEditor, &Editor::SystemEditor::CreateMode);
	app->Initialize(cmd);
	if (!app->IsDumpRun() && !DisplayAvailable()) {
		std::fprintf(stderr, "editor: no display to open a window on (is DISPLAY set?); --dump works without one\n");
		return 1;
	}
	app->Startup();
	if (app->HandleCommandLine(cmd))
		app->Run();
	app->Shutdown();
	if (app->GetExitStatus() != 0)
		std::fprintf(stderr, "editor: %s failed (see the log above)\n",
			app->GetStartOptions().mode == Editor::StartOptions::Mode::Dump ? "the system dump" : "the start");
	return app->GetExitStatus();
}
