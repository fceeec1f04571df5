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

#include <cstdio>

int main(int argc, char **argv)
{
	CommandLine cmd(argc, argv);
	Editor::EditorApp *app = Editor::EditorApp::Get();
	// The working modes plug in here, one line each.
	app->RegisterModeFactory(Editor::StartOptions::Mode::ModelViewer, &Editor::ModelViewer::Create);
	app->RegisterModeFactory(Editor::StartOptions::Mode::SystemEditor, &Editor::SystemEditor::CreateMode);
	app->Initialize(cmd);
	app->Startup();
	if (app->HandleCommandLine(cmd))
		app->Run();
	app->Shutdown();
	if (app->GetExitStatus() != 0)
		std::fprintf(stderr, "editor: %s failed (see the log above)\n",
			app->GetStartOptions().mode == Editor::StartOptions::Mode::Dump ? "the system dump" : "the start");
	return app->GetExitStatus();
}
