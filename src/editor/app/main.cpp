// The editor program. "editor --dump x y z index [-o=file]" writes the generated star system at
// that address as JSON and exits without opening a window; without "--dump" the editor opens
// its window on the welcome screen.

#include "editor/app/EditorApp.h"

#include <cstdio>

int main(int argc, char **argv)
{
	Editor::DumpRequest request = Editor::DumpRequest::Parse(argc, argv);
	Editor::EditorApp *app = Editor::EditorApp::Get();
	app->Initialize(request);
	app->Startup();
	int status = 0;
	if (app->IsDumpRun()) {
		if (!app->Dump()) {
			std::fprintf(stderr, "editor: the system dump failed (see the log above)\n");
			status = 1;
		}
	} else {
		app->QueueWelcomeScreen();
		app->Run();
	}
	app->Shutdown();
	return status;
}
